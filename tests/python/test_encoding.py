"""Instruction objects as machine words: raw, iteration, len and bytes."""

import pytest


import orrery.compiler.assembler as asm
from orrery.compiler.assembler import Abi, AddAbi, AsmSyntaxError, BaseAbi, MovAbi


@pytest.mark.parametrize("obj", [BaseAbi(), asm.CommentFlag(), asm.SectionFlag(".x"),
                                 Abi.parse("none")])
def test_object_without_words(obj):
    assert bytes(obj) == b""
    assert len(obj) == 0
    assert list(obj) == []
    assert obj.raw == []


@pytest.mark.parametrize("line, raw, words", [
    ("stop", [0, 0, 0, 0, 255], 1),
    ("drst", [0xFFFFFFFF, 0, 0, 0, 73], 1),
    ("caps 1 %PCD", [0, 1, 9, 128], 1),
    ("add %A0, %A1, %A2", [0, 0, 170, 0x12, 9], 1),
    ("jr %A3", [0, 3, 0, 0, 0x21] + [0] * 10, 3),
    ("j $0", [0, 3, 0, 0x20] + [0] * 8, 3),
    ("pth 2, -2", [0xFFFFFFFF, 0, 2, 0x83, 0xFFFFFFFE, 0, 0, 0xC0], 2),
    ("capi16 0x1234, 2, 1, 1023, 5", [0xFF, 7, 0x20, 0, 0, 0x1234, 0xB5], 1),
])
def test_field_values_iteration_and_length(line, raw, words):
    Abi.compile("")    # the header positions, for "$0"
    obj = Abi.parse(line, 3)
    assert obj.raw == raw
    assert list(obj) == raw
    assert len(obj) == words
    assert len(bytes(obj)) == 8 * words


def test_every_read_resolves_again():
    obj = MovAbi("%A1", "%A2")
    assert obj.raw == [0, 1, 0, 0x20, 2]
    obj.reg_symbol["%A2"] = 5
    assert obj.raw == [0, 1, 0, 0x50, 2]
    assert list(obj) == [0, 1, 0, 0x50, 2]
    del obj.reg_symbol["%A1"]
    with pytest.raises(AsmSyntaxError) as info:
        list(obj)
    assert str(info.value) == "in line -1: mov %A1, %A2 \nreg %A1 con`t be found"


def test_encoding_reads_the_label_table_as_it_stands():
    Abi.compile(".t\nnop")
    obj = Abi.parse("jali .t", 3)
    assert bytes(obj) == bytes.fromhex("00 00 00 00 03 00 00 20")
    Abi.jump_symbol[".t"] = 0x1234
    assert bytes(obj) == bytes.fromhex("00 00 00 00 34 12 00 20")


def test_raw_is_read_only():
    obj = AddAbi("%A0", "%A1", "%A2")
    with pytest.raises(AttributeError):
        obj.raw = [1, 2, 3, 4, 5]


def test_operand_error_is_not_a_packing_message():
    obj = Abi.parse("movi %A0, 0x1G", 3)
    with pytest.raises(AsmSyntaxError) as info:
        bytes(obj)
    assert info.value.args == ("in line 3: movi %A0, 0x1G \nreg 0x1G con`t be format",)


def test_packing_failure_names_the_program_line():
    with pytest.raises(AsmSyntaxError) as info:
        Abi.compile("nop\nstop\nswi 1, &256\nnop")
    assert str(info.value) == "in line 5: swi 1, &256 offset 256 is out of range 0..255"
