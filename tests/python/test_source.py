"""orrery.compiler.source: lines and tokens as the assembler reads them, spans in the caller's text."""

import pytest
from hypothesis import given, strategies as st

from orrery.compiler import source
from orrery.compiler.assembler import Abi
from orrery.compiler.source import BLANK, COMMENT, INSTRUCTION, LABEL, Label, Token


@pytest.mark.parametrize("line, expected", [
    ("", []),
    (" , ,", []),
    ("addi %A1,%A2 , 1", [("addi", 0, 4), ("%A1", 5, 8), ("%A2", 9, 12), ("1", 15, 16)]),
    ("nop\t%A0", [("nop\t%A0", 0, 7)]),                      # a tab separates nothing
    ("mov %A1,\r%A9", [("mov", 0, 3), ("%A1", 4, 7), ("%A9", 9, 12)]),
    ("no\rp x\r", [("nop", 0, 4), ("x", 5, 6)]),               # inside a token, a CR is in its span only
    ("\r\r", []),
    ("ééé,%Aé", [("ééé", 0, 3), ("%Aé", 4, 7)]),
])
def test_tokens_and_their_spans(line, expected):
    assert source.tokens(line) == tuple(Token(*t) for t in expected)


@given(st.text(alphabet=" ,\r\t\xa0\u2003#.%Aé1x", max_size=12))
def test_every_reader_gives_the_operand_texts_the_assembler_reads(rest):
    line = "nop " + rest
    found = source.tokens(line)
    assert [t.text for t in found[1:]] == list(Abi.parse(line.replace("\r", "")).abi_param)
    for token in found:
        assert line[token.start:token.end].replace("\r", "") == token.text
    lines, words, _ = source.split_program("x\n" + line + "\r\n" + line)
    assert words[1:] == [[t.text for t in found]] * 2 and lines[2] == line


def test_lines_are_numbered_and_told_apart():
    program = "# c\n\r# c\n\t# x\n.Loop nop\n, ,\nADDI %A1\r\n#\n"
    lines = source.read_program(program)
    assert [(line.number, line.kind) for line in lines] == [
        (1, COMMENT), (2, COMMENT), (3, INSTRUCTION), (4, LABEL), (5, BLANK), (6, INSTRUCTION),
        (7, COMMENT), (8, BLANK)]
    assert lines[3].text == ".Loop nop" and lines[3].mnemonic is None and lines[3].operands == ()
    assert lines[5].mnemonic == Token("ADDI", 0, 4) and lines[5].operands == (Token("%A1", 5, 8),)
    assert [source.read_line(line.text, line.number) for line in lines] == lines


def test_token_columns_are_one_based_and_fall_back_to_the_mnemonic():
    assert source.token_columns("  mov %A1,\r%A9", 2) == (12, 15)
    assert source.token_columns("  mov %A1", 5) == (3, 6)
    assert source.token_columns(" ,", 0) == (1, 1)


def test_label_definitions_and_references():
    lines = source.read_program(".Top\nsectionflag LBL x\nj .TOP\nbeqi %A1, 0, .end # .no\n.end: nop\n"
                                "# j .no\nsectionflag\n")
    assert source.label_definitions(lines) == [
        Label(".top", 1, 0, 4), Label("lbl", 2, 12, 15), Label(".end:", 5, 0, 5)]
    assert source.label_references(lines) == [Label(".top", 3, 2, 6), Label(".end", 4, 13, 17)]
