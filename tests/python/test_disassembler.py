"""orrery.compiler.disassemble: machine code back to program text."""

import struct

import pytest
from hypothesis import given, settings, strategies as st

from golden import load_instructions

from orrery.compiler import disassemble
from orrery.compiler import assembler
from orrery.compiler.assembler import Abi

INSTRUCTIONS = load_instructions()

HEADER_WORDS = (0x8009000100000000, 0x800A000200000000, 0x800B000400000000)
HEADER_LINE = "# header: caps 1 %PCD; caps 2 %PDL; caps 4 %PAL"


def code_of(*words):
    return struct.pack("<%dQ" % len(words), *words)


def program(*hex_words):
    """The header, then words written byte 0 first, as in the encoding tables."""
    return code_of(*HEADER_WORDS) + b"".join(bytes.fromhex(h) for h in hex_words)


def body_lines(result):
    assert result.lines[0].text == HEADER_LINE
    return [line.text for line in result.lines[1:]]


# Words of every family and the line each reads back as; where mnemonics
# share an encoding, the one written is the first defined (cap, lop, capi).
FAMILY_CASES = [
    (["00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 FF",
      "00 00 00 00 00 00 00 48", "FF FF FF FF 00 00 00 49"], ["nop", "stop", "frst", "drst"]),
    (["00 00 00 00 09 00 70 02", "FF FF FF FF 03 00 00 01", "00 00 00 00 00 00 50 03"],
     ["mov %PCD, %A7", "movi %A3, -1", "dbg %A5"]),
    (["00 00 00 00 03 55 45 09", "00 00 00 00 0F A5 E8 10", "00 00 00 00 07 00 01 14",
      "FF FF FF FF 00 AA 00 08", "FF 00 00 00 02 AA 20 0F", "00 00 00 00 05 AA 0F 0E"],
     ["sub %A3, %A4, %A5", "xor %WA, %WP, %S0", "sltu %A7, %A0, %A1",
      "addi %A0, %A0, -1", "andi %A2, %A2, 255", "not %A5, %WA"]),
    (["FC FF FF FF 01 00 00 06", "00 00 00 00 FF 00 20 05", "FF FF FF FF 03 00 00 04",
      "00 00 00 00 04 00 00 3B", "09 80 00 00 00 00 00 3A", "00 00 00 00 05 00 00 36",
      "00 00 00 00 00 00 60 37"],
     ["lw %A1, &-4", "sw %A2, &255", "swi -1, &3", "elw %A4", "eclr !E0|!E3|!E15",
      "nlw %A5", "nsw %A6"]),
    (["00 00 00 00 03 00 00 21", "00 00 00 00 03 00 12 25", "00 00 00 00 04 00 20 26",
      "00 00 00 00 30 00 30 2A", "00 00 00 00 06 00 00 35"],
     ["jal %A3", "beq %A1, %A2, %A3", "jeq %A2, %A4", "jsw %A3", "jmov %A6"]),
    (["00 00 00 00 03 00 00 21", "00" * 8, "00" * 8, "00 00 00 00 04 00 20 26", "00" * 8, "00" * 8],
     ["jr %A3", "jj %A2, %A4"]),
    (["00 00 00 00 02 00 01 34", "00 00 00 00 00 00 00 30", "01 00 00 00 00 00 00 31",
      "E8 03 00 00 00 00 00 31", "FF FF FF FF 00 00 00 31", "00 00 00 00 00 00 00 32",
      "00 00 00 00 00 00 00 39"],
     ["lop %A1, %A2", "wtg", "wit", "witi 1000", "witi -1", "wnt", "wjr"]),
    (["00 00 00 00 FF FF 05 80"], ["caps 65535, %A5"]),
    (["FF FF FF FF 00 00 02 83", "FE FF FF FF 00 00 00 C0",
      "E8 03 00 00 00 00 01 84", "18 FC FF FF 00 00 00 C0"],
     ["pth 2, -2", "prot 1, 1000, -1000"]),
    (["40 42 0F 00 03 00 00 42", "00 40 00 00 02 00 00 C0"], ["fmai 196610, 1000000, 16384"]),
    (["40 42 0F 00 34 12 01 46", "5A 00 64 00 03 00 20 C0"],
     ["plyic 1, 4660, 100, 8192, 3, 1000000, 90"]),
    (["00 10 00 00 19 80 01 4A", "0A 00 00 00 03 00 02 F0",
      "00 10 00 00 01 40 01 4A", "00 00 00 00 03 00 02 F0"],
     ["plyiddr 4096, 3, 258, 10, 2, 1, 1, 2", "lodiddr 4096, 3, 258, 1"]),
    (["00 00 00 00 00 00 03 92", "64 00 C8 00 2C 01 05 B1", "FF 07 20 00 00 34 12 B5"],
     ["cap 3, 2", "capi 5, 300, 200, 100, 1", "capi 18, 13312, 32, 2047, 5"]),
]


@pytest.mark.parametrize("words, lines", FAMILY_CASES)
def test_family_words_read_back(words, lines):
    code = program(*words)
    result = disassemble(code)
    assert body_lines(result) == lines
    assert result.warnings == ()
    assert Abi.compile(result.text) == code


def test_lines_carry_addresses_and_words():
    result = disassemble(program("00 00 00 00 00 00 00 FF", "40 42 0F 00 03 00 00 40", "00 40 00 00 02 00 00 C0"))
    assert result.lines[0].words == HEADER_WORDS and result.lines[0].address == 0
    assert [(line.address, line.words) for line in result.lines[1:]] == [
        (3, (0xFF00000000000000,)), (4, (0x40000003000F4240, 0xC000000200004000))]
    assert result.text == "\n".join(line.text for line in result.lines) + "\n"


@pytest.mark.parametrize("source, expected", [
    # a label before the instruction a target addresses, defined after its use too
    ("jali .x\nnop\n.x\nstop", ["jali .L5", "nop", ".L5", "stop"]),
    ("blti %A1, 7, .x\n.x\nlopiq 100, .x\ncsei 10, .x",
     ["blti %A1, 7, .L4", ".L4", "lopiq 100, .L4", "csei 10, .L4"]),
    # a target at the end of the program
    ("jeqi 10, .end\nnop\n.end", ["jeqi 10, .L5", "nop", ".L5"]),
    # into the second word of pth (address 5): only "$2" (stored 2, plus 3) reaches it
    ("jali $2\npth 1, 2", ["jali $2", "pth 1, 2"]),
    # into the second word of prot at 7..8: "$5" is the nop at address 5
    ("jali $5\nnop\nnop\nnop\nprot 1, 2, 3", ["jali $5", "nop", "nop", "nop", "prot 1, 2, 3"]),
    # beyond the end: "$3" is the jali itself; "$4" is written by a closing section line
    ("jali $3", ["jali $3"]),
    ("jali $4\n.end", ["jali $4", ".L4"]),
    # into the zero words of a three-word jump: written as its base and two nops
    ("j $1", ["jali .L4", ".L4", "nop", "nop"]),
    ("jji .x\n.x\nj .x", ["j .L6", ".L6", "j .L6"]),
])
def test_jump_targets(source, expected):
    code = Abi.compile(source)
    result = disassemble(code)
    assert body_lines(result) == expected
    assert result.warnings == ()
    assert Abi.compile(result.text) == code


def _free_operation_code():
    """The lowest code that no family names, so that no new instruction takes it from these tests."""
    taken = {code for _, _, first, span in assembler._operation_codes() for code in range(first, first + span)}
    return min(set(range(256)) - taken - {0xC0, 0xF0})


FREE = _free_operation_code()
FREE_WORD = "00 00 00 00 00 00 00 %02X" % FREE
FREE_LINE = "# 0x%02X00000000000000: unknown operation number 0x%02X" % (FREE, FREE)


@pytest.mark.parametrize("words, reason", [
    ([FREE_WORD], "unknown operation number 0x%02X" % FREE),
    (["00 00 00 00 01 01 20 02"], "no instruction with operation number 0x02 encodes these bits"),
    (["00 00 00 00 20 00 20 02"], "no instruction with operation number 0x02 encodes these bits"),
    (["00 00 00 00 00 00 00 3A"], "no instruction with operation number 0x3a encodes these bits"),
    (["00 00 00 00 00 00 04 33"], "no instruction with operation number 0x33 encodes these bits"),
    (["00 00 00 00 00 00 00 20"], 'jump target 0 is reached by no label or "$" position'),
    (["00 00 00 00 00 01 00 20"], 'jump target 256 is reached by no label or "$" position'),
])
def test_what_no_line_expresses_becomes_a_comment(words, reason):
    result = disassemble(program(*words))
    raw = "0x" + bytes.fromhex(words[0])[::-1].hex()
    assert body_lines(result) == ["# %s: %s" % (raw, reason)]
    assert result.warnings == ("word 3 (%s): %s" % (raw, reason),)
    Abi.compile(result.text)


@pytest.mark.parametrize("words, lines", [
    # pth without its second word
    (["00 00 00 00 00 00 02 83", "00 00 00 00 00 00 00 FF"],
     ["# 0x8302000000000000: no instruction with operation number 0x83 encodes these bits", "stop"]),
    # lodiddr's load bit with a delay, which only plyiddr can carry: each word on its own
    (["00 10 00 00 01 40 01 4A", "0A 00 00 00 03 00 02 F0"],
     ["# 0x4a01400100001000: no instruction with operation number 0x4a encodes these bits",
      "# 0xf00200030000000a: unknown operation number 0xf0"]),
])
def test_two_word_forms_that_do_not_decode(words, lines):
    result = disassemble(program(*words))
    assert body_lines(result) == lines
    assert len(result.warnings) == sum(line.startswith("#") for line in lines)


def test_targets_into_dropped_words_drop_their_jumps_too():
    # jali -> 4, which is an unknown word; the jump itself cannot be written either
    result = disassemble(program("00 00 00 00 04 00 00 20", FREE_WORD, "00" * 8))
    assert body_lines(result) == [
        '# 0x2000000400000000: jump target 4 is reached by no label or "$" position', FREE_LINE, "nop"]
    assert len(result.warnings) == 2


def test_dollar_positions_follow_the_text_after_a_dropped_word():
    # jali -> 7, inside pth at 6..7; the unknown word at 4 is dropped, so in the
    # text pth sits at 5 and the target is its second word, 6: "$3" (stored 3, plus 3)
    code = program("00 00 00 00 07 00 00 20", FREE_WORD, "00" * 8,
                   "00 00 00 00 00 00 01 83", "02 00 00 00 00 00 00 C0")
    result = disassemble(code)
    assert body_lines(result)[0] == "jali $3"
    assembled = Abi.compile(result.text)
    assert assembled == code[:28] + bytes.fromhex("06 00") + code[30:32] + code[40:64]


def test_header_and_partial_word():
    assert disassemble(code_of(*HEADER_WORDS)).lines[0].text == HEADER_LINE
    assert disassemble(code_of(*HEADER_WORDS)).warnings == ()

    headless = disassemble(code_of(HEADER_WORDS[0], 0xFF00000000000000))
    assert [line.text for line in headless.lines] == ["caps 1, %PCD", "stop"]
    assert headless.warnings == ("word 0: the input does not begin with the header words; "
                                 "assembling the text puts them in front",)

    partial = disassemble(code_of(*HEADER_WORDS) + b"\x01\x02\x03")
    assert partial.lines[-1].text == "# trailing partial word of 3 bytes: 01 02 03"
    assert partial.lines[-1].address == 3
    assert partial.warnings == ("word 3: trailing partial word of 3 bytes: 01 02 03",)
    assert disassemble(b"").warnings == headless.warnings


REG = st.sampled_from(["%A0", "%A1", "%A7", "%S0", "%PCD", "%PDL", "%PAL", "%WS", "%WL", "%WP", "%WA"])
I32 = st.integers(-2**31, 2**31 - 1)
U32 = st.integers(0, 2**32 - 1)
U16 = st.integers(0, 2**16 - 1)
U8 = st.integers(0, 255)
ANY = st.integers(-2**40, 2**40)  # fields that mask their operand
EVENT = st.lists(st.sampled_from(["!E0", "!E3", "!E9", "!E15", "!DRED", "!PLED", "!EVTG"]),
                 min_size=1, max_size=3).map("|".join)
TARGET = "target"


def cache(values):
    return values.map(lambda v: "&%d" % v)


def drawn(kind, limits):
    """What to draw for an operand of this kind whose field leaves it `limits`."""
    if kind == "register":
        return REG
    if kind == "event expression":
        return EVENT
    if kind == "jump target":
        return TARGET
    if limits.startswith("masked"):
        values = ANY
    else:
        low, high = map(int, limits.split()[0].split(".."))
        if "alone;" in limits:  # shares its field: each operand keeps to its own half
            high = min(high, 0xFFFF)
        values = st.integers(low, high)
    return cache(values) if kind == "cache address" else values


# For every key, one strategy per named operand, from the table's facts.
_FACTS = {name: operands for name, _, operands, *_ in assembler._instruction_facts()}
OPERANDS = {row.key: [drawn(kind, limits) for _, kind, _, limits, *_ in _FACTS[row.name]]
            for row in INSTRUCTIONS if row.words and not row.refused}


# Every instruction that assembles to words, each drawn with its named operands.
ROUND_TRIPPED = [row for row in INSTRUCTIONS if row.words and not row.refused]


@st.composite
def valid_programs(draw):
    count = draw(st.integers(1, 12))
    mnemonics = draw(st.lists(st.sampled_from([row.key for row in ROUND_TRIPPED]),
                              min_size=count, max_size=count))
    # Labels go before instructions or at the end; "$n" names positions 0..2+count.
    labels = sorted(draw(st.sets(st.integers(0, count), min_size=1, max_size=4)))
    targets = st.one_of(st.sampled_from([".t%d" % i for i in labels]),
                        st.integers(0, 2 + count).map(lambda n: "$%d" % n))
    lines = []
    for index, mnemonic in enumerate(mnemonics):
        if index in labels:
            lines.append(".t%d" % index)
        texts = [draw(targets) if kind == TARGET else str(draw(kind)) for kind in OPERANDS[mnemonic]]
        lines.append(" ".join([mnemonic, ", ".join(texts)]).strip())
    if count in labels:
        lines.append(".t%d" % count)
    return "\n".join(lines)


@settings(max_examples=400, deadline=None)
@given(valid_programs())
def test_compile_disassemble_compile(source):
    code = Abi.compile(source)
    result = disassemble(code)
    assert result.warnings == ()
    assert Abi.compile(result.text) == code


KNOWN_OPERATIONS = [0x00, 0x01, 0x02, 0x09, 0x0E, 0x20, 0x22, 0x26, 0x28, 0x31, 0x33, 0x3A,
                    0x45, 0x4A, 0x80, 0x83, 0x92, 0xB3, 0xC0, 0xF0, 0xFF]
WORDS = st.one_of(
    st.integers(0, 2**64 - 1),
    st.tuples(st.sampled_from(KNOWN_OPERATIONS), st.integers(0, 2**24 - 1), st.sampled_from([0, 3, 2**16]))
    .map(lambda t: (t[0] << 56) | (t[1] << 32) | t[2]),
    st.just(0))


@settings(max_examples=400, deadline=None)
@given(st.lists(WORDS, max_size=24), st.booleans(), st.binary(max_size=7))
def test_any_word_stream(words, with_header, tail):
    code = code_of(*((HEADER_WORDS if with_header else ()) + tuple(words))) + tail
    result = disassemble(code)
    # Every whole word is shown once, in order; every comment but the header's is a warning.
    shown = [w for line in result.lines for w in line.words]
    assert shown == list(struct.unpack("<%dQ" % (len(code) // 8), code[:len(code) - len(tail)]))
    comments = [line for line in result.lines[1 if with_header else 0:] if line.text.startswith("#")]
    assert len(result.warnings) == len(comments) + (not with_header)
    assembled = Abi.compile(result.text)
    if not result.warnings:
        assert assembled == code
