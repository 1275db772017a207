"""Places in the client's terms: positions and ranges in the code units it chose.

The checks and the tokeniser count characters of the assembler's lines;
the client counts code units (UTF-16 unless it asked for another encoding)
of its own lines. Every range the server sends goes through ``Places``, and
every position it receives comes back through it.
"""

from typing import Tuple

from lsprotocol import types
from pygls.workspace.position_codec import PositionCodec, ServerTextPosition

from orrery.compiler.lsp.text import DocumentLines

__all__ = ["Places"]


class Places:
    """Conversions for one version of one document, in one position encoding."""

    def __init__(self, lines: DocumentLines, codec: PositionCodec) -> None:
        self.lines = lines
        self.codec = codec

    def position(self, line: int, column: int) -> types.Position:
        """The client position of character `column` of assembler line `line` (0-based)."""
        client_line, character = self.lines.to_client(line, column)
        if self.lines.client[client_line].isascii():
            return types.Position(line=client_line, character=character)  # one unit a character
        return self.codec.position_to_client_units(self.lines.client, ServerTextPosition(client_line, character))

    def range(self, line: int, start: int, end: int) -> types.Range:
        """The client range of characters [start, end) of assembler line `line` (0-based)."""
        return types.Range(start=self.position(line, start), end=self.position(line, end))

    def checked_range(self, line: int, column: int, end_column: int) -> types.Range:
        """The client range of a diagnostic's 1-based line and columns; line 0 is the first line."""
        line = max(line - 1, 0)
        return self.range(line, max(column - 1, 0), max(end_column - 1, column - 1, 0))

    def assembler_place(self, position: types.Position) -> Tuple[int, int]:
        """(assembler line, character), 0-based, of a client position, kept inside the text."""
        client = self.lines.client
        line = min(max(position.line, 0), len(client) - 1)
        text = client[line]
        if position.line >= len(client):
            character = len(text)
        else:
            # The codec wants lines with their ends, to know where one stops.
            found = self.codec.position_from_client_units(
                [text + "\n"], types.Position(line=0, character=max(position.character, 0)))
            character = min(found.character, len(text))
        return self.lines.to_assembler(line, character)
