"""The one layout of program text, laid out so that the program means what it meant.

    .loop
        # one more
        addi %A1, %A1, 0x1F
        blti %A1, 100, .loop

Instructions are indented by the indent width, with their mnemonic in lower
case, one blank before the first operand and ", " between operands. Labels
stand at column 0. A comment line keeps its text and takes the indentation
of the next instruction or label. A run of blank lines becomes one, blank
lines at the start and end go, and so do blanks at the ends of lines. The
file keeps its line ends (CRLF stays CRLF) and gets a final one.

Why the meaning cannot change: the assembler sees a line as its tokens, split
at blanks and commas, and lower-cases the mnemonic itself; the layout keeps
every token of every line, in order, and removes only lines without tokens,
which the assembler skips and which no ``$n`` target counts. So a program
assembles to the same bytes and labels, and a faulty one keeps its faults and
their messages; a fault moves to the line its line moved to, and its message
names that line (the messages number lines). Hexadecimal digits change case
only on lines without a fault, because a message quotes its line's operands.

A line the layout cannot read is left exactly as it is: one whose mnemonic
is unknown or a line marker of the registry (``commentflag``,
``sectionflag``), a section line followed by more than a comment, and one
with anything but printable ASCII before its first ``#`` operand, such as a
tab, which the assembler takes as part of a token.
"""

import re
from typing import Callable, List, NamedTuple, Optional, Sequence, Set, Tuple

from orrery.compiler.assembler import Abi, CommentFlag, SectionFlag
from orrery.compiler.format_settings import DEFAULT, FormatSettings, load_settings
from orrery.compiler.source import BLANK, COMMENT, INSTRUCTION, LABEL, SourceLine, read_program

__all__ = ["DEFAULT", "FormatSettings", "format_lines", "format_program", "load_settings", "run_fmt"]

_HEX_NUMBER = re.compile(r"(&?0x)(_?[0-9a-fA-F]+(?:_[0-9a-fA-F]+)*)\Z")


def format_program(text: str, settings: FormatSettings = DEFAULT) -> str:
    """`text` in the canonical layout."""
    return _Layout(text, settings).text(0, None)


def format_lines(text: str, first_line: int, last_line: int,
                 settings: FormatSettings = DEFAULT) -> str:
    """The whole of `text`, with only lines `first_line` to `last_line` laid out anew.

    Lines count from 0 and the range includes both ends; lines outside it are
    kept byte for byte, but inform the layout inside it (a comment's
    indentation follows the next instruction, a blank line after a blank one
    goes). The result is the new text of the whole document, not an edit.
    """
    return _Layout(text, settings).text(max(first_line, 0), last_line)


def run_fmt(paths: Sequence[str], *, check: bool, diff: bool) -> int:
    """``orrery-asm fmt``: lay out files in place, or ``-`` from standard input to output.

    With `check`, nothing is written and the result is 1 when a file would
    change; with `diff`, the changes are shown as a unified diff instead of
    written. 1 also when a file cannot be written, as for the build; 2 when
    a file cannot be read or its settings are bad.
    """
    from orrery.compiler.fmt_command import run
    return run(paths, check=check, diff=diff)


class _Piece(NamedTuple):
    """One line laid out, after its indentation.

    For an instruction the text is the mnemonic; the operands stay apart
    until the line is written, so that their hexadecimal digits may change.
    """

    text: str
    operands: Tuple[str, ...] = ()
    comment: str = ""


class _Layout:
    """One text, read once; `text` lays out a range of its lines."""

    def __init__(self, text: str, settings: FormatSettings) -> None:
        self.settings = settings
        newline = text.find("\n")
        self.line_end = "\r\n" if newline > 0 and text[newline - 1] == "\r" else "\n"
        self.originals = text.split("\n")
        self.final_line_end = len(self.originals) > 1 and self.originals[-1] == ""
        if self.final_line_end:
            self.originals.pop()
        self.lines = read_program(text)[:len(self.originals)]
        # A carriage return before the line feed is the line's end; the
        # assembler removes it, and every line end is written anew.
        self.contents = [line[:-1] if line.endswith("\r") else line for line in self.originals]
        self.pieces = [_piece(line, content) for line, content in zip(self.lines, self.contents)]
        self._hex_case(text)

    def text(self, first: int, last: Optional[int]) -> str:
        count = len(self.lines)
        last = count - 1 if last is None else min(last, count - 1)
        indents = self._indents()
        last_code = max((i for i, line in enumerate(self.lines) if line.kind != BLANK), default=-1)
        out: List[str] = []
        after_blank = True  # at the start, blank lines go too
        for index, line in enumerate(self.lines):
            if not first <= index <= last:
                kept_end = index < count - 1 or self.final_line_end
                out.append(self.originals[index] + ("\n" if kept_end else ""))
                after_blank = line.kind == BLANK
                continue
            if line.kind == BLANK:
                if not after_blank and index < last_code:
                    out.append(self.line_end)
                after_blank = True
                continue
            after_blank = False
            piece = self.pieces[index]
            if piece is None:
                out.append(self.contents[index] + self.line_end)
                continue
            body = piece.text
            if piece.operands:
                body += " " + ", ".join(piece.operands)
            out.append(" " * indents[index] + body + piece.comment + self.line_end)
        return "".join(out)

    def _indents(self) -> List[int]:
        """Each line's indentation: a comment takes that of the next line that is no comment,
        or of the one before it at the end."""
        width = self.settings.indent_width
        own = [0 if line.kind == LABEL else width if line.kind == INSTRUCTION else None
               for line in self.lines]
        indents = [0] * len(self.lines)
        following: Optional[int] = None
        for index in range(len(self.lines) - 1, -1, -1):
            if own[index] is not None:
                following = own[index]
            indents[index] = following if following is not None else -1
        previous = 0
        for index, indent in enumerate(own):
            if indent is not None:
                previous = indent
            elif indents[index] < 0:
                indents[index] = previous
        return indents

    def _hex_case(self, text: str) -> None:
        case = self.settings.hex_digit_case
        if case == "keep":
            return
        change = str.upper if case == "upper" else str.lower
        changed = {}
        for index, piece in enumerate(self.pieces):
            if piece is not None and piece.operands:
                operands = tuple(_hex_digits(operand, change) for operand in piece.operands)
                if operands != piece.operands:
                    changed[index] = piece._replace(operands=operands)
        if not changed:
            return
        faulty = _faulty_lines(text)
        if faulty is None:
            return
        for index, piece in changed.items():
            if index + 1 not in faulty:
                self.pieces[index] = piece


def _piece(line: SourceLine, content: str) -> Optional[_Piece]:
    """The line laid out, or None when it is left as it is; `content` is its text without its line end."""
    tokens = line.tokens
    if line.kind == BLANK:
        return _Piece("")
    if line.kind == COMMENT:
        return _Piece(content[tokens[0].start:].rstrip(" \t"))
    # Tokens from the first one that begins with "#" on are a comment to the
    # reader; to the assembler they are operands, kept as written. Before
    # them only printable ASCII is moved about: anything else (a tab, a
    # carriage return, non-ASCII) may be part of a token read as written.
    comment_at = len(tokens)
    if "#" in content:
        comment_at = next((i for i in range(1, len(tokens)) if tokens[i].text.startswith("#")), comment_at)
    head_end = tokens[comment_at].start if comment_at < len(tokens) else len(content)
    head = content[:head_end]
    if not (head.isascii() and head.isprintable()):
        return None
    comment = " " + content[head_end:].rstrip(" ") if comment_at < len(tokens) else ""
    if line.kind == LABEL:
        # Whatever else stands on a section line the assembler drops; that is
        # worth seeing as it was written.
        return _Piece(tokens[0].text, comment=comment) if comment_at == 1 else None
    mnemonic = tokens[0].text.lower()
    cls = Abi.abi_map.get(mnemonic)
    if cls is None or issubclass(cls, (CommentFlag, SectionFlag)):
        return None
    return _Piece(mnemonic, tuple(token.text for token in tokens[1:comment_at]), comment)


def _hex_digits(operand: str, change: Callable[[str], str]) -> str:
    number = _HEX_NUMBER.match(operand)
    return number.group(1) + change(number.group(2)) if number else operand


def _faulty_lines(text: str) -> Optional[Set[int]]:
    """The 1-based lines of `text` with a fault, or None when a fault has no line.

    The label table is left as it was.
    """
    from orrery.compiler.assembly import assemble
    try:
        faults = assemble(text, all_faults=True, record_labels=False).faults
    except Exception:  # noqa: BLE001 - host code failed: change no operand anywhere
        return None
    lines = {fault.line for fault in faults}
    return None if 0 in lines else lines
