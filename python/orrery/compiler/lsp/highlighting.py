"""Semantic tokens: the kind of every token, so that editors without a grammar colour programs.

The kinds are the protocol's standard token types, which every theme
colours: mnemonics are keywords, registers variables, events events,
numbers and data-cache addresses numbers, labels and jump targets labels.
"""

from typing import Iterator, List, Optional, Tuple

from orrery.compiler.assembler import Abi
from orrery.compiler.lsp import operands
from orrery.compiler.lsp.analysis import DocumentAnalysis
from orrery.compiler.lsp.positions import Places

__all__ = ["MODIFIERS", "TYPES", "encoded_tokens"]

TYPES = ["keyword", "variable", "number", "label", "comment", "event"]
MODIFIERS = ["declaration"]
_TYPE = {name: index for index, name in enumerate(TYPES)}
_DECLARATION = 1  # the bit of "declaration"
_BY_SHAPE = {"register": "variable", "event": "event", "immediate": "number",
             "cache_address": "number", "jump_target": "label"}


def _kinds(analysis: DocumentAnalysis, first: int, last: int) -> Iterator[Tuple[int, int, int, str, int]]:
    """(line, start, end, type, modifiers) of every coloured token of lines first to last, 0-based, in order."""
    registry = Abi.abi_map
    lines = analysis.source_lines()
    for number in range(max(first, 0), min(last, len(lines) - 1) + 1):
        line = lines[number]
        tokens = line.tokens
        if not tokens:
            continue
        if line.kind == "comment":
            yield number, tokens[0].start, tokens[-1].end, "comment", 0
            continue
        if line.kind == "label":
            yield number, tokens[0].start, tokens[0].end, "label", _DECLARATION
            continue
        mnemonic = tokens[0].text.lower()
        if mnemonic not in registry:
            continue
        yield number, tokens[0].start, tokens[0].end, "keyword", 0
        if mnemonic == "sectionflag" and len(tokens) > 1:
            yield number, tokens[1].start, tokens[1].end, "label", _DECLARATION
            continue
        for token in tokens[1:]:
            kind: Optional[str] = _BY_SHAPE.get(operands.shape(token.text) or "")
            if kind is not None:
                yield number, token.start, token.end, kind, 0


def encoded_tokens(analysis: DocumentAnalysis, places: Places, first: int = 0,
                   last: Optional[int] = None) -> List[int]:
    """The tokens of assembler lines first to last (all by default), in the protocol's
    relative encoding and the client's code units."""
    data: List[int] = []
    last_line = last_start = 0
    every = len(analysis.source_lines()) - 1
    for line, start, end, kind, modifiers in _kinds(analysis, first, every if last is None else last):
        begin, after = places.position(line, start), places.position(line, end)
        if begin.line != after.line or after.character <= begin.character:
            continue  # split by a lone carriage return: no token crosses lines
        delta_line = begin.line - last_line
        delta_start = begin.character - last_start if delta_line == 0 else begin.character
        data += [delta_line, delta_start, after.character - begin.character, _TYPE[kind], modifiers]
        last_line, last_start = begin.line, begin.character
    return data
