"""Ranges in the client's own units: UTF-16 for VS Code, UTF-8 for Neovim, which offers it.

Each published fault must cover exactly the characters that ``assemble``
names, whatever stands before it on its line or between its lines.
"""

import pytest
from lsprotocol import types
from pytest_lsp import LanguageClient

from orrery.compiler import assemble

from editing import position, span_of
from session import at, doc, encoding_of, opened

pytestmark = pytest.mark.asyncio(loop_scope="module")

TEXTS = {
    "non-ASCII before a fault": "# grüße, ☃ and 😀\naddi %A1, %Ä9, 1\nmov %A1, %A2 # 😀😀\nsw %A1, &😀\n",
    "outside the Basic Multilingual Plane": "😀x %A1\n𝄞𝄞 addi %A1, %A9, 1\nblti %A1, 1, .𝄞\n.l😀\nj .l😀\n",
    "CRLF line ends": "addi %A1, %A9, 1\r\nnop\r\nfoo\r\n",
    "a lone carriage return, which joins tokens": "nop\rfoo %A1\nadd %A1, %A2, %X\r\n",
    "control characters in tokens": "nop\x0cx\naddi\x00 %A1\n\x1c\x85 %A1\n",
}


def expected_ranges(text, encoding):
    """The client ranges of the faults that assemble() reports, worked out here from offsets."""
    starts = [0]
    for line in text.split("\n"):
        starts.append(starts[-1] + len(line) + 1)
    ranges = []
    for fault in assemble(text, all_faults=True).faults:
        line_start = starts[fault.line - 1]
        first = position(text, line_start + fault.column - 1, encoding)
        last = position(text, line_start + fault.end_column - 1, encoding)
        ranges.append(types.Range(start=at(*first), end=at(*last)))
    return ranges


@pytest.mark.parametrize("name", TEXTS)
async def test_each_fault_covers_its_characters_in_the_clients_units(client: LanguageClient, name):
    text = TEXTS[name]
    uri = await opened(client, text)
    errors = [d.range for d in client.diagnostics[uri] if d.severity == types.DiagnosticSeverity.Error]
    assert errors == expected_ranges(text, encoding_of(client))


async def test_the_encoding_is_the_one_the_client_prefers(client: LanguageClient):
    offered = client.capabilities.general.position_encodings if client.capabilities.general else None
    assert encoding_of(client) == (offered[0] if offered else "utf-16")


async def test_requests_after_characters_outside_the_plane_find_their_token(client: LanguageClient):
    text = TEXTS["outside the Basic Multilingual Plane"]
    uri = await opened(client, text)
    encoding = encoding_of(client)
    register = position(text, text.index("%A1"), encoding)
    found = await client.text_document_hover_async(types.HoverParams(text_document=doc(uri), position=at(*register)))
    assert "register `%A1`" in found.contents.value
    assert span_of(text, found.range, encoding) == "%A1"
    label = position(text, text.index("j .l") + 3, encoding)
    definition = await client.text_document_definition_async(
        types.DefinitionParams(text_document=doc(uri), position=at(*label)))
    assert span_of(text, definition.range, encoding) == ".l😀"
