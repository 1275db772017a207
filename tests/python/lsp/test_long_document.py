"""A document of 20,000 lines, the benchmark's program: typed in, asked about at its end."""

import importlib.util
import pathlib

import pytest
from lsprotocol import types
from pytest_lsp import LanguageClient

from editing import span_of
from session import at, changed, doc, opened

pytestmark = pytest.mark.asyncio(loop_scope="module")

LINES = 20000


def errors(diagnostics):
    return [d for d in diagnostics if d.severity == types.DiagnosticSeverity.Error]


def benchmark_program(lines):
    path = pathlib.Path(__file__).resolve().parents[3] / "bench" / "program.py"
    spec = importlib.util.spec_from_file_location("bench_program", str(path))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.make_program(lines, mix="broad")


@pytest.fixture(scope="module")
def program():
    return benchmark_program(LINES)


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
