"""A source line as a terminal shows it: escaped, cut to a window, with a caret under a span.

Control characters are never written out as they are, and a line of any
length costs only its window.
"""

from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Tuple

# Characters of the source line shown around the fault.
WINDOW = 200
CUT = "\u2026"  # "…"

_NAMED_ESCAPES = {"\t": "\\t", "\n": "\\n", "\r": "\\r"}


def printable(text: str) -> str:
    """`text` with every character a terminal would act on written as an escape.

    Bytes that were not UTF-8 (decoded as lone surrogates) show as \\xNN.
    """
    if text.isascii() and text.isprintable():
        return text
    return "".join(c if c.isprintable() else _escape(c) for c in text)


def _escape(character: str) -> str:
    code = ord(character)
    if character in _NAMED_ESCAPES:
        return _NAMED_ESCAPES[character]
    if 0xDC80 <= code <= 0xDCFF:
        return "\\x%02x" % (code - 0xDC00)
    if code < 0x100:
        return "\\x%02x" % code
    if code < 0x10000:
        return "\\u%04x" % code
    return "\\U%08x" % code


def display_width(text: str) -> int:
    """Terminal columns of printable text: wide characters take two, combining marks none."""
    if text.isascii():
        return len(text)
    import unicodedata

    width = 0
    for character in text:
        if unicodedata.combining(character):
            continue
        width += 2 if unicodedata.east_asian_width(character) in ("W", "F") else 1
    return width


def shorten(text: str, limit: int = WINDOW) -> str:
    """Printable text of at most about `limit` characters, cut in the middle with "…".

    The ends stay: a message names what is at fault first and why last.
    """
    if len(text) > limit:
        half = limit // 2
        return printable(text[:half]) + CUT + printable(text[-half:])
    return printable(text)


def window(line: str, column: int, end_column: int) -> Tuple[str, str]:
    """The shown source line and the caret line under columns [column, end_column).

    Columns are 1-based characters of `line`. A line longer than WINDOW is
    cut around the span, the span's start kept in view, with "…" at a cut.
    """
    start = min(max(column - 1, 0), len(line))
    end = min(max(end_column - 1, start + 1), len(line))
    low, high = 0, len(line)
    if high > WINDOW:
        # The span in the middle; a long one from its start, after some context.
        room = WINDOW - min(end - start, WINDOW)
        low = max(0, start - max(room // 2, WINDOW // 4))
        high = min(len(line), low + WINDOW)
        low = max(0, min(low, high - WINDOW))
    left = CUT if low > 0 else ""
    right = CUT if high < len(line) else ""
    shown = left + printable(line[low:high]) + right
    pad = display_width(left + printable(line[low:start]))
    width = display_width(printable(line[start:min(end, high)]))
    return shown, " " * pad + "^" + "~" * (width - 1)
