"""Any text gives machine code or the stated exception: odd characters, large inputs."""

import types

import pytest

from orrery.compiler.assembler import Abi, AsmSyntaxError, NopAbi

NOP = bytes(8)

ODD_CHARACTERS = (
    [chr(c) for c in range(33)]
    + ["\x7f", "\x85", "\xa0", "\u2028", "\u2029", "\ufeff", "\ud800", "\udfff", "\uffff",
       "\U0010ffff", "#", ".", "$", "%", "!", "&", "|", "\\"])


def compile_error(program):
    with pytest.raises(AsmSyntaxError) as info:
        Abi.compile(program)
    assert len(info.value.args) == 1
    return info.value.args[0]


@pytest.mark.parametrize("character", ODD_CHARACTERS, ids=lambda ch: "U+%04X" % ord(ch))
def test_odd_character_next_to_a_mnemonic(character, assemble):
    # Only blank, comma and the line breaks end the token.
    assert assemble("nop " + character) == NOP
    line = "nop" + character
    if character in " ,\n\r":
        assert assemble(line) == NOP
    else:
        assert compile_error(line) == "in line 3: %s \n%s con`t be found" % (line, line)


@pytest.mark.parametrize("program, message", [
    ("nop\x00x", "in line 3: nop\x00x \nnop\x00x con`t be found"),
    ("\x00", "in line 3: \x00 \n\x00 con`t be found"),
    ("NÖP %A0", "in line 3: NÖP %A0 \nNÖP con`t be found"),
    ("\ud800 x", "in line 3: \ud800 x \n\ud800 con`t be found"),
    ("mov %A0, \udc80", "in line 3: mov %A0, \udc80 \nreg \udc80 con`t be found"),
    ("mov %A0, %ä1", "in line 3: mov %A0, %ä1 \nreg %Ä1 con`t be found"),
    ("add %A0, %A1, %A2\x00", "in line 3: add %A0, %A1, %A2\x00 \nreg %A2\x00 con`t be found"),
    ("mov %A0, %WS\x00", "in line 3: mov %A0, %WS\x00 \nreg %WS\x00 con`t be found"),
    ("movi %A0, 1\x00", "in line 3: movi %A0, 1\x00 \nreg 1\x00 con`t be format"),
    ("eclr !E0|!E1\x00", "in line 3: eclr !E0|!E1\x00 \nevent !E1\x00 con`t be found"),
    ("lw %A0, &\ud800", "in line 3: lw %A0, &\ud800 \ncache addr \ud800 con`t be format"),
    ("jali .\ud800x", "in line 3: jali .\ud800x \nabi addr .\ud800x con`t be format"),
    ("jali .a\x00", "in line 3: jali .a\x00 \nabi addr .a\x00 con`t be format"),
])
def test_odd_characters_reach_the_messages_intact(program, message):
    assert compile_error(program) == message
    # As a line read in one window, with room after it.
    assert compile_error(program + "\n#" + " " * 70) == message


@pytest.mark.parametrize("program", [
    ".a\x00b\nnop\njali .A\x00B",
    ".\ud800\nnop\njali .\ud800",
    ".Étiquette\nnop\njali .éTIQUETTE",
])
def test_odd_characters_in_labels(program, assemble):
    assert assemble(program) == NOP + bytes.fromhex("00 00 00 00 03 00 00 20")


def test_mnemonic_lookup_lowers_non_ascii_letters(fresh_name, assemble):
    mnemonic = fresh_name("Ωmega")
    types.new_class(fresh_name("OmegaAbi"), (NopAbi,),
                    exec_body=lambda ns: ns.update(mnemonic=mnemonic))
    assert mnemonic.lower() in Abi.abi_map
    assert assemble(mnemonic.upper()) == NOP


@pytest.mark.parametrize("text, value", [
    ("٣", 3), ("-٣", -3), ("１２", 12), ("\xa05", 5), ("5\u2003", 5)])
def test_non_ascii_digits_and_spaces_are_read_or_refused(text, value):
    # Either reading is acceptable; anything but these two outcomes is not.
    line = "movi %A0, " + text
    try:
        code = Abi.compile(line)
    except AsmSyntaxError as error:
        assert error.args == ("in line 3: %s \nreg %s con`t be format" % (line, text),)
    else:
        assert code[24:] == value.to_bytes(4, "little", signed=True) + b"\x00\x00\x00\x01"


# --- large inputs ---------------------------------------------------------------------------

MEGABYTE = 1 << 20


def test_megabyte_line(assemble):
    assert assemble("nop " + "x" * MEGABYTE) == NOP
    line = "foo" + "x" * MEGABYTE
    assert compile_error(line) == "in line 3: %s \n%s con`t be found" % (line, line)
    operand = "%" * MEGABYTE
    assert compile_error("mov %A0, " + operand) == (
        "in line 3: mov %%A0, %s \nreg %s con`t be found" % (operand, operand))


def test_megabyte_literals():
    code = Abi.compile("pth 0, 0x" + "0" * MEGABYTE + "7")
    assert code[24:] == bytes.fromhex("00 00 00 00 00 00 00 83 07 00 00 00 00 00 00 C0")
    decimal = "0" * MEGABYTE + "7"
    try:
        int(decimal)
    except ValueError:
        # The host refuses this many decimal digits, and so must the reader.
        assert compile_error("witi " + decimal) == (
            "in line 3: witi %s \nreg %s con`t be format" % (decimal, decimal))
    else:
        assert Abi.compile("witi " + decimal)[24:] == bytes.fromhex("07 00 00 00 00 00 00 31")


def test_hundred_thousand_operands_and_terms(assemble):
    texts = ",".join(["1"] * 100000)
    assert assemble("nop " + texts) == NOP
    assert len(Abi.parse("nop " + texts).abi_param) == 100000
    events = "|".join(["!E0"] * 99999 + ["!E15"])
    assert assemble("eclr " + events) == bytes.fromhex("01 80 00 00 00 00 00 3A")


def test_hundred_thousand_lines(assemble):
    assert assemble("nop\n" * 100000) == NOP * 100000
    program = "".join(".l%d\nnop\n" % n for n in range(50000)) + "jali .L49999"
    assert assemble(program)[-8:] == bytes.fromhex("00 00 00 00 52 C3 00 20")  # 50002
    assert len(Abi.jump_symbol) == 3 + 50001 + 50000
    assert compile_error("nop\n" * 99999 + "foo") == "in line 100002: foo \nfoo con`t be found"
