"""A document's lines as the client counts them and as the assembler does.

The protocol ends a line at a line feed, a carriage return or both; the
assembler ends one at a line feed only, and drops carriage returns. The two
agree except where a carriage return stands alone, which splits one
assembler line into several client lines. Columns here count characters
(code points); converting them to the client's code units is the server's
business.
"""

import re
from bisect import bisect_right
from typing import Dict, List, Optional, Tuple

__all__ = ["DocumentLines"]

_CLIENT_LINE_END = re.compile(r"\r\n|\r|\n")


class DocumentLines:
    """Both line models of one text, and the way between them.

    ``client`` holds the client's lines without their ends. Assembler line
    ``n`` (0-based) starts at client line ``first_client_line(n)``; its
    carriage returns that stand alone start the following client lines.
    """

    def __init__(self, text: str) -> None:
        self.text = text
        if "\r" not in text:
            # The common case: both models have the same lines.
            self.client = text.split("\n")
            self._starts: Optional[List[int]] = None
            self._breaks: Dict[int, List[int]] = {}
            return
        self.client = _CLIENT_LINE_END.split(text)
        assembler = text.split("\n")
        self._starts = []
        self._breaks = {}
        client_line = 0
        last = len(assembler) - 1
        for number, line in enumerate(assembler):
            self._starts.append(client_line)
            # A carriage return ends a client line unless it is the first
            # half of the line end "\r\n".
            ends = [i + 1 for i, c in enumerate(line) if c == "\r" and (i < len(line) - 1 or number == last)]
            if ends:
                self._breaks[number] = ends
            client_line += 1 + len(ends)

    def first_client_line(self, line: int) -> int:
        return line if self._starts is None else self._starts[line]

    def to_client(self, line: int, column: int) -> Tuple[int, int]:
        """(client line, character) of character `column` of assembler line `line`, both 0-based.

        A place past the end of its client line is moved to that end.
        """
        client_line = self.first_client_line(line)
        ends = self._breaks.get(line)
        if ends:
            passed = bisect_right(ends, column)
            if passed:
                client_line += passed
                column -= ends[passed - 1]
        if client_line >= len(self.client):
            return len(self.client) - 1, len(self.client[-1])
        return client_line, max(0, min(column, len(self.client[client_line])))

    def to_assembler(self, client_line: int, character: int) -> Tuple[int, int]:
        """(assembler line, character) of a client place, both 0-based; clamped to the text."""
        if client_line >= len(self.client):
            client_line, character = len(self.client) - 1, len(self.client[-1])
        character = max(0, min(character, len(self.client[client_line])))
        if self._starts is None:
            return client_line, character
        line = bisect_right(self._starts, client_line) - 1
        within = client_line - self._starts[line]
        if within:
            character += self._breaks[line][within - 1]
        return line, character
