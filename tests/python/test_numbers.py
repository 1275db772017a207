"""Immediates: every notation, unreadable texts, and values far beyond 64 bits."""

import pytest


from orrery.compiler.assembler import Abi, AsmSyntaxError, NopAbi


@pytest.fixture
def probe():
    return NopAbi("opnd", line_num=4)


def reading_failure(probe, text):
    with pytest.raises(AsmSyntaxError) as info:
        probe.get_real_value(text)
    return info.value.args


@pytest.mark.parametrize("text, value", [
    ("10", 10), ("-10", -10), ("+10", 10), ("0", 0), ("-0", 0), ("007", 7), ("0x1F", 31),
    ("0x1f", 31), ("0xaBc", 0xABC), ("0b101", 5), ("0o17", 15), ("1_000", 1000),
    ("0xFF_FF", 65535), ("0x_FF", 255), ("0b_1", 1), ("0o_7", 7), ("1_2_3", 123),
    ("5\t", 5), ("\t5", 5), ("0x1F\n", 31), ("\x0b-3\x0c", -3), ("!E3", 8), ("!E0|!E1", 3),
    ("!E0 | !E15", 0x8001), ("0x100000000", 1 << 32), ("-2147483649", -2147483649),
    ("0x" + "F" * 40, (1 << 160) - 1), ("-" + "9" * 60, -(10 ** 60 - 1)),
])
def test_immediate_values(probe, text, value):
    assert probe.get_real_value(text) == value


@pytest.mark.parametrize("text", [
    "0X1F", "0B1", "0O7", "-0x10", "+0x10", "0x-1", "0x", "0b", "0o", "0b2", "0b102", "0o8",
    "0xG", "1.5", "1e3", "1__0", "1_", "_1", "0x__F", "0x_", "0b1_", "+-1", "--1", "- 1", "",
    " ", "\t", "abc", "%A1", "&1", "$0", ".loop", "0x1F h", "1,0", "1 000"])
def test_unreadable_immediates(probe, text):
    assert reading_failure(probe, text) == (
        "in line 4: nop opnd \nreg " + text + " con`t be format",)


def test_event_immediate_fails_with_the_event_message(probe):
    with pytest.raises(AsmSyntaxError) as info:
        probe.get_real_value("!X1")
    assert info.value.args == ("in line 4: nop opnd \nevent !X1 con`t be found",)


def test_whitespace_left_in_an_operand_text_is_ignored(assemble):
    # Tabs are not separators, so they stay in the token and the reader skips them.
    assert assemble("movi %A0, 5\t") == bytes.fromhex("05 00 00 00 00 00 00 01")
    assert assemble("lw %A1, &0x10\t") == bytes.fromhex("10 00 00 00 01 00 00 06")


# Fields that mask their value need its exact low bits, however large it is.
@pytest.mark.parametrize("line, code", [
    ("pth 0, %d" % (1 << 64), "00 00 00 00 00 00 00 83 00 00 00 00 00 00 00 C0"),
    ("pth 0, %d" % ((1 << 64) + 5), "00 00 00 00 00 00 00 83 05 00 00 00 00 00 00 C0"),
    ("pth 1, %d" % ((1 << 200) + 0x123456789),
     "01 00 00 00 00 00 01 83 89 67 45 23 00 00 00 C0"),
    ("pth 1, %d" % (-(1 << 200) + 7), "00 00 00 00 00 00 01 83 07 00 00 00 00 00 00 C0"),
    ("pth 1, %d" % (-(1 << 64) - 1), "FF FF FF FF 00 00 01 83 FF FF FF FF 00 00 00 C0"),
    ("pth 1, %d" % -(1 << 300), "00 00 00 00 00 00 01 83 00 00 00 00 00 00 00 C0"),
    ("fmsi %d, 0, 0" % ((1 << 70) + 0x30002),
     "00 00 00 00 03 00 00 40 00 00 00 00 02 00 00 C0"),
    ("fmsi %d, 0, 0" % -(1 << 90), "00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 C0"),
    ("capi16 %d, 0, 0, %d, %d" % ((1 << 100) + 0x1234, -(1 << 100) - 1, (1 << 300) + 5),
     "FF 03 00 00 00 34 12 B5"),
    ("capi16 0, %d, %d, 0, 0" % (-(1 << 129), (1 << 129) + 1), "00 04 00 00 00 00 00 B0"),
    ("cap 3, %d" % ((1 << 100) + 2), "00 00 00 00 00 00 03 92"),
    ("capi 0, 0, 0, 0, %d" % -(1 << 127), "00 00 00 00 00 00 00 B0"),
    ("plyiddr 0, 0, %d, 0, %d, %d, %d, %d"
     % ((1 << 90) + 0x0102, (1 << 90) + 2, -(1 << 90) + 1, (1 << 90) + 1, (1 << 90) + 2),
     "00 00 00 00 19 80 01 4A 00 00 00 00 00 00 02 F0"),
    ("plyi 0, 0, -1, 0, 0, 0, 65536", "00 00 00 00 00 00 00 45 00 00 00 00 00 00 00 C0"),
    ("plyi 0, 0, %d, 0, 0, 0, %d" % (-(1 << 80), 1 << 96),
     "00 00 00 00 00 00 00 45 00 00 00 00 00 00 00 C0"),
    ("movi %%A0, %d" % ((1 << 31) - 1), "FF FF FF 7F 00 00 00 01"),
])
def test_masked_fields_keep_exact_low_bits(line, code, assemble):
    assert assemble(line).hex(" ").upper() == code


_I = "-2147483648..2147483647"
_U = "0..4294967295"
_H = "0..65535"
_B = "0..255"


# Fields that take a value unmasked must refuse a huge one, never truncate
# it, and name the operand with its exact value.
@pytest.mark.parametrize("line, operand, value, limits", [
    ("movi %%A0, %d" % (1 << 64), "src", 1 << 64, _I),
    ("movi %%A0, %d" % -(1 << 64), "src", -(1 << 64), _I),
    ("movi %%A0, %d" % ((1 << 64) + 1), "src", (1 << 64) + 1, _I),
    ("movi %%A0, 0x1%s" % ("0" * 31), "src", 1 << 124, _I),
    ("caps %d %%A0" % (1 << 100), "mode", 1 << 100, _H),
    ("caps %d %%A0" % ((1 << 128) + 1), "mode", (1 << 128) + 1, _H),
    ("blti %%A1, %d, $0" % (1 << 64), "imm", 1 << 64, _U),
    ("jeqi %d, $0" % ((1 << 96) + 7), "value", (1 << 96) + 7, _U),
    ("lw %%A1, &%d" % (1 << 65), "offset", 1 << 65, _I),
    ("sw %%A1, &%d" % ((1 << 200) + 1), "offset", (1 << 200) + 1, _B),
    ("cap %d, 0" % (1 << 64), "chnl", 1 << 64, _B),
    ("plyi 0, %d, 0, 0, 0, 0, 0" % (1 << 100), "addr", 1 << 100, "0..65535"),
    ("plyi 0, 0, %d, 0, 0, 0, 0" % (1 << 48), "length", 1 << 48, "0..65535"),
    ("plyiddr %d, 0, 0, 0, 0, 0, 0, 0" % -(1 << 64), "addr", -(1 << 64), _U),
    ("prot 0, 0, %d" % (1 << 127), "rot_q", 1 << 127, _I),
])
def test_unmasked_fields_refuse_huge_values(line, operand, value, limits):
    with pytest.raises(AsmSyntaxError) as info:
        Abi.compile(line)
    operands = ", ".join(line.replace(",", " ").split()[1:])
    mnemonic = line.split()[0]
    expected = "in line 3: %s %s %s %d is out of range %s" % (mnemonic, operands, operand, value, limits)
    assert info.value.args == (expected,)
    with pytest.raises(AsmSyntaxError) as info:
        bytes(Abi.parse(line, 3))
    assert info.value.args == (expected,)


def python_reads(text):
    """The host's own verdict on a decimal literal (it may cap the digit count)."""
    try:
        return int(text)
    except ValueError:
        return None


def threshold_words(value):
    return (((value >> 32) & 0xFFFFFFFF).to_bytes(4, "little") + b"\x00\x00\x00\x83"
            + (value & 0xFFFFFFFF).to_bytes(4, "little") + b"\x00\x00\x00\xC0")


@pytest.mark.parametrize("digits", [
    "F" * 10000,
    "1" + "0" * 9983 + "0123456789ABCDEF",
    "0" * 9999 + "7",
])
def test_ten_thousand_hex_digits_are_read_exactly(digits, assemble):
    assert assemble("pth 0, 0x" + digits) == threshold_words(int(digits, 16))


@pytest.mark.parametrize("text", ["9" * 10000, "-" + "12345" * 2000, "0" * 9999 + "5"])
def test_ten_thousand_decimal_digits_behave_like_the_host(text):
    value = python_reads(text)
    if value is None:
        with pytest.raises(AsmSyntaxError) as info:
            Abi.compile("pth 0, " + text)
        assert info.value.args == (
            "in line 3: pth 0, %s \nreg %s con`t be format" % (text, text),)
    else:
        assert Abi.compile("pth 0, " + text)[24:] == threshold_words(value)
