"""Instruction classes defined by the host, and class attributes the host changes."""

import types

import pytest


import orrery.compiler.assembler as asm
from orrery.compiler.assembly import assemble as assemble_with_faults
from orrery.compiler.assembler import (
    Abi, AddAbi, AsmSyntaxError, BaseAbi, MovAbi, NopAbi)

NOP = bytes(8)


def define(name, bases, **namespace):
    return types.new_class(name, bases, exec_body=lambda ns: ns.update(namespace))


def compile_error(program):
    with pytest.raises(AsmSyntaxError) as info:
        Abi.compile(program)
    assert len(info.value.args) == 1
    return info.value.args[0]


def test_host_instruction_with_its_own_binding_and_fields(fresh_name, assemble):
    mnemonic = fresh_name("blink")

    def _init(self, reg, value, *rest, **keywords):
        self.reg = reg
        self.value = value

    def _raw(self):
        return [self.get_real_value(self.value), 0, self.get_reg_id(self.reg) << 4, 0x7E]

    cls = define(fresh_name("BlinkAbi"), (NopAbi,), mnemonic=mnemonic, bytes_fmt="IHBB",
                 _init=_init, _raw=_raw)
    assert Abi.abi_map[mnemonic] is cls
    assert assemble("%s %%A2, 0x10, extra\nnop" % mnemonic.upper()) == (
        bytes.fromhex("10 00 00 00 00 00 20 7E") + NOP)
    # The operand listing comes from the binding step's parameters, less the starred ones.
    assert compile_error(mnemonic + " %A2") == "in line 3: %s %%A2 \n%s [reg], [value]" % (
        mnemonic, mnemonic)
    assert compile_error("nop\n%s %%X2, 1" % mnemonic) == (
        "in line 4: %s %%X2, 1 \nreg %%X2 con`t be found" % mnemonic)


def test_binding_step_gets_the_operand_texts_and_the_line_number(fresh_name):
    mnemonic = fresh_name("seen")
    calls = []

    def _init(self, *texts, **keywords):
        calls.append((texts, keywords))

    define(fresh_name("SeenAbi"), (NopAbi,), mnemonic=mnemonic, _init=_init)
    Abi.parse(mnemonic + " a, B", 8)
    Abi.parse(mnemonic, 9)
    assert calls == [(("a", "B"), {"line_num": 8}), ((), {"line_num": 9})]


def test_binding_step_without_keyword_catch_all_is_never_satisfied(fresh_name):
    # Parsing always passes line_num, so a binding step that takes no keywords
    # fails like a short line, with its listing.
    mnemonic = fresh_name("strict")

    def _init(self, a):
        self.a = a

    define(fresh_name("StrictAbi"), (NopAbi,), mnemonic=mnemonic, _init=_init)
    with pytest.raises(AsmSyntaxError) as info:
        Abi.parse(mnemonic + " x", 3)
    assert str(info.value) == "in line 3: %s x \n%s [a]" % (mnemonic, mnemonic)


def test_failures_raised_by_a_binding_step(fresh_name):
    def _init(self, a, *rest, **keywords):
        raise error

    mnemonic = fresh_name("fails")
    define(fresh_name("FailsAbi"), (NopAbi,), mnemonic=mnemonic, _init=_init)

    error = TypeError("not the operand count")
    with pytest.raises(AsmSyntaxError) as info:
        Abi.parse(mnemonic + " x", 6)
    assert str(info.value) == "in line 6: %s x \n%s [a]" % (mnemonic, mnemonic)

    for error in (ValueError("kept"), RuntimeError("kept too"), AsmSyntaxError("own text")):
        with pytest.raises(type(error)) as info:
            Abi.compile(mnemonic + " x")
        assert info.value is error


def test_host_class_without_own_mnemonic(fresh_name, assemble):
    name = fresh_name("Plus")
    define(name, (AddAbi,))
    assert assemble(name.upper() + " %A0, %A1, %A2") == bytes.fromhex("00 00 00 00 00 AA 12 09")
    assert compile_error(name + " %A0") == (
        "in line 3: add %A0 \nadd [target], [src_a], [src_b]")


def test_host_class_on_the_root_takes_no_words(fresh_name, assemble):
    mnemonic = fresh_name("mark")
    define(fresh_name("MarkAbi"), (BaseAbi,), mnemonic=mnemonic)
    assert assemble(mnemonic + " x\njali $3") == bytes.fromhex("00 00 00 00 06 00 00 20")


# base class, own constants, operand texts, expected machine code
FAMILY_SUBCLASSES = [
    ("AddAbi", {"op_id": 0x77, "op_code": 0x11}, "%A0, %A1, %A2", "00 00 00 00 00 11 12 77"),
    ("AddiAbi", {"op_id": 0x66}, "%A1, %A2, 10", "0A 00 00 00 01 AA 20 66"),
    ("BltAbi", {"op_id": 0x5A}, "%A1, %A2, %A3", "00 00 00 00 03 00 12 5A"),
    ("BltiAbi", {"op_id": 0x55}, "%A1, 7, $2", "07 00 00 00 05 00 10 55"),
    ("LopiAbi", {"loop_reg": 5}, "100, $0", "64 00 00 00 03 00 50 33"),
    ("LopiqAbi", {"loop_reg": 0xF}, "100, $0", "64 00 00 00 03 00 F0 33"),
    ("FmsiAbi", {"op_id": 0x44}, "0x30002, 1000000, 0x4000",
     "40 42 0F 00 03 00 00 44 00 40 00 00 02 00 00 C0"),
    ("PlyiAbi", {"op_id": 0x47}, "1, 0x1234, 100, 0x2000, 3, 1000000, 90",
     "40 42 0F 00 34 12 01 47 5A 00 64 00 03 00 20 C0"),
    ("PlyiDDRAbi", {"op_id": 0x4B}, "0x1000, 3, 0x0102, 10, 2, 1, 1, 2",
     "00 10 00 00 19 80 01 4B 0A 00 00 00 03 00 02 F0"),
    ("JAbi", {"abi_count": 2}, "$0", "00 00 00 00 03 00 00 20 00 00 00 00 00 00 00 00"),
    ("JjAbi", {"abi_count": 4}, "%A2, %A4", "00 00 00 00 04 00 20 26" + " 00" * 24),
]


@pytest.mark.parametrize("base, constants, operands, code", FAMILY_SUBCLASSES,
                         ids=[row[0] for row in FAMILY_SUBCLASSES])
def test_family_subclass_encodes_with_its_own_constants(base, constants, operands, code,
                                                        fresh_name, assemble):
    mnemonic = fresh_name("fam")
    define(fresh_name("FamAbi"), (getattr(asm, base),), mnemonic=mnemonic, **constants)
    assert assemble("%s %s" % (mnemonic, operands)).hex(" ").upper() == code


def add_seven(key):
    """An add whose first field is 7, registered under `key`."""
    class AddSeven(AddAbi):
        mnemonic = key

        def _raw(self):
            fields = AddAbi._raw(self)
            fields[0] = 7
            return fields

    return AddSeven


def test_host_override_of_raw_on_a_built_in_family(fresh_name, assemble):
    key = fresh_name("addseven")
    add_seven(key)
    assert assemble(key + " %A0, %A1, %A2") == bytes.fromhex("07 00 00 00 00 AA 12 09")


def test_registry_entry_replaced_and_restored_between_compiles(fresh_name, assemble):
    AddSeven = add_seven(fresh_name("addseven"))
    program = "add %A0, %A1, %A2"
    native = assemble(program)
    Abi.abi_map["add"] = AddSeven
    try:
        assert assemble(program) == bytes.fromhex("07 00 00 00 00 AA 12 09")
    finally:
        Abi.abi_map["add"] = AddAbi
    assert assemble(program) == native
    # The same change in a registry of its own, put in Abi's place.
    registry = dict(Abi.abi_map, add=AddSeven)
    saved, Abi.abi_map = Abi.abi_map, registry
    try:
        assert assemble(program) == bytes.fromhex("07 00 00 00 00 AA 12 09")
    finally:
        Abi.abi_map = saved
    assert assemble(program) == native


def test_built_in_fields_come_from_the_bound_attributes(fresh_name, assemble):
    key = fresh_name("movswap")

    class MovSwapped(MovAbi):
        mnemonic = key

        def _init(self, src, target, *rest, **keywords):
            self.target = target
            self.src = src

    assert assemble(key + " %A2, %A1") == bytes.fromhex("00 00 00 00 01 00 20 02")
    obj = Abi.parse("addi %A1, %A2, 10", 3)
    obj.value = "0x20"
    obj.target = "%A7"
    assert bytes(obj) == bytes.fromhex("20 00 00 00 07 AA 20 08")


def test_two_word_host_layout(fresh_name, assemble):
    mnemonic = fresh_name("pair")
    define(fresh_name("PairAbi"), (NopAbi,), mnemonic=mnemonic, abi_count=2, bytes_fmt="IHBB",
           _raw=lambda self: [5, 6, 7, 8, 9, 10, 11, 12])
    assert assemble(mnemonic + "\njali $4") == bytes.fromhex(
        "05 00 00 00 06 00 07 08 09 00 00 00 0A 00 0B 0C 00 00 00 00 08 00 00 20")


# --- live class attributes -----------------------------------------------------------------

def test_comment_tag_is_read_live(monkeypatch, header_code):
    monkeypatch.setattr(Abi, "comment_tag", ";")
    assert Abi.compile("; a comment\n;") == header_code
    assert compile_error("# no longer") == "in line 3: # no longer \n# con`t be found"


def test_section_tag_is_read_live(monkeypatch, assemble):
    monkeypatch.setattr(Abi, "section_tag", "@")
    assert assemble("@Top\nnop") == NOP
    assert Abi.jump_symbol["@top"] == 3


def test_header_instructions_are_read_live(monkeypatch):
    monkeypatch.setattr(Abi, "header_instructions", ["caps 7 %A1"])
    assert Abi.add_header("x") == "caps 7 %A1\nx"
    assert Abi.compile("") == bytes.fromhex("00 00 00 00 07 00 01 80")
    # One header line: the caller's first line is line 1 and "$n" adds 1.
    assert Abi.compile("jali $1") == bytes.fromhex(
        "00 00 00 00 07 00 01 80 00 00 00 00 02 00 00 20")
    assert compile_error("foo") == "in line 1: foo \nfoo con`t be found"

    monkeypatch.setattr(Abi, "header_instructions", [])
    assert Abi.compile("jali $0\nnop") == bytes.fromhex("00 00 00 00 00 00 00 20") + NOP


def test_header_list_changed_in_place():
    header = Abi.header_instructions
    saved = list(header)
    try:
        header.append("stop")
        assert Abi.compile("")[24:] == bytes.fromhex("00 00 00 00 00 00 00 FF")
        assert Abi.compile("jali $0")[32:] == bytes.fromhex("00 00 00 00 04 00 00 20")
    finally:
        header[:] = saved
    assert len(Abi.compile("")) == 24


@pytest.mark.parametrize("cls, attribute, value, line, code", [
    ("SubAbi", "op_id", 0x19, "sub %A3, %A4, %A5", "00 00 00 00 03 55 45 19"),
    ("AddAbi", "op_code", 0x99, "add %A0, %A1, %A2", "00 00 00 00 00 99 12 09"),
    ("AddAbi", "op_code", 0x99, "sub %A0, %A1, %A2", "00 00 00 00 00 55 12 09"),
    ("LopidAbi", "loop_reg", 7, "lopid 100, $0", "64 00 00 00 03 00 70 33"),
    ("BeqiAbi", "op_id", 0x2C, "beqi %A1, 7, $2", "07 00 00 00 05 00 10 2C"),
    ("PlyicAbi", "op_id", 0x48, "plyic 0, 0, 0, 0, 0, 0, 0",
     "00 00 00 00 00 00 00 48 00 00 00 00 00 00 00 C0"),
    ("MoviAbi", "bytes_fmt", "IBBBB", "movi %A0, 5", "05 00 00 00 00 00 00 01"),
    ("JrAbi", "abi_count", 2, "jr %A3\njali $4",
     "00 00 00 00 03 00 00 21 00 00 00 00 00 00 00 00 00 00 00 00 08 00 00 20"),
])
def test_class_constants_are_read_live(cls, attribute, value, line, code, monkeypatch, assemble):
    monkeypatch.setattr(getattr(asm, cls), attribute, value)
    assert assemble(line).hex(" ").upper() == code


@pytest.mark.parametrize("cls, attribute, value, line, message", [
    ("MoviAbi", "bytes_fmt", "IBBBB", "movi %A0, -1",
     "in line 3: movi %A0, -1 src -1 is out of range 0..4294967295"),
    ("DrstAbi", "bytes_fmt", "iBBBB", "drst",
     "in line 3: drst  field 0 value 4294967295 is out of range -2147483648..2147483647"),
    ("AddAbi", "mnemonic", "plus", "add %A0",
     "in line 3: plus %A0 \nplus [target], [src_a], [src_b]"),
    ("StopAbi", "abi_count", 2, "stop", "in line 3: stop  expected 10 field values, got 5"),
])
def test_changed_class_attributes_show_in_failures(cls, attribute, value, line, message,
                                                   monkeypatch):
    monkeypatch.setattr(getattr(asm, cls), attribute, value)
    assert compile_error(line) == message


# --- field values a host _raw gets wrong -------------------------------------------------------

@pytest.fixture
def raw_returning(fresh_name):
    """Define a one-word instruction whose _raw returns the given value; return its mnemonic."""
    def make(result, **constants):
        mnemonic = fresh_name("bad")
        define(fresh_name("BadAbi"), (NopAbi,), mnemonic=mnemonic,
               _raw=lambda self: result, **constants)
        return mnemonic
    return make


@pytest.mark.parametrize("result, reason", [
    ([1.5, 0, 0, 0, 0], "field 0 is not an integer"),
    ([0, 0, 0, 0, "1"], "field 4 is not an integer"),
    ([0, None, 0, 0, 0], "field 1 is not an integer"),
    ([1 << 100, 0, 0, 0, 0], "field 0 value %d is out of range -2147483648..2147483647" % (1 << 100)),
    ([0, 0, 0, 300, 0], "field 3 value 300 is out of range 0..255"),
    ([0, 0, 0, 0, -(1 << 70)], "field 4 value %d is out of range 0..255" % -(1 << 70)),
    ([0, 0, 0, 0], "expected 5 field values, got 4"),
    ([0] * 6, "expected 5 field values, got 6"),
    ([], "expected 5 field values, got 0"),
])
def test_bad_field_values_are_packing_failures(result, reason, raw_returning):
    mnemonic = raw_returning(result)
    line = mnemonic + " x, y"
    assert compile_error(line) == "in line 3: %s %s" % (line, reason)
    with pytest.raises(AsmSyntaxError) as info:
        bytes(Abi.parse(line, 7))
    assert str(info.value) == "in line 7: %s %s" % (line, reason)


@pytest.mark.parametrize("result", [None, 5, "abcde", object(), {0: 1}])
def test_field_values_that_are_not_a_list(result, raw_returning):
    mnemonic = raw_returning(result)
    with pytest.raises(Exception):
        Abi.compile(mnemonic)


@pytest.mark.parametrize("abi_count", [0, -1, -(1 << 40), 10 ** 9])
def test_word_counts_that_do_not_match_the_field_values(abi_count, raw_returning):
    mnemonic = raw_returning([0, 0, 0, 0, 0], abi_count=abi_count)
    with pytest.raises(Exception):
        bytes(Abi.parse(mnemonic))
    with pytest.raises(Exception):
        Abi.compile(mnemonic + "\nnop")


def test_exception_raised_by_raw_passes_unchanged(fresh_name):
    error = ValueError("from _raw")

    def _raw(self):
        raise error

    mnemonic = fresh_name("raises")
    define(fresh_name("RaisesAbi"), (NopAbi,), mnemonic=mnemonic, _raw=_raw)
    with pytest.raises(ValueError) as info:
        Abi.compile(mnemonic)
    assert info.value is error


@pytest.mark.parametrize("abi_count", [1 << 70, -(1 << 70), (1 << 40) + 1, 1 << 63, 2.0])
def test_word_counts_beyond_every_limit_fail_alike_on_both_paths(abi_count, raw_returning):
    mnemonic = raw_returning([0, 0, 0, 0, 0], abi_count=abi_count)
    program = "nop\n%s\n.after\njali .after" % mnemonic
    outcomes = []
    for force_object_path in (False, True):
        asm._set_test_switches(force_object_path)
        try:
            with pytest.raises(Exception) as info:
                Abi.compile(program)
        finally:
            asm._set_test_switches(False)
        outcomes.append((type(info.value), str(info.value), list(Abi.jump_symbol.items())))
    assert outcomes[0] == outcomes[1]
    if isinstance(abi_count, int):
        assert outcomes[0][0] is AsmSyntaxError
        (fault,) = assemble_with_faults(program).faults
        assert (fault.line, fault.message) == (2, outcomes[0][1])
