"""The client's side of a document: its lines and positions as the protocol defines them.

Lines end at "\\n", "\\r\\n" or "\\r"; a position counts code units of the
negotiated encoding; a character past a line's end means that end, and a
line past the last means the end of the text.
"""

import re

_LINE_END = re.compile(r"\r\n|\r|\n")


def units(text, encoding):
    if encoding == "utf-8":
        return len(text.encode("utf-8", "surrogatepass"))
    if encoding == "utf-32":
        return len(text)
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


def line_starts(text):
    """Offset of every line's first character, and of every line's end."""
    starts, ends = [0], []
    for found in _LINE_END.finditer(text):
        ends.append(found.start())
        starts.append(found.end())
    ends.append(len(text))
    return starts, ends


def offset(text, line, character, encoding="utf-16"):
    """The character offset in `text` of a protocol position."""
    starts, ends = line_starts(text)
    if line >= len(starts):
        return len(text)
    body = text[starts[line]:ends[line]]
    count = 0
    for index, char in enumerate(body):
        if count >= character:
            return starts[line] + index
        count += units(char, encoding)
    return ends[line]


def position(text, at, encoding="utf-16"):
    """(line, character) of character offset `at`."""
    starts, _ = line_starts(text)
    line = max(i for i, start in enumerate(starts) if start <= at)
    return line, units(text[starts[line]:at], encoding)


def apply(text, edits, encoding="utf-16"):
    """`text` with protocol TextEdits applied, as a client applies them (all against the old text)."""
    spans = []
    for edit in edits:
        start = offset(text, edit.range.start.line, edit.range.start.character, encoding)
        end = offset(text, edit.range.end.line, edit.range.end.character, encoding)
        spans.append((start, end, edit.new_text))
    for start, end, new in sorted(spans, reverse=True):
        text = text[:start] + new + text[end:]
    return text


def span_of(text, found_range, encoding="utf-16"):
    """The text a protocol range covers."""
    start = offset(text, found_range.start.line, found_range.start.character, encoding)
    end = offset(text, found_range.end.line, found_range.end.character, encoding)
    return text[start:end]
