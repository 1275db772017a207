"""pygls' document store, held to the protocol's own line ends.

pygls keeps each open document and applies the client's changes to it. Two
of its rules differ from the protocol's, and both would make its copy of a
document drift from the client's:

- it splits lines as ``str.splitlines`` does, so a form feed, a vertical
  tab, U+001C to U+001E, U+0085, U+2028 and U+2029 end a line; the
  protocol ends lines at "\\n", "\\r\\n" and "\\r" only;
- a position past the end of a line is moved to the last character of
  the last line (not after it), and onto the "\\n" of a "\\r\\n" line end.

The classes below change only those two rules; applying changes stays
pygls' work.
"""

import re
from typing import Optional, Sequence, Tuple

from lsprotocol import types
from pygls.workspace import TextDocument, Workspace
from pygls.workspace.position_codec import PositionCodec, ServerTextPosition

__all__ = ["ProtocolLinesWorkspace"]

# Line ends that str.splitlines knows and the protocol does not.
_OTHER_LINE_ENDS = re.compile("[\v\f\x1c\x1d\x1e\x85\u2028\u2029]")
_PROTOCOL_LINE = re.compile(r"[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+")


def protocol_lines(text: str) -> Tuple[str, ...]:
    """The lines of `text` with their ends, as the protocol splits them."""
    if _OTHER_LINE_ENDS.search(text) is None:
        return tuple(text.splitlines(True))
    return tuple(_PROTOCOL_LINE.findall(text))


class _LineLengthCodec(PositionCodec):
    """pygls' codec, with a position past a line's end moved to that end."""

    def position_from_client_units(self, lines: Sequence[str], position: types.Position) -> ServerTextPosition:
        if position.line < len(lines):
            length = self.client_num_units(lines[position.line].rstrip("\r\n"))
            if position.character > length:
                position = types.Position(line=position.line, character=length)
        return super().position_from_client_units(lines, position)


class _ProtocolLinesDocument(TextDocument):
    @property
    def lines(self) -> Sequence[str]:
        return protocol_lines(self.source)


class ProtocolLinesWorkspace(Workspace):
    """pygls' workspace whose documents split lines as the protocol does."""

    def __init__(self, workspace: Workspace) -> None:
        super().__init__(workspace.root_uri, types.TextDocumentSyncKind.Incremental,
                         list(workspace.folders.values()), workspace.position_encoding)
        self._position_codec = _LineLengthCodec(encoding=workspace.position_encoding)

    def _create_text_document(self, doc_uri: str, source: Optional[str] = None, version: Optional[int] = None,
                              language_id: Optional[str] = None) -> TextDocument:
        return _ProtocolLinesDocument(doc_uri, source=source, version=version, language_id=language_id,
                                      sync_kind=types.TextDocumentSyncKind.Incremental,
                                      position_codec=self._position_codec)
