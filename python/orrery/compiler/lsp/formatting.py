"""Formatting a document or some of its lines: the formatter's layout, sent as one edit.

The edit replaces only the lines between the first and the last that the
layout changed, so that an editor keeps its marks and folds elsewhere.
"""

from typing import NamedTuple, Optional

from orrery.compiler import formatter

__all__ = ["Replacement", "formatted"]


class Replacement(NamedTuple):
    """Text from (line, column) to (end_line, end_column) becomes `text`; 0-based assembler places."""

    line: int
    column: int
    end_line: int
    end_column: int
    text: str


def formatted(text: str, path: Optional[str], first_line: int = 0,
              last_line: Optional[int] = None) -> Optional[Replacement]:
    """The layout of `text` as one replacement, or None when nothing changes.

    Lines `first_line` to `last_line` (0-based, both included; all when
    `last_line` is None) are laid out anew. Settings come from the
    pyproject.toml nearest to `path`. A ValueError says the settings are bad.
    """
    settings = formatter.load_settings(path) if path else formatter.DEFAULT
    if last_line is None:
        new = formatter.format_program(text, settings)
    else:
        new = formatter.format_lines(text, first_line, last_line, settings)
    if new == text:
        return None
    old_lines, new_lines = text.split("\n"), new.split("\n")
    shortest = min(len(old_lines), len(new_lines))
    same_start = 0
    while same_start < shortest and old_lines[same_start] == new_lines[same_start]:
        same_start += 1
    same_end = 0
    while (same_end < shortest - same_start
           and old_lines[-1 - same_end] == new_lines[-1 - same_end]):
        same_end += 1
    changed = new_lines[same_start:len(new_lines) - same_end]
    if same_end:
        # Whole lines, each with its line feed, up to the first line kept.
        return Replacement(same_start, 0, len(old_lines) - same_end, 0, "".join(line + "\n" for line in changed))
    last = len(old_lines) - 1
    if same_start == 0:
        return Replacement(0, 0, last, len(old_lines[last]), new)
    # To the end of the text, from the end of the last line kept: its line
    # feed goes too when the layout drops the lines after it. A client line
    # ends before a carriage return, so the edit starts there and keeps it.
    kept = old_lines[same_start - 1]
    body = kept.rstrip("\r")
    return Replacement(same_start - 1, len(body), last, len(old_lines[last]),
                       kept[len(body):] + "".join("\n" + line for line in changed))
