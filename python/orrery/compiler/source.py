"""Program text as the assembler reads it: lines, their tokens and what each line is.

The assembler removes carriage returns, splits the text into lines at line
feeds, and splits each line into tokens at blanks and commas; nothing else
separates. The first token decides what a line is. Every span here counts
characters of the line as the caller has it, carriage returns included, so
that a span can be shown under (or replaced in) the caller's own text.
"""

from __future__ import annotations

from orrery.compiler.patterns import LazyPattern

TYPE_CHECKING = False
if TYPE_CHECKING:
    import re
    from typing import FrozenSet, List, NamedTuple, Optional, Tuple, Union
else:
    from orrery.compiler.records import NamedTuple

__all__ = [
    "BLANK", "COMMENT", "LABEL", "INSTRUCTION", "COMMENT_TAG", "SECTION_TAG",
    "Token", "SourceLine", "Label", "tokens", "read_line", "read_program", "split_program",
    "lines_matching", "odd_lines", "inner_return_lines", "other_space_lines", "token_columns", "label_definitions", "label_references",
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
_TOKEN = LazyPattern(r"[^ ,\r](?:[^ ,]*[^ ,\r])?")

# White space other than the blank, the line feed and the carriage return,
# from there to the line's end: no separator to the assembler, but one to
# str.split. Every such character lies below U+3001; a class of them is
# searched far faster than a negated one.
_OTHER_SPACE: Optional[re.Pattern[str]] = None  # compiled when first used: its class reads 12,289 characters


def _other_space() -> re.Pattern[str]:
    global _OTHER_SPACE
    if _OTHER_SPACE is None:
        import re

        _OTHER_SPACE = re.compile("[%s][^\n]*" % "".join(
            re.escape(chr(c)) for c in range(0x3001) if chr(c).isspace() and chr(c) not in " \n\r"))
    return _OTHER_SPACE
# A carriage return inside a line: it joins what stands on its two sides.
# At a line's end it only ends the last token, as str.split's cut does.
_INNER_RETURN = LazyPattern(r"\r(?!\r*(?:\n|\Z))[^\n]*")

# Building a token or a label as a plain tuple of its class is several
# times cheaper than calling the class, and a line is read on every keystroke.
_new = tuple.__new__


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
        return tuple([_new(Token, (m.group(), m.start(), m.end())) for m in _TOKEN.finditer(line)])
    return tuple([_new(Token, (m.group().replace("\r", ""), m.start(), m.end())) for m in _TOKEN.finditer(line)])


def lines_matching(program: str, pattern: Union[re.Pattern[str], LazyPattern]) -> List[int]:
    """The 0-based indices of the lines of `program` where `pattern` matches.

    A line is found once for each match that starts on it: a pattern that
    matches up to its line's end, or one that starts at the line feed
    before its line (in "\\n" + program, whose line i follows the i-th line
    feed), finds each line once.
    """
    found: List[int] = []
    line = last = 0
    count = program.count
    for match in pattern.finditer(program):
        start = match.start()
        line += count("\n", last, start)
        last = start
        found.append(line)
    return found


def split_program(program: str) -> Tuple[List[str], List[List[str]], FrozenSet[int]]:
    """The lines of `program`, the texts of each line's tokens without their spans, and the odd lines.

    Several times cheaper than read_program, for a scan that needs the
    spans of a few lines only (``tokens`` gives them). The odd lines, by
    0-based index, are those with white space other than blanks or a
    carriage return inside them: their token texts are not simply what
    lies between blanks and commas.
    """
    lines = program.split("\n")
    words = [line.replace(",", " ").split() for line in lines]
    odd = odd_lines(program)
    for index in odd:
        words[index] = _TOKEN.findall(lines[index].replace("\r", ""))
    return lines, words, frozenset(odd)


def odd_lines(program: str) -> List[int]:
    """The 0-based indices of the lines whose tokens are not simply what lies between blanks and commas.

    They hold white space other than blanks, or a carriage return inside
    them (not at their end).
    """
    odd = lines_matching(program, _other_space())
    if "\r" in program:
        odd += lines_matching(program, _INNER_RETURN)
    return odd


def inner_return_lines(program: str) -> List[int]:
    """The 0-based indices of the lines with a carriage return inside them (not at their end)."""
    return lines_matching(program, _INNER_RETURN) if "\r" in program else []


def other_space_lines(program: str) -> List[int]:
    """The 0-based indices of the lines that hold white space other than blanks (carriage returns aside)."""
    return lines_matching(program, _other_space())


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
    return [read_line(line, index + 1, comment_tag=comment_tag, section_tag=section_tag)
            for index, line in enumerate(program.split("\n"))]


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


def label_references(lines: List[SourceLine], *, comment_tag: str = COMMENT_TAG,
                     section_tag: str = SECTION_TAG) -> List[Label]:
    """Every operand text of an instruction that names a label (begins with the section tag).

    Operand texts from one that begins with the comment tag on are left out:
    they were meant as a comment.
    """
    found: List[Label] = []
    for line in lines:
        if line.kind != INSTRUCTION or line.tokens[0].text.lower() == "sectionflag":
            continue
        for token in line.tokens[1:]:
            if token.text.startswith(comment_tag):
                break
            if token.text.startswith(section_tag):
                found.append(Label(token.text.lower(), line.number, token.start, token.end))
    return found
