"""Program text as the assembler reads it: lines, their tokens and what each line is.

The assembler removes carriage returns, splits the text into lines at line
feeds, and splits each line into tokens at blanks and commas; nothing else
separates. The first token decides what a line is. Every span here counts
characters of the line as the caller has it, carriage returns included, so
that a span can be shown under (or replaced in) the caller's own text.
"""

import re
from typing import List, NamedTuple, Optional, Tuple

__all__ = [
    "BLANK", "COMMENT", "LABEL", "INSTRUCTION", "COMMENT_TAG", "SECTION_TAG",
    "Token", "SourceLine", "Label", "tokens", "read_line", "read_program", "token_columns",
    "label_definitions", "label_references",
]

# What a line is, decided by its first token.
BLANK = "blank"              # no token at all
COMMENT = "comment"          # the first token begins with COMMENT_TAG
LABEL = "label"              # the first token begins with SECTION_TAG: a section line
INSTRUCTION = "instruction"  # anything else: the first token is a mnemonic

# The assembler's own tags (Abi.comment_tag and Abi.section_tag as shipped).
COMMENT_TAG = "#"
SECTION_TAG = "."

# A token starts and ends at a character that is neither a separator nor a
# carriage return; carriage returns inside it are removed from its text but
# stay inside its span, as they do in the caller's line.
_TOKEN = re.compile(r"[^ ,\r](?:[^ ,]*[^ ,\r])?")


class Token(NamedTuple):
    """One token: its text as the assembler sees it, and its 0-based span [start, end)."""

    text: str
    start: int
    end: int


class SourceLine(NamedTuple):
    """One line of the caller's text.

    ``number`` is 1-based, as the caller counts lines (the assembler's header
    is not counted); ``text`` is the line without its line feed; ``kind`` is
    BLANK, COMMENT, LABEL or INSTRUCTION; ``tokens`` are all the line's tokens,
    the mnemonic or label first.
    """

    number: int
    text: str
    kind: str
    tokens: Tuple[Token, ...]

    @property
    def mnemonic(self) -> Optional[Token]:
        """The mnemonic token of an instruction line, else None."""
        return self.tokens[0] if self.kind == INSTRUCTION else None

    @property
    def operands(self) -> Tuple[Token, ...]:
        """The operand texts of an instruction line (empty for other lines)."""
        return self.tokens[1:] if self.kind == INSTRUCTION else ()


class Label(NamedTuple):
    """Where a label is defined or named: its key as the label table holds it, its line and span."""

    key: str
    line: int
    start: int
    end: int


def tokens(line: str) -> Tuple[Token, ...]:
    """The tokens of one line (without its line feed), with their spans in `line`."""
    if "\r" not in line:
        return tuple(Token(m.group(), m.start(), m.end()) for m in _TOKEN.finditer(line))
    return tuple(Token(m.group().replace("\r", ""), m.start(), m.end()) for m in _TOKEN.finditer(line))


def _kind(first: Optional[Token], comment_tag: str, section_tag: str) -> str:
    if first is None:
        return BLANK
    if first.text.startswith(comment_tag):
        return COMMENT
    if first.text.startswith(section_tag):
        return LABEL
    return INSTRUCTION


def read_line(line: str, number: int = 1, *, comment_tag: str = COMMENT_TAG,
              section_tag: str = SECTION_TAG) -> SourceLine:
    """One line, read and classified; `number` is the caller's 1-based line number."""
    found = tokens(line)
    return SourceLine(number, line, _kind(found[0] if found else None, comment_tag, section_tag), found)


def read_program(program: str, *, comment_tag: str = COMMENT_TAG,
                 section_tag: str = SECTION_TAG) -> List[SourceLine]:
    """Every line of `program`, numbered from 1; a final line feed gives a last, empty line."""
    finditer = _TOKEN.finditer
    result: List[SourceLine] = []
    append = result.append
    for index, line in enumerate(program.split("\n")):
        if "\r" in line:
            found = tuple(Token(m.group().replace("\r", ""), m.start(), m.end()) for m in finditer(line))
        else:
            found = tuple(Token(m.group(), m.start(), m.end()) for m in finditer(line))
        if not found:
            kind = BLANK
        else:
            first = found[0].text
            kind = (COMMENT if first.startswith(comment_tag) else
                    LABEL if first.startswith(section_tag) else INSTRUCTION)
        append(SourceLine(index + 1, line, kind, found))
    return result


def token_columns(line: str, token: int) -> Tuple[int, int]:
    """1-based start and exclusive end of token `token` of `line` (0 the mnemonic).

    A token that is not there gives the mnemonic; a line without tokens gives (1, 1).
    """
    found = tokens(line)
    if not found:
        return 1, 1
    chosen = found[token] if 0 <= token < len(found) else found[0]
    return chosen.start + 1, chosen.end + 1


def label_definitions(lines: List[SourceLine], *, section_tag: str = SECTION_TAG) -> List[Label]:
    """Every label that the lines define, in line order.

    A section line defines its first token lower-cased; a ``sectionflag``
    line defines its first operand lower-cased (and without a section tag, no
    jump can name it). The key is what the label table holds.
    """
    found: List[Label] = []
    for line in lines:
        if line.kind == LABEL:
            token = line.tokens[0]
        elif (line.kind == INSTRUCTION and len(line.tokens) > 1
              and line.tokens[0].text.lower() == "sectionflag"):
            token = line.tokens[1]
        else:
            continue
        found.append(Label(token.text.lower(), line.number, token.start, token.end))
    return found


def label_references(lines: List[SourceLine], *, section_tag: str = SECTION_TAG) -> List[Label]:
    """Every operand text of an instruction that names a label (begins with the section tag)."""
    found: List[Label] = []
    for line in lines:
        if line.kind != INSTRUCTION or line.tokens[0].text.lower() == "sectionflag":
            continue
        for token in line.tokens[1:]:
            if token.text.startswith(section_tag):
                found.append(Label(token.text.lower(), line.number, token.start, token.end))
    return found
