"""Each feature of the server, asked as VS Code and as Neovim ask."""

import pytest
from lsprotocol import types
from pytest_lsp import LanguageClient

from orrery.compiler import assemble
from orrery.compiler.checks import check
from orrery.compiler.formatter import format_program

from editing import apply, span_of
from session import at, changed, doc, encoding_of, opened

pytestmark = pytest.mark.asyncio(loop_scope="module")

PROGRAM = """\
# count to 100
.loop
    addi %A1, %A1, 1
    blti %A1, 100, .Loop
    eclr !E0|!E3
    swi 0x1F, &16
    j .done
.done
    stop
    blti %A1, -1, .done
    swi 1, &300
"""

async def test_diagnostics_carry_codes_severities_and_related_places(client: LanguageClient):
    text = ".a\n  nop\n.A\n  addi %A1, %A9, 1\n  mov %A1, %A2, %A3\n"
    uri = await opened(client, text)
    found = {d.code: d for d in client.diagnostics[uri]}
    assert found["E003"].severity == types.DiagnosticSeverity.Error
    assert span_of(text, found["E003"].range) == "%A9"
    assert found["E003"].source == "orrery-asm"
    duplicate = found["W106"]
    assert duplicate.severity == types.DiagnosticSeverity.Warning
    assert span_of(text, duplicate.range) == ".A"
    (first,) = duplicate.related_information
    assert first.location.uri == uri and span_of(text, first.location.range) == ".a"
    assert span_of(text, found["W101"].range) == "%A3"


async def test_a_change_that_mends_the_error_clears_its_diagnostic(client: LanguageClient):
    uri = await opened(client, "addi %A1, %A9, 1\n")
    assert [d.code for d in client.diagnostics[uri]] == ["E003"]
    assert not await changed(client, uri, 2, "addi %A1, %A2, 1\n")


async def test_every_fix_is_offered_as_a_quick_fix_that_mends_its_line(client: LanguageClient):
    text = "addd %A1, %A2, %A3\nmov %a1, %A2\nsw %a1, &1\nlopi 3, loop\n.loop\n"
    uri = await opened(client, text)
    published = client.diagnostics[uri]
    with_fix = [d for d in check(text, editor=True).diagnostics if d.fix is not None]
    assert {d.code for d in with_fix} >= {"E001", "E003"}
    whole = types.Range(start=at(0, 0), end=at(5, 0))
    actions = await client.text_document_code_action_async(types.CodeActionParams(
        text_document=doc(uri), range=whole, context=types.CodeActionContext(diagnostics=list(published))))
    assert sorted(a.diagnostics[0].code for a in actions) == sorted(d.code for d in with_fix)
    fixed = text
    for action in actions:
        assert action.kind == types.CodeActionKind.QuickFix
        (edits,) = action.edit.changes.values()
        fixed = apply(fixed, edits, encoding_of(client))
    assert fixed == "add %A1, %A2, %A3\nmov %a1, %A2\nsw %A1, &1\nlopi 3, .loop\n.loop\n"
    assert assemble(fixed).faults == ()


@pytest.mark.parametrize("text, fixed", [
    ("nop # done\r\nstop\r\n", "nop\r\n# done\r\nstop\r\n"),     # W102
    (".top nop\r\nstop\r\n", ".top\r\nnop\r\nstop\r\n"),          # W103
    ("loop: nop\r\nstop\r\n", ".loop\r\n nop\r\nstop\r\n"),       # E001
])
async def test_a_fix_that_breaks_a_crlf_line_writes_crlf(client: LanguageClient, text, fixed):
    uri = await opened(client, text)
    published = client.diagnostics[uri]
    actions = await client.text_document_code_action_async(types.CodeActionParams(
        text_document=doc(uri), range=types.Range(start=at(0, 0), end=at(2, 0)),
        context=types.CodeActionContext(diagnostics=list(published))))
    (action,) = actions
    (edits,) = action.edit.changes.values()
    assert apply(text, edits, encoding_of(client)) == fixed


@pytest.mark.parametrize("line, character, words", [
    (2, 5, ["addi target, src, value", "`target`", "register", "immediate", "-2147483648..2147483647",
            "Layout:", "byte 4 target"]),                                                 # the mnemonic
    (3, 21, ["label `.loop`", "word address 3"]),                               # a jump target
    (1, 2, ["label `.loop`", "word address 3"]),                                # a definition
    (3, 15, ["100", "0x64"]),                                                   # a number
    (5, 11, ["31", "0x1F"]),                                                    # hex
    (5, 15, ["data-cache address", "16", "0x10"]),
    (2, 11, ["register `%A1`", "number 1"]),
    (9, 14, ["-1", "does not fit `imm` (0..4294967295)"]),
    (10, 13, ["300", "does not fit `offset` (0..255)"]),
    (5, 9, ["0x1F", "fits `value`"]),
    (4, 11, ["!E0|!E3", "bits 0, 3", "0x0009"]),
])
async def test_hover_tells_what_a_token_is(client: LanguageClient, line, character, words):
    uri = await opened(client, PROGRAM)
    found = await client.text_document_hover_async(types.HoverParams(text_document=doc(uri), position=at(line, character)))
    assert found is not None
    for word in words:
        assert word in found.contents.value


async def test_hover_has_nothing_to_say_on_blanks_and_comments(client: LanguageClient):
    uri = await opened(client, PROGRAM)
    for line, character in [(0, 3), (2, 1), (40, 0)]:
        assert await client.text_document_hover_async(
            types.HoverParams(text_document=doc(uri), position=at(line, character))) is None


async def test_definition_and_references_follow_labels_in_any_case(client: LanguageClient):
    uri = await opened(client, PROGRAM)
    found = await client.text_document_definition_async(
        types.DefinitionParams(text_document=doc(uri), position=at(3, 19)))
    assert found.range.start == at(1, 0) and found.range.end == at(1, 5)
    named = await client.text_document_references_async(types.ReferenceParams(
        text_document=doc(uri), position=at(1, 1), context=types.ReferenceContext(include_declaration=True)))
    assert sorted((r.range.start.line, span_of(PROGRAM, r.range)) for r in named) == [(1, ".loop"), (3, ".Loop")]


async def test_definition_of_a_label_defined_twice_is_the_last(client: LanguageClient):
    text = ".x\nnop\n.X\nj .x\n"
    uri = await opened(client, text)
    found = await client.text_document_definition_async(
        types.DefinitionParams(text_document=doc(uri), position=at(3, 3)))
    assert found.range.start.line == 2


async def test_rename_changes_every_place_of_the_label(client: LanguageClient):
    uri = await opened(client, PROGRAM)
    prepared = await client.text_document_prepare_rename_async(
        types.PrepareRenameParams(text_document=doc(uri), position=at(3, 19)))
    assert span_of(PROGRAM, prepared) == ".Loop"
    edit = await client.text_document_rename_async(
        types.RenameParams(text_document=doc(uri), position=at(3, 19), new_name=".again"))
    renamed = apply(PROGRAM, edit.changes[uri], encoding_of(client))
    assert renamed == PROGRAM.replace(".loop", ".again").replace(".Loop", ".again")
    assert assemble(renamed).code == assemble(PROGRAM).code


@pytest.mark.parametrize("new_name", [".DONE", "loop", ".a b", ".a\tb", ".a,b", ".", ""])
async def test_a_rename_that_would_collide_or_not_read_back_is_refused(client: LanguageClient, new_name):
    uri = await opened(client, PROGRAM)
    with pytest.raises(Exception, match="cannot rename"):
        await client.text_document_rename_async(
            types.RenameParams(text_document=doc(uri), position=at(1, 2), new_name=new_name))


async def completion_labels(client, text, line, character):
    uri = await opened(client, text)
    found = await client.text_document_completion_async(
        types.CompletionParams(text_document=doc(uri), position=at(line, character)))
    return found.items


async def test_completion_at_the_start_of_a_line_offers_mnemonics_with_their_usage(client: LanguageClient):
    items = await completion_labels(client, "nop\nad", 1, 2)
    by_label = {item.label: item for item in items}
    assert "addi" in by_label and "cse" not in by_label  # refused instructions are not offered
    assert by_label["addi"].detail == "addi target, src, value"
    assert by_label["addi"].text_edit.range == types.Range(start=at(1, 0), end=at(1, 2))


@pytest.mark.parametrize("text, character, offered, not_offered", [
    ("addi %A", 7, ["%A1", "%WA"], ["!E0"]),                 # a register operand
    ("eclr !E1|!E", 11, ["!E2", "!DRED"], ["%A1"]),         # an event within an expression
    ("addi %A1, %A2, !", 16, ["!E0"], ["%A1"]),             # an immediate written as events
    ("blti %A1, 3, .", 14, [".loop", ".Done"], ["%A1"]),    # a jump target: the labels
    ("swi 1, &", 8, [], ["%A1", "!E0"]),                     # nothing fits a cache address
])
async def test_completion_in_an_operand_offers_what_fits_it(client: LanguageClient, text, character, offered,
                                                           not_offered):
    items = await completion_labels(client, ".loop\nnop\n.Done\n" + text + "\n", 3, character)
    labels = {item.label for item in items}
    assert set(offered) <= labels and not labels & set(not_offered)
    assert all(item.text_edit.range.end == at(3, character) for item in items)


async def test_signature_help_marks_the_operand_being_typed(client: LanguageClient):
    uri = await opened(client, "blti %A1, 3, .x\n")
    found = await client.text_document_signature_help_async(
        types.SignatureHelpParams(text_document=doc(uri), position=at(0, 10)))
    (signature,) = found.signatures
    assert signature.label == "blti reg_a, imm, addr"
    assert found.active_parameter == 1
    label = signature.parameters[1].label
    assert (signature.label[label[0]:label[1]] if isinstance(label, (list, tuple)) else label) == "imm"
    assert await client.text_document_signature_help_async(
        types.SignatureHelpParams(text_document=doc(uri), position=at(0, 2))) is None


async def test_document_symbols_are_the_labels(client: LanguageClient):
    uri = await opened(client, PROGRAM)
    found = await client.text_document_document_symbol_async(
        types.DocumentSymbolParams(text_document=doc(uri)))
    assert [s.name for s in found] == [".loop", ".done"]
    assert found[0].range.start.line == 1 and found[0].range.end.line == 6
    assert found[1].detail == "word address 10"


async def test_formatting_lays_out_the_document_as_the_formatter_does(client: LanguageClient):
    text = "\n\n.loop   \naddi %A1,%A1,1\n\n\n\n  LOPI 3 , .loop\n#end"
    uri = await opened(client, text)
    options = types.FormattingOptions(tab_size=4, insert_spaces=True)
    edits = await client.text_document_formatting_async(
        types.DocumentFormattingParams(text_document=doc(uri), options=options))
    formatted = apply(text, edits, encoding_of(client))
    assert formatted == format_program(text)
    uri = await opened(client, formatted)
    assert await client.text_document_formatting_async(
        types.DocumentFormattingParams(text_document=doc(uri), options=options)) in ([], ())


@pytest.mark.parametrize("text", [
    "",
    "\n\n\n",
    "nop",
    "nop\n\n\n\n",
    "  nop  \n\n\n  stop",
    ".a\r\n  NOP\r\n\r\n\r\n\r\nstop\r\n\r\n",
    "# é 😀\n\n\nADDI %A1,%A1,0x1f   \n",
    "nop\rstop\n\n\nnop",
])
async def test_formatting_edits_give_the_formatters_text(client: LanguageClient, text):
    uri = await opened(client, text)
    edits = await client.text_document_formatting_async(types.DocumentFormattingParams(
        text_document=doc(uri), options=types.FormattingOptions(tab_size=4, insert_spaces=True)))
    assert apply(text, edits, encoding_of(client)) == format_program(text)


async def test_range_formatting_lays_out_only_the_lines_asked_for(client: LanguageClient):
    text = "ADDI %A1,%A1,1\nADDI %A1,%A1,1\nADDI %A1,%A1,1\n"
    uri = await opened(client, text)
    edits = await client.text_document_range_formatting_async(types.DocumentRangeFormattingParams(
        text_document=doc(uri), range=types.Range(start=at(1, 0), end=at(1, 3)),
        options=types.FormattingOptions(tab_size=4, insert_spaces=True)))
    lines = apply(text, edits, encoding_of(client)).split("\n")
    assert lines[0] == lines[2] == "ADDI %A1,%A1,1" and lines[1] == format_program("addi %A1,%A1,1").rstrip("\n")


def decoded(data, legend, text):
    """(text, type) of each token of semantic-token data."""
    kinds = []
    line = start = 0
    for index in range(0, len(data), 5):
        delta_line, delta_start, length, kind, _ = data[index:index + 5]
        line += delta_line
        start = start + delta_start if delta_line == 0 else delta_start
        kinds.append((line, span_of(text, types.Range(start=at(line, start), end=at(line, start + length))),
                      legend.token_types[kind]))
    return kinds


async def test_semantic_tokens_colour_each_kind_of_token(client: LanguageClient):
    if client.capabilities.text_document.semantic_tokens is None:
        pytest.skip("this client asks for no semantic tokens")
    uri = await opened(client, PROGRAM)
    legend = client.server_capabilities.semantic_tokens_provider.legend
    found = await client.text_document_semantic_tokens_full_async(types.SemanticTokensParams(text_document=doc(uri)))
    kinds = decoded(list(found.data), legend, PROGRAM)
    assert [k[1:] for k in kinds[:8]] == [
        ("# count to 100", "comment"), (".loop", "label"), ("addi", "keyword"), ("%A1", "variable"),
        ("%A1", "variable"), ("1", "number"), ("blti", "keyword"), ("%A1", "variable")]
    assert {k[1:] for k in kinds} >= {("!E0|!E3", "event"), ("&16", "number"), (".Loop", "label")}
    some = await client.text_document_semantic_tokens_range_async(types.SemanticTokensRangeParams(
        text_document=doc(uri), range=types.Range(start=at(3, 0), end=at(4, 3))))
    assert decoded(list(some.data), legend, PROGRAM) == [k for k in kinds if 3 <= k[0] <= 4]
