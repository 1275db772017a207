"""Completion and signature help: what may stand at the cursor, from the reference facts.

At the start of a line the mnemonics are offered; in an operand, what fits
that operand of the line's instruction: register names, event names, the
document's labels.
"""

from typing import List, NamedTuple, Optional, Tuple

from orrery.compiler import facts
from orrery.compiler.lsp import operands
from orrery.compiler.lsp.analysis import DocumentAnalysis

__all__ = ["Candidate", "Signature", "candidates", "signature"]


class Candidate(NamedTuple):
    """One completion: the text it inserts in place of columns [start, column) of its line."""

    text: str
    kind: str  # "mnemonic", "register", "event", "label"
    start: int
    detail: str = ""
    documentation: str = ""


class Signature(NamedTuple):
    usage: str
    parameters: Tuple[Tuple[int, int], ...]  # each operand's name as [start, end) of usage
    names: Tuple[str, ...]
    active: Optional[int]
    documentation: str


def _cursor(analysis: DocumentAnalysis, line: int, column: int) -> Tuple[int, int, str]:
    """(tokens before the one being typed, where that one starts, what is typed of it)."""
    found = analysis.source_line(line)
    before = analysis.tokens_before(line, column)
    if found is not None and before < len(found.tokens) and found.tokens[before].start < column:
        token = found.tokens[before]
        return before, token.start, found.text[token.start:column]
    return before, column, ""


def candidates(analysis: DocumentAnalysis, line: int, column: int) -> List[Candidate]:
    before, start, typed = _cursor(analysis, line, column)
    if before == 0:
        if typed.startswith(("#", ".")):
            return []
        return [Candidate(m, "mnemonic", start, found.usage, found.purpose)
                for m, found in facts.instructions().items() if not found.refused]
    found_line = analysis.source_line(line)
    if found_line is None or found_line.kind != "instruction":
        return []
    operand = operands.operand_facts(found_line, before)
    if operand is None:
        return []
    kind = operand.kind
    if kind == "immediate" and typed.startswith("!"):
        kind = "event"
    if kind == "register":
        return [Candidate(name, "register", start, "register %d" % number)
                for name, number in facts.registers().items()]
    if kind == "event":
        # Within an expression the name after the last "|" is the one typed.
        term_start = start + typed.rfind("|") + 1
        return [Candidate(name, "event", term_start, "event mask 0x%04X" % mask)
                for name, mask in facts.events().items()]
    if kind == "jump_target":
        addresses = analysis.addresses
        offered = []
        for key, labels in analysis.definitions().items():
            if not key.startswith("."):
                continue  # a sectionflag label, which no jump can name
            address = addresses.get(key)
            offered.append(Candidate(analysis.label_text(labels[0]), "label", start,
                                     "word address %d" % address if address is not None else "label"))
        return offered
    return []


def signature(analysis: DocumentAnalysis, line: int, column: int) -> Optional[Signature]:
    found_line = analysis.source_line(line)
    if found_line is None or found_line.kind != "instruction":
        return None
    before, _, _ = _cursor(analysis, line, column)
    if before == 0:
        return None
    found = facts.instructions().get(found_line.tokens[0].text.lower())
    if found is None:
        return None
    return _signature(found, before - 1)


def _signature(found: facts.InstructionFacts, operand: int) -> Signature:
    spans = []
    at = len(found.mnemonic)
    for item in found.operands:
        start = found.usage.index(item.name, at)
        spans.append((start, start + len(item.name)))
        at = start + len(item.name)
    active = operand if operand < len(found.operands) else None
    return Signature(found.usage, tuple(spans), tuple(o.name for o in found.operands), active, found.purpose)
