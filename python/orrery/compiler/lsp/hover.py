"""Hover: what the token under the cursor is, from the reference facts and the analysis."""

from typing import List, Optional

from orrery.compiler import facts
from orrery.compiler.lsp import operands
from orrery.compiler.lsp.analysis import DocumentAnalysis, TokenPlace

__all__ = ["hover_text"]


def hover_text(analysis: DocumentAnalysis, line: int, column: int) -> Optional[str]:
    """Markdown about the token at a place (0-based), or None where there is nothing to say."""
    label = analysis.label_at(line, column)
    if label is not None:
        return _label(analysis, label.key)
    place = analysis.token_at(line, column)
    if place is None or place.line.kind not in ("instruction",):
        return None
    if place.index == 0:
        found = facts.instructions().get(place.token.text.lower())
        return instruction_text(found) if found is not None else None
    return _operand(place)


def instruction_text(found: facts.InstructionFacts) -> str:
    rows = ["```\n%s\n```" % found.usage]
    words = "%d machine word%s" % (found.words, "" if found.words == 1 else "s")
    rows.append("%s, %s, class `%s`." % (found.family, words, found.class_name))
    if found.purpose:
        rows.append(found.purpose)
    if found.operands:
        items = []
        for operand in found.operands:
            item = "- `%s`: %s" % (operand.name, operand.kind.replace("_", " "))
            if operand.range:
                item += ", %s" % operand.range
            if operand.role:
                item += " — %s" % operand.role
            items.append(item)
        rows.append("\n".join(items))
    if found.layout:
        rows.append("Layout:\n```\n%s\n```" % found.layout.replace(" | ", "\n"))
    if found.refused:
        rows.append("The assembler refuses this instruction: a line of it does not assemble.")
    return "\n\n".join(rows)


def _label(analysis: DocumentAnalysis, key: str) -> str:
    address = analysis.addresses.get(key)
    if address is None:
        return "label `%s`: not defined in this program" % key
    return "label `%s`: word address %d (0x%04X)" % (key, address, address)


def _operand(place: TokenPlace) -> Optional[str]:
    text = place.token.text
    kind = operands.shape(text)
    operand = operands.operand_facts(place.line, place.index)
    if kind == "register":
        number = facts.registers().get(text)
        if number is None and operand is not None and operand.any_case:
            number = facts.registers().get(text.upper())
        if number is None:
            return "`%s` is no register name" % text
        return "register `%s`: number %d" % (text.upper() if operand and operand.any_case else text, number)
    if kind == "event":
        return _event(text)
    if kind in ("immediate", "cache_address"):
        value = operands.number_value(text[1:] if kind == "cache_address" else text)
        if value is None:
            return None
        rows = ["%s `%s` = %d (%s)" % ("data-cache address" if kind == "cache_address" else "number",
                                        text, value, _hex(value))]
        if operand is not None:
            fits, words = operands.fits(value, operand)
            if fits is not None:
                rows.append(words)
        return "\n\n".join(rows)
    return None


def _event(text: str) -> str:
    events = facts.events()
    terms = text.replace(" ", "").split("|")
    mask = 0
    unknown: List[str] = []
    for term in terms:
        if term in events:
            mask |= events[term]
        else:
            unknown.append(term)
    if unknown:
        return "`%s` is no event name" % unknown[0]
    bits = [str(bit) for bit in range(mask.bit_length()) if mask >> bit & 1]
    return "event%s `%s`: bit%s %s, mask 0x%04X" % (
        "s" if len(terms) > 1 else "", text, "s" if len(bits) > 1 else "", ", ".join(bits), mask)


def _hex(value: int) -> str:
    return "-0x%X" % -value if value < 0 else "0x%X" % value
