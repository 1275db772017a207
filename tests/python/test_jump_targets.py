"""Jump targets in whole programs: section labels, far addresses, three-word spacing."""

import pytest


from orrery.compiler.assembler import Abi, AsmSyntaxError

NOP = bytes(8)
# Three words each, so n of them put the next instruction at word 3 + 3n.
JR_PADDING = "jr %A0\n"


@pytest.mark.parametrize("line, word", [
    ("jali .t", "00 00 00 00 05 00 00 20"),
    ("jeqi 10, .t", "0A 00 00 00 05 00 00 27"),
    ("csei 10, .t", "05 00 00 00 0A 00 00 28"),
])
def test_target_at_word_five(line, word, assemble):
    assert assemble("nop\nnop\n.t\n" + line) == NOP + NOP + bytes.fromhex(word)


@pytest.mark.parametrize("mnemonic", ["j", "jji"])
def test_three_word_jump_at_word_five(mnemonic, assemble):
    code = assemble("nop\nnop\n.t\n%s .t" % mnemonic)
    assert code == NOP + NOP + bytes.fromhex("00 00 00 00 05 00 00 20") + bytes(16)


@pytest.mark.parametrize("mnemonic, selector", [
    ("lopi", "00"), ("lopid", "10"), ("lopit", "20"), ("lopiq", "30")])
def test_loop_target_at_word_seven(mnemonic, selector, assemble):
    code = assemble("nop\nnop\nnop\nnop\n.t\n%s 100, .t" % mnemonic)
    assert code[-8:] == bytes.fromhex("64 00 00 00 07 00 %s 33" % selector)


@pytest.mark.parametrize("mnemonic, op_id", [("blti", "22"), ("bnqi", "23"), ("beqi", "2B")])
def test_branch_target_at_word_0x0102(mnemonic, op_id, assemble):
    code = assemble(JR_PADDING * 85 + ".t\n%s %%A1, 7, .t" % mnemonic)
    assert Abi.jump_symbol[".t"] == 0x0102
    assert code[-8:] == bytes.fromhex("07 00 00 00 02 01 10 " + op_id)


def test_highest_word_address_fits():
    code = Abi.compile(JR_PADDING * 21844 + ".t\nblti %WA, 4294967295, .t")
    assert Abi.jump_symbol[".t"] == 65535
    assert code[-8:] == bytes.fromhex("FF FF FF FF FF FF F0 22")


def test_word_address_beyond_the_halfword():
    program = JR_PADDING * 21844 + "nop\n.t\ncsei 1, .t\njali .t"
    with pytest.raises(AsmSyntaxError) as info:
        Abi.compile(program)
    assert info.value.args == ("in line 21850: jali .t addr 65536 is out of range 0..65535",)
    # csei carries its address in a 32-bit field and takes it.
    obj = Abi.parse("csei 1, .t", 21849)
    assert bytes(obj) == bytes.fromhex("00 00 01 00 01 00 00 28")


@pytest.mark.parametrize("line", ["jr %A0", "j $0", "jj %A0, %A1", "jji $0"])
def test_instruction_after_a_three_word_form_is_three_words_on(line):
    Abi.compile(line + "\n.after\nnop")
    assert Abi.jump_symbol[".after"] == 6
    assert Abi.jump_symbol["$4"] == 6
