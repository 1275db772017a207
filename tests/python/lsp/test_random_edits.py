"""Thousands of random edits, as incremental changes: the server answers after each,
stays up, and its last diagnostics are those of the text the client holds."""

import random

import pytest
from lsprotocol import types
from pytest_lsp import LanguageClient

from editing import line_starts, offset, position
from session import at, doc, encoding_of, opened, published, send_change
from test_positions import expected_ranges

pytestmark = pytest.mark.asyncio(loop_scope="module")

EDITS = 1500  # for each of the two clients
SEED = 31

PIECES = [
    "addi %A1, %A2, 1", "blti %A1, 100, .loop", ".loop", ".Loop", "j .loop", "eclr !E0|!E3", "swi 0x1F, &16",
    "nop", "stop", "# a comment", "%A9", "!E16", "&", "0X1F", "$3", "sectionflag", "commentflag", "mov", ",",
    " ", "  ", "\t", "\n", "\r\n", "\r", "é", "😀", "𝄞", "\x00", "\x0b", "\x0c", "\x1c", "\x85", "\u2028",
    "\ud800", "\udfff", "\udc80", "\x7f",
]


def random_text(chance):
    roll = chance.random()
    if roll < 0.02:
        return chance.choice("x%!.&0") * chance.randint(1000, 8000)  # a very long line
    if roll < 0.1:
        return "".join(chr(chance.randint(0, 0x10FFFF)) for _ in range(chance.randint(1, 6)))
    return "".join(chance.choice(PIECES) for _ in range(chance.randint(0, 4)))


def random_place(chance, text, encoding):
    """A protocol position in `text`: mostly on a character, sometimes past a line's end or the last line."""
    starts, _ = line_starts(text)
    roll = chance.random()
    if roll < 0.05:
        return len(starts) + chance.randint(0, 3), chance.randint(0, 50)
    line, character = position(text, chance.randint(0, len(text)), encoding)
    if roll < 0.15:
        character += chance.randint(1, 1000)
    return line, character


async def test_random_edits_keep_the_server_in_step(client: LanguageClient):
    chance = random.Random(SEED)
    encoding = encoding_of(client)
    text = "# start\n.loop\naddi %A1, %A1, 1\nblti %A1, 10, .loop\n"
    uri = await opened(client, text)
    for version in range(2, EDITS + 2):
        if len(text) > 20000:
            # Keep the document small enough for the run to stay short.
            send_change(client, uri, version, text[:2000])
            text = text[:2000]
        else:
            first, second = random_place(chance, text, encoding), random_place(chance, text, encoding)
            start, end = sorted([first, second])
            new = random_text(chance)
            begin, finish = offset(text, *start, encoding), offset(text, *end, encoding)
            send_change(client, uri, version, new, start=start, end=end)
            text = text[:begin] + new + text[max(begin, finish):]
        line, character = random_place(chance, text, encoding)
        # Any answer will do; that there is one, for this version, is the point.
        await client.text_document_hover_async(types.HoverParams(text_document=doc(uri), position=at(line, character)))
        assert client._server.returncode is None
    final = await published(client, uri, EDITS + 1)
    # Lone surrogates of U+DC80 to U+DCFF are also reported as bytes that are
    # not UTF-8 (E012), which is no fault of assembly.
    errors = [d.range for d in final if d.severity == types.DiagnosticSeverity.Error and d.code != "E012"]
    assert errors == expected_ranges(text, encoding)
