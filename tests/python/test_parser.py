"""Abi.parse: tokens, comment and section lines, lookup through the registry."""

import pytest

from orrery.compiler.assembler import (
    Abi, AddiAbi, AsmSyntaxError, BaseAbi, CommentFlag, MovAbi, NopAbi, SectionFlag)


@pytest.mark.parametrize("line", ["", "   ", ", ,", ",", "#x", "# x", "   # x", "#", ",#,x"])
def test_empty_and_comment_lines_give_a_comment_marker(line):
    obj = Abi.parse(line, 6)
    assert type(obj) is CommentFlag
    # The parser builds markers without a line number.
    assert obj.line_num == -1
    assert obj.abi_param == ()


@pytest.mark.parametrize("line, token", [
    ("\t# x", "\t#"),            # a tab is no separator
    ("nop\t%A0", "nop\t%A0"),
    ("nop\n", "nop\n"),          # neither is a line feed left in the text
    ("nop;", "nop;"),
])
def test_only_blank_and_comma_separate(line, token):
    with pytest.raises(AsmSyntaxError) as info:
        Abi.parse(line, 4)
    assert info.value.args == ("in line 4: %s \n%s con`t be found" % (line, token),)


@pytest.mark.parametrize("line", ["ADDI %A1,%A2,1", "addi %A1 , %A2 , 1", " AddI,%A1,,%A2, 1 "])
def test_separator_runs_and_mnemonic_case(line):
    obj = Abi.parse(line, 9)
    assert type(obj) is AddiAbi
    assert obj.abi_param == ("%A1", "%A2", "1")
    assert (obj.target, obj.src, obj.value) == ("%A1", "%A2", "1")
    assert obj.line_num == 9


@pytest.mark.parametrize("line", [".Loop", ".Loop nop", "  .Loop,stop, %A0"])
def test_section_line_keeps_its_first_token(line):
    obj = Abi.parse(line, 2)
    assert type(obj) is SectionFlag
    assert obj.flag == ".Loop"
    assert obj.idx == -1
    assert obj.line_num == -1
    assert obj.abi_param == (".Loop",)


def test_unknown_mnemonic_quotes_the_raw_line():
    line = "  Foo,,%A0  x "
    with pytest.raises(AsmSyntaxError) as info:
        Abi.parse(line, 2)
    assert info.value.args == ("in line 2:   Foo,,%A0  x  \nFoo con`t be found",)


def test_line_number_defaults_to_zero():
    with pytest.raises(AsmSyntaxError) as info:
        Abi.parse("foo")
    assert str(info.value) == "in line 0: foo \nfoo con`t be found"
    with pytest.raises(AsmSyntaxError) as info:
        Abi.parse("mov")
    assert str(info.value) == "in line 0: mov  \nmov [target], [src]"
    assert Abi.parse("nop").line_num == 0
    assert Abi.parse("nop", line_num=11).line_num == 11


def test_trailing_comment_becomes_operand_texts():
    nop = Abi.parse("nop # done", 3)
    assert type(nop) is NopAbi
    assert nop.abi_param == ("#", "done")
    # After an instruction short of operands the comment is bound as operands.
    mov = Abi.parse("mov %A1 # done", 3)
    assert type(mov) is MovAbi
    assert (mov.target, mov.src) == ("%A1", "#")


def test_marker_keys_reach_the_marker_classes():
    comment = Abi.parse("CommentFlag x y", 4)
    assert type(comment) is CommentFlag
    assert comment.line_num == 4
    assert comment.abi_param == ("x", "y")

    section = Abi.parse("sectionflag LBL more", 5)
    assert type(section) is SectionFlag
    assert section.flag == "LBL"
    assert section.line_num == 5

    plain = Abi.parse("None", 6)
    assert type(plain) is BaseAbi
    assert plain.line_num == 6
    assert bytes(plain) == b""
    assert len(plain) == 0


@pytest.mark.parametrize("line", ["sectionflag", "SECTIONFLAG ,", "sectionFlag  "])
def test_section_marker_without_label_is_an_index_error(line):
    with pytest.raises(IndexError) as info:
        Abi.parse(line, 3)
    assert type(info.value) is IndexError
    assert str(info.value) == "tuple index out of range"


def test_every_parse_builds_a_new_object():
    first = Abi.parse("mov %A0, %A1", 3)
    second = Abi.parse("mov %A0, %A1", 3)
    assert first is not second
    assert first.reg_symbol is not second.reg_symbol
