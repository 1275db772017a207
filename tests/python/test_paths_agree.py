"""The native compile path and the object path give the same result.

Programs are generated from valid and faulty lines of every kind; each is
compiled twice, natively and with the object path forced, and the bytes (or
the exception type and message) and the label table must be identical.
"""
import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from golden import load_instructions
from sequencer_programs import check_broad, make_program

from orrery.compiler import assembler
from orrery.compiler.assembler import Abi, NopAbi

INSTRUCTIONS = load_instructions()

R, I, E, C, T = "reg", "imm", "event", "cache", "target"
# Keys that name no operand but are given one: sectionflag reads it as its
# label, the others ignore it.
GIVEN_ONE = {"commentflag", "sectionflag", "ply"}
# The kind of text drawn for each named operand of every key: as the table
# reads it, and an immediate for an operand it never reads.
OPERANDS = {row.key: [I] if row.key in GIVEN_ONE and not row.kinds else
            [I if kind == "none" else kind for kind in row.kinds] for row in INSTRUCTIONS}
LABELS = [".a", ".B", ".loop", ".x_1"]


class PathsAgreeHost(NopAbi):
    """A host-derived class, so programs mix native lines and host objects."""

    mnemonic = "pathsagreehost"

    def _init(self, value, *rest, **kw):
        self.value = value

    def _raw(self):
        # What host code sees of the label table while the program is encoded.
        SEEN.append(list(Abi.jump_symbol.items()))
        return [self.get_real_value(self.value), 0, 0, 0, 0x7E]


SEEN = []


class PathsAgreeNested(NopAbi):
    """Compiles another program while its own is being encoded."""

    mnemonic = "pathsagreenested"

    def _init(self, *rest, **kw):
        pass

    def _raw(self):
        code = Abi.compile(NESTED[0])
        SEEN.append((len(code), code[-64:], list(Abi.jump_symbol.items())[-5:]))
        return [len(code), 0, 0, 0, 0x7E]


NESTED = [""]


registers = st.sampled_from(["%A0", "%A7", "%S0", "%PCD", "%WA", "%a1", "%A8", "%X", "A1", "%Wa", ""])
numbers = st.one_of(
    st.integers(-2**33, 2**33),
    st.sampled_from([0, 255, 256, 65535, 65536, 2**31 - 1, 2**31, -2**31, -2**31 - 1, 2**32 - 1, 2**32,
                     2**64, -2**64, 2**64 + 5, 2**100, -(2**100) + 3]),
)


@st.composite
def immediates(draw):
    n = draw(numbers)
    form = draw(st.sampled_from(["dec", "plus", "hex", "HEX", "bin", "oct", "under", "event", "bad", "ws"]))
    if form == "plus":
        return "+%d" % n
    if n >= 0 and form == "hex":
        return "0x%x" % n
    if n >= 0 and form == "HEX":
        return "0x%X" % n
    if n >= 0 and form == "bin":
        return "0b{:b}".format(n)
    if n >= 0 and form == "oct":
        return "0o%o" % n
    if form == "under":
        return "{:_}".format(n)
    if form == "event":
        return draw(st.sampled_from(["!E0", "!E15|!E3", "!DRED|!E1", "!E16", "!e0", "!E0||!E1"]))
    if form == "bad":
        return draw(st.sampled_from(["0X1F", "-0x10", "0x", "0b2", "1.5", "1__0", "_1", "1_", "0o8", "abc", "!"]))
    if form == "ws":
        return "%d\t" % n
    return str(n)


@st.composite
def operand(draw, kind):
    if kind == R:
        return draw(registers)
    if kind == I:
        return draw(immediates())
    if kind == E:
        return draw(st.sampled_from(["!E0", "!E0|!E3", "!EVTG", "E0", "!BAD", "!E0|", "!E15"]))
    if kind == C:
        return draw(st.one_of(immediates().map(lambda s: "&" + s), st.sampled_from(["&", "10", "&!E0", "&0x10"])))
    return draw(st.sampled_from(LABELS + ["$0", "$2", "$3", "$5", "$40", "$03", "$-1", "loop", ".nowhere", "$1x"]))


@st.composite
def lines(draw):
    kind = draw(st.sampled_from(["instruction"] * 12 + ["label", "comment", "empty", "unknown", "host", "odd"]))
    if kind == "label":
        return draw(st.sampled_from(LABELS)) + draw(st.sampled_from(["", " nop"]))
    if kind == "comment":
        return draw(st.sampled_from(["# note", "#", "   # x, y"]))
    if kind == "empty":
        return draw(st.sampled_from(["", "  ", ", ,"]))
    if kind == "unknown":
        return draw(st.sampled_from(["foo %A0", "\tnop", "nop\t%A0", "Nopp"]))
    if kind == "host":
        return "pathsagreehost " + draw(immediates())
    if kind == "odd":
        return draw(st.sampled_from(["movi %A0, ٣", "mov %ſ0, %A1", "# grüße", ".Étiquette", "sectionflag",
                                     "sectionflag $4", "sectionflag LBL", "commentflag x"]))
    mnemonic = draw(st.sampled_from([row.key for row in INSTRUCTIONS]))
    kinds = OPERANDS[mnemonic]
    count = draw(st.sampled_from([len(kinds)] * 6 + [max(len(kinds) - 1, 0), len(kinds) + 1]))
    texts = [draw(operand(kinds[i] if i < len(kinds) else I)) for i in range(count)]
    texts = [t if t else "0" for t in texts]
    spelled = draw(st.sampled_from([mnemonic, mnemonic.upper()]))
    separator = draw(st.sampled_from([", ", ",", " ", " , "]))
    return spelled + (" " if texts else "") + separator.join(texts)


def outcome():
    SEEN.clear()
    try:
        result = ("bytes", Abi.compile(PROGRAM[0]))
    except Exception as error:  # the type, message and site are what must agree
        result = (type(error).__name__, str(error), getattr(error, "_fault_site", None))
    return result, list(Abi.jump_symbol.items()), list(SEEN)


PROGRAM = [""]


def compile_both(program):
    PROGRAM[0] = program
    native = outcome()
    assembler._set_test_switches(True)
    try:
        reference = outcome()
    finally:
        assembler._set_test_switches(False)
    return native, reference


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(lines(), max_size=25), st.sampled_from(["\n", "\r\n"]), st.booleans())
def test_native_and_object_paths_agree(body, newline, trailing_newline):
    program = newline.join(body) + (newline if trailing_newline else "")
    native, reference = compile_both(program)
    assert native == reference


@settings(max_examples=150, deadline=None)
@given(st.lists(lines().filter(lambda s: not s.startswith("pathsagreehost")), min_size=1, max_size=15))
def test_paths_agree_without_host_lines(body):
    native, reference = compile_both("\n".join(body))
    assert native == reference


@pytest.mark.parametrize("program", [
    "jali .end\nmovi %%A0, %d\n.end" % 2**70,
    "pth 0, %d\nnop" % -(2**90),
    "movi %A0, 1" + "0" * 5000,
    "movi %A0, 0x" + "0" * 5000 + "7",
    "plyi 1, 2, %d, 3, 4, 5, %d" % (2**100, -(2**116)),
    # A target resolved after a host line, against keys written after it.
    "JALI $5\nlopd A1, %a1\npathsagreehost 1\nJALI $5",
    # lodiddr binds plyiddr's slots from operands in another order: the
    # operand at fault is the one its own binding stored.
    "lodiddr 0x1000, 3, 1, t",
    "lodiddr 1, %d, 1, 2" % 2**40,
    # Jumps filled once the labels are known, found again in a text with
    # "\r\n" endings and with carriage returns inside lines.
    "beqi %A1, 3, .end\r\nj\rali .end\r\njali $0\r\nmov %A0,\r%A1\r\n.end\r\nbeqi %A1, 3, $2",
    # Targets known when their line is read, whose keys take other values later.
    ".a\njali .a\nnop\n.A\njali .a",
    "nop\nnop\njali $1\nbeqi %A0, 1, $0\nsectionflag $1\nnop\nsectionflag $0\nstop",
])
def test_paths_agree_on_chosen_programs(program):
    native, reference = compile_both(program)
    assert native == reference


# Literals around the lengths and magnitudes the native reader takes itself,
# and the underscores and prefixes it must refuse as the host does.
@pytest.mark.parametrize("text", [
    "9" * 15, "9" * 16, "9" * 17, "-" + "9" * 15, "+" + "0" * 15, "0x" + "f" * 14, "0x" + "F" * 15,
    "0x_" + "1" * 13, "0b" + "1" * 14, "0b" + "1" * 40, "0o" + "7" * 14, str(2**40 - 1), str(2**40),
    str(-(2**40) + 1), str(-(2**40)), "0x10000000000", "1_0_0", "0_1", "00",
    "0x_", "0b_1", "0o__7", "0x1_", "-", "+", "0x", "0xg", "0bf", "0o9", "1a"])
def test_paths_agree_on_literals(text):
    native, reference = compile_both("movi %%A0, %s\nlw %%A1, &%s" % (text, text))
    assert native == reference


LONG = make_program(600).splitlines()
NESTED[0] = "\n".join(LONG[:300])


def _with(at, line):
    return "\n".join(LONG[:at] + [line] + LONG[at:])


def test_the_broad_mix_draws_every_class_that_assembles():
    assert check_broad(Abi.abi_map) == []


@pytest.mark.parametrize("program", [
    "\n".join(LONG),
    _with(400, "pathsagreehost 7"),               # a host object late in the program
    _with(3, "pathsagreehost 7"),                 # ... early
    _with(450, "mov %A1, %A9"),                   # a failure while encoding
    _with(450, "zzz %A1"),                        # a failure while parsing
    _with(500, "jali .nowhere"),                  # a target that is never written
    _with(200, ".l3"),                            # a label written twice
    _with(300, "movi %%A1, %d" % 2**70),          # a line for the exact integers
    _with(250, "# grüße"),                        # text beyond ASCII
    _with(400, "pathsagreenested"),               # a program compiled while this one is
], ids=["plain", "host-late", "host-early", "encode-failure", "parse-failure", "missing-target",
        "label-again", "exact", "non-ascii", "nested"])
def test_paths_agree_on_long_programs(program):
    native, reference = compile_both(program)
    assert native == reference


def test_forcing_the_object_path_takes_effect():
    """Else every comparison above would compare the native path with itself."""
    import tracemalloc

    program = "\n".join(["nop"] * 400)

    def peak(force):
        assembler._set_test_switches(force)
        try:
            tracemalloc.start()
            Abi.compile(program)
            return tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
            assembler._set_test_switches(False)

    # Forced, every line becomes an instruction object, all alive until
    # the program is encoded.
    assert peak(True) > peak(False) + 400 * 48
