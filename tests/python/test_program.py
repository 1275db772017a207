"""Abi.compile: header, line numbering, word addresses and the label table."""

import pytest

from orrery.compiler.assembler import Abi, AsmSyntaxError

NOP = bytes(8)
STOP = bytes.fromhex("00 00 00 00 00 00 00 FF")


def jali(address):
    return bytes.fromhex("00 00 00 00") + address.to_bytes(2, "little") + b"\x00\x20"


def test_add_header():
    assert Abi.add_header("x") == "caps 1 %PCD\ncaps 2 %PDL\ncaps 4 %PAL\nx"
    assert Abi.add_header("") == "caps 1 %PCD\ncaps 2 %PDL\ncaps 4 %PAL\n"


@pytest.mark.parametrize("program", [
    "", "\n", "# only a comment", "# a\n\n   \n, ,\n#b\n", "commentflag x\n", ".label"])
def test_program_without_instructions_is_the_header(program, header_code):
    assert Abi.compile(program) == header_code


def test_worked_example(header_code):
    program = "# count up\n.loop\naddi %A1, %A1, 1\nnop\nstop\n"
    code = Abi.compile(program)
    assert code == header_code + bytes.fromhex("01 00 00 00 01 AA 10 08") + NOP + STOP
    # "$3" is first written by the section line, so it precedes ".loop".
    assert list(Abi.jump_symbol.items()) == [
        ("$0", 0), ("$1", 1), ("$2", 2), ("$3", 3), (".loop", 3), ("$4", 4), ("$5", 5)]


def test_worked_example_with_a_missing_operand():
    with pytest.raises(AsmSyntaxError) as info:
        Abi.compile("# count up\n.loop\naddi %A1, %A1\nnop\nstop\n")
    assert info.value.args == ("in line 5: addi %A1, %A1 \naddi [target], [src], [value]",)


def test_label_table_is_the_same_dict_emptied_per_program():
    table = Abi.jump_symbol
    Abi.compile(".far\nnop")
    assert table[".far"] == 3
    Abi.compile("stop")
    assert Abi.jump_symbol is table
    assert list(table.items()) == [("$0", 0), ("$1", 1), ("$2", 2), ("$3", 3)]


def compile_outcome(program):
    try:
        code = Abi.compile(program)
    except AsmSyntaxError as error:
        code = str(error)
    return code, list(Abi.jump_symbol.items())


def move_to_end(table, key):
    table[key] = table.pop(key)


# A table that already holds the keys a program writes is kept and only its
# values are brought up to date; whatever the earlier program or the host
# left, the outcome must be that of compiling into an empty table.
@pytest.mark.parametrize("before, change, program", [
    (".top\nnop\njali .top", None, ".top\nnop\njali .top"),
    (".top\nnop\njali .top", None, ".top\nstop\njali .top"),
    ("nop\nnop\nnop", None, "nop\nnop"),
    ("nop", None, "nop\nnop"),
    ("nop\nplyi 1, 2, 3, 4, 5, 6, 7\nnop", None, "nop\nnop\nnop"),
    (".a\nnop\n.b\nnop", None, ".b\nnop\n.a\nnop"),
    (".a\nnop\n.a\nnop", None, ".a\nnop\n.a\nnop"),
    ("nop\nnop", None, "nop\naddi %A9, %A1, 1"),
    ("nop\nnop", None, "nop\nplyi 1, 2, 3, 4, 5, 6, 7, 8\njali .nowhere"),
    ("nop\nnop", lambda t: t.__setitem__("$4", 99), "nop\nnop"),
    ("nop\nnop", lambda t: t.__setitem__("$4", 4.0), "nop\nnop"),
    ("nop\nnop", lambda t: move_to_end(t, "$0"), "nop\nnop"),
    ("nop\nnop", lambda t: t.__setitem__("extra", 1), "nop\nnop"),
    (".x\nnop", lambda t: move_to_end(t, ".x"), ".x\nnop"),
    (".x\nnop", lambda t: t.__setitem__(".x", 7), ".x\nnop"),
])
def test_label_table_after_an_earlier_program(before, change, program):
    Abi.jump_symbol.clear()
    fresh = compile_outcome(program)
    Abi.compile(before)
    if change:
        change(Abi.jump_symbol)
    again = compile_outcome(program)
    assert again == fresh
    assert [type(v) for _, v in again[1]] == [type(v) for _, v in fresh[1]]


def test_label_table_after_the_same_program_in_another_or_a_changed_dict():
    # A table left as the last compile wrote it needs no writes; one that
    # was changed in between (even back to what it held), or another dict,
    # gets what compiling into an empty table gives.
    program = ".top\nnop\njali .top"
    table = Abi.jump_symbol
    table.clear()
    fresh = compile_outcome(program)
    assert compile_outcome(program) == fresh
    table["$4"] = 99
    table["$4"] = 4
    assert compile_outcome(program) == fresh
    table.pop(".top")
    assert compile_outcome(program) == fresh
    try:
        Abi.jump_symbol = {"$0": 5}
        assert compile_outcome(program) == fresh
    finally:
        Abi.jump_symbol = table
    assert compile_outcome(program) == fresh
    assert Abi.jump_symbol is table


def test_label_table_beyond_the_cached_keys_after_an_earlier_program():
    # Keys and values of positions past 2**17 are made for each program; a
    # table that holds equal ones is as good, one that differs is refilled.
    program = "nop\n" * 131_100 + ".end\njali .end"
    Abi.jump_symbol.clear()
    fresh = compile_outcome(program)
    assert compile_outcome(program) == fresh
    Abi.jump_symbol["$131090"] = 5
    assert compile_outcome(program) == fresh
    Abi.jump_symbol["$131090"] = 131090.0
    again = compile_outcome(program)
    assert again == fresh and type(dict(again[1])["$131090"]) is int


# The earlier program is short, or long enough to hold more labels than the
# table first makes room for.
@pytest.mark.parametrize("earlier", [
    ".far\nnop\nnop",
    "".join(".l%d\naddi %%A1, %%A1, %d\njali .l%d\n" % (i, i, i // 2) for i in range(3000)) + ".far\nnop",
])
def test_label_of_an_earlier_program_does_not_resolve(earlier):
    Abi.compile(earlier)
    with pytest.raises(AsmSyntaxError) as info:
        Abi.compile("jali .far")
    assert str(info.value) == "in line 3: jali .far \nabi addr .far con`t be format"
    with pytest.raises(AsmSyntaxError) as info:
        Abi.compile("nop\njali .l7")
    assert str(info.value) == "in line 4: jali .l7 \nabi addr .l7 con`t be format"
    assert Abi.compile("nop\n.l7\njali .l7")[-8:] == Abi.compile("nop\n.x\njali .x")[-8:]


def test_same_program_twice_gives_the_same_code():
    program = ".top\nlopi 3, .top\njali .end\n.end\nstop"
    assert Abi.compile(program) == Abi.compile(program)


@pytest.mark.parametrize("program, same_as", [
    ("nop\r\nstop\r\n", "nop\nstop\n"),
    ("no\rp\nst\r\rop", "nop\nstop"),
    ("nop\n", "nop"),
])
def test_carriage_returns_are_removed(program, same_as):
    assert Abi.compile(program) == Abi.compile(same_as)


def test_lone_carriage_return_does_not_split():
    with pytest.raises(AsmSyntaxError) as info:
        Abi.compile("nop\rstop")
    assert info.value.args == ("in line 3: nopstop \nnopstop con`t be found",)


@pytest.mark.parametrize("program, message", [
    ("foo", "in line 3: foo \nfoo con`t be found"),
    ("nop\n\n# c\nfoo", "in line 6: foo \nfoo con`t be found"),
    ("nop\r\nmov %A1", "in line 4: mov %A1 \nmov [target], [src]"),
    ("nop\nnop\nmov %A1, %WW", "in line 5: mov %A1, %WW \nreg %WW con`t be found"),
])
def test_line_numbers_count_the_header(program, message):
    with pytest.raises(AsmSyntaxError) as info:
        Abi.compile(program)
    assert str(info.value) == message


def test_every_line_is_parsed_before_any_is_encoded():
    # Line 3 would fail when encoded, but line 4 fails already when parsed.
    with pytest.raises(AsmSyntaxError) as info:
        Abi.compile("mov %A9, %A0\nfoo")
    assert str(info.value) == "in line 4: foo \nfoo con`t be found"


def test_labels_written_before_a_failure_stay():
    with pytest.raises(AsmSyntaxError):
        Abi.compile(".a\nnop\n.b\nfoo\n.c")
    assert list(Abi.jump_symbol.items()) == [
        ("$0", 0), ("$1", 1), ("$2", 2), ("$3", 3), (".a", 3), ("$4", 4), (".b", 4)]
    # An encoding failure comes after every line was parsed: all labels stay.
    with pytest.raises(AsmSyntaxError):
        Abi.compile("jali .z\n.z\nmov %A9, %A0\n.after")
    assert Abi.jump_symbol[".z"] == 4
    assert Abi.jump_symbol[".after"] == 5


@pytest.mark.parametrize("program, code", [
    (".Loop\nnop\njali .LOOP", NOP + jali(3)),
    (".LOOP\nnop\njali .loop", NOP + jali(3)),
    (".a\nnop\n.A\nnop\njali .a", NOP + NOP + jali(4)),     # the later definition wins
    ("jali .fwd\nnop\n.fwd\nstop", jali(5) + NOP + STOP),     # defined further down
    ("jali .end\nnop\n.end", jali(5) + NOP),                   # a label on the last line
])
def test_section_labels(program, code, assemble):
    assert assemble(program) == code


def test_label_on_the_last_line_is_the_word_count():
    Abi.compile("nop\njr %A0\n.end")
    assert Abi.jump_symbol[".end"] == 7


def test_position_keys_with_multi_word_instructions(assemble):
    # Positions 3, 4, 5 sit at words 3, 6, 7: "$4" is word 6 plus the header.
    code = assemble("jr %A0\nnop\njali $4")
    assert code == bytes.fromhex("00 00 00 00 00 00 00 21") + bytes(16) + NOP + jali(9)
    assert list(Abi.jump_symbol.items()) == [
        ("$0", 0), ("$1", 1), ("$2", 2), ("$3", 3), ("$4", 6), ("$5", 7)]


def test_none_line_takes_a_position_but_no_word(assemble):
    code = assemble("none\nnop\njali $3\njali $4")
    assert code == NOP + jali(6) + jali(6)
    assert Abi.jump_symbol["$3"] == Abi.jump_symbol["$4"] == 3
    assert Abi.jump_symbol["$5"] == 4


def test_section_marker_lines(assemble):
    # "sectionflag X" defines "x" without a dot, which no jump target can name.
    assert assemble("sectionflag X\nnop") == NOP
    assert Abi.jump_symbol["x"] == 3
    assert assemble("sectionflag .Y\nnop\njali .y") == NOP + jali(3)
    with pytest.raises(AsmSyntaxError) as info:
        Abi.compile("sectionflag X\njali x")
    assert str(info.value) == "in line 4: jali x \nabi addr x con`t be format"


def test_comment_marker_line_is_skipped():
    Abi.compile("commentflag x\nnop")
    assert list(Abi.jump_symbol) == ["$0", "$1", "$2", "$3"]


@pytest.mark.parametrize("program", [None, b"nop", 5, ["nop"]])
def test_program_that_is_not_text(program):
    with pytest.raises(TypeError):
        Abi.compile(program)
    with pytest.raises(TypeError):
        Abi.add_header(program)


def test_text_of_a_str_subclass_assembles():
    class Text(str):
        pass
    assert Abi.compile(Text("nop\nstop")) == Abi.compile("nop\nstop")
