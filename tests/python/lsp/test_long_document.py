"""A document of 20,000 lines of the broad mix: typed in, asked about at its end."""

import pytest
from lsprotocol import types
from pytest_lsp import LanguageClient

from editing import span_of
from sequencer_programs import make_program
from session import at, changed, doc, opened

pytestmark = pytest.mark.asyncio(loop_scope="module")

LINES = 20000


def errors(diagnostics):
    return [d for d in diagnostics if d.severity == types.DiagnosticSeverity.Error]


@pytest.fixture(scope="module")
def program():
    return make_program(LINES, mix="broad")


async def test_one_typed_character_is_found_and_mended(client: LanguageClient, program):
    uri = await opened(client, program)
    assert not errors(client.diagnostics[uri])
    lines = program.split("\n")
    number = next(n for n in range(15000, LINES) if lines[n].lstrip().lower().startswith("addi %a"))
    column = lines[number].index("%") + 2
    # "%A1" becomes "%A81": one character, typed as an editor sends it.
    found = await changed(client, uri, 2, "8", start=(number, column), end=(number, column))
    (error,) = errors(found)
    typed = program.split("\n")
    typed[number] = typed[number][:column] + "8" + typed[number][column:]
    assert error.code == "E003" and error.range.start.line == number
    assert span_of("\n".join(typed), error.range).startswith("%")
    assert not errors(await changed(client, uri, 3, "", start=(number, column), end=(number, column + 1)))
    last = await client.text_document_hover_async(types.HoverParams(text_document=doc(uri), position=at(LINES - 1, 1)))
    assert last is not None
    symbols = await client.text_document_document_symbol_async(types.DocumentSymbolParams(text_document=doc(uri)))
    assert len(symbols) > LINES // 40
