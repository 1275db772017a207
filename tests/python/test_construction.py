"""Building instruction objects: name tables, operand texts, binding and its errors."""

import pytest

from golden import load_instructions

import orrery.compiler.assembler as asm
from orrery.compiler.assembler import (
    Abi, AddAbi, AsmSyntaxError, BaseAbi, CseAbi, FmaAbi, FmsAbi, MovAbi, NopAbi, PlyAbi)

INSTRUCTIONS = load_instructions()

REGISTERS = {
    "%A0": 0, "%A1": 1, "%A2": 2, "%A3": 3, "%A4": 4, "%A5": 5, "%A6": 6, "%A7": 7,
    "%S0": 8, "%PCD": 9, "%PDL": 10, "%PAL": 11, "%WS": 12, "%WL": 13, "%WP": 14, "%WA": 15,
}
EVENTS = dict({"!E%d" % n: 1 << n for n in range(16)}, **{"!DRED": 1, "!PLED": 2, "!EVTG": 4})


@pytest.mark.parametrize("cls", [BaseAbi, NopAbi, asm.CommentFlag, asm.StopAbi])
def test_object_without_operands(cls):
    obj = cls()
    assert obj.line_num == -1
    assert obj.abi_param == ()
    assert obj.reg_symbol == REGISTERS
    assert obj.event_symbol == EVENTS


def test_name_tables_are_fresh_copies():
    first = MovAbi("%A0", "%WA")
    first.reg_symbol["%WA"] = 3
    first.event_symbol["!E0"] = 1024
    second = MovAbi("%A0", "%WA")
    assert second.reg_symbol == REGISTERS
    assert second.event_symbol == EVENTS
    assert second.reg_symbol is not first.reg_symbol
    assert second.event_symbol is not first.event_symbol
    # The change stays with its object, which resolves through its own table.
    assert bytes(second) == bytes.fromhex("00 00 00 00 00 00 F0 02")
    assert bytes(first) == bytes.fromhex("00 00 00 00 00 00 30 02")


def test_operand_texts_and_line_number_are_kept_as_given():
    obj = AddAbi("%a0", "x,y", "Zz", "extra", line_num=12)
    assert obj.abi_param == ("%a0", "x,y", "Zz", "extra")
    assert type(obj.abi_param) is tuple
    assert obj.line_num == 12
    assert BaseAbi(line_num=-4).line_num == -4


# class, operand texts, attributes the binding step stores
BINDINGS = [
    ("MovAbi", ("%a1", "%Wa"), {"target": "%A1", "src": "%WA"}),
    ("MoviAbi", ("%a3", "0x1f"), {"target": "%A3", "src": "0x1f"}),
    ("DbgAbi", ("%pcd",), {"target": "%PCD"}),
    ("AddAbi", ("%a0", "%A1", "x"), {"target": "%a0", "src_a": "%A1", "src_b": "x"}),
    ("SubAbi", ("a", "b", "c"), {"target": "a", "src_a": "b", "src_b": "c"}),
    ("AddiAbi", ("%a1", "%a2", "1"), {"target": "%a1", "src": "%a2", "value": "1"}),
    ("NotAbi", ("a", "b"), {"target": "a", "src": "b"}),
    ("LwAbi", ("a", "&1"), {"target": "a", "offset": "&1"}),
    ("SwAbi", ("a", "&1"), {"target": "a", "offset": "&1"}),
    ("SwiAbi", ("7", "&1"), {"value": "7", "offset": "&1"}),
    ("ElwAbi", ("a",), {"target": "a"}),
    ("EclrAbi", ("!e0",), {"mask": "!e0"}),
    ("NlwAbi", ("a",), {"target": "a"}),
    ("NswAbi", ("a",), {"src": "a"}),
    ("JalAbi", ("%a3",), {"reg": "%a3"}),
    ("JrAbi", ("%a3",), {"reg": "%a3"}),
    ("JaliAbi", (".Loop",), {"addr": ".Loop"}),
    ("JjiAbi", (".Loop",), {"addr": ".Loop"}),
    ("BltAbi", ("x", "y", "z"), {"a": "x", "b": "y", "c": "z"}),
    ("BeqAbi", ("x", "y", "z"), {"a": "x", "b": "y", "c": "z"}),
    ("BltiAbi", ("x", "7", ".L"), {"reg_a": "x", "imm": "7", "addr": ".L"}),
    ("JeqAbi", ("x", "y"), {"reg": "x", "addr_reg": "y"}),
    ("JeqiAbi", ("1", ".L"), {"value": "1", "addr": ".L"}),
    ("CseiAbi", ("1", ".L"), {"value": "1", "addr": ".L"}),
    ("JswAbi", ("x",), {"reg": "x"}),
    ("JmovAbi", ("x",), {"target": "x"}),
    ("WitiAbi", ("5",), {"num": "5"}),
    ("LopAbi", ("x", "y"), {"threshold": "x", "addr": "y"}),
    ("LopiqAbi", ("1", "$0"), {"value": "1", "addr": "$0"}),
    ("CapSetAbi", ("1", "%pcd"), {"mode": "1", "reg": "%pcd"}),
    ("PthAbi", ("1", "2"), {"chnl": "1", "threshold": "2"}),
    ("ProtAbi", ("1", "2", "3"), {"chnl": "1", "rot_i": "2", "rot_q": "3"}),
    ("FmaiAbi", ("1", "2", "3"), {"dds_id": "1", "freq": "2", "phase": "3"}),
    ("PlyicAbi", ("1", "2", "3", "4", "5", "6", "7"),
     {"frame": "1", "addr": "2", "length": "3", "amp": "4", "bias": "5", "freq": "6",
      "phase": "7"}),
    ("PlyiDDRAbi", ("1", "2", "3", "4", "5", "6", "7", "8"),
     {"addr": "1", "last_page": "2", "times": "3", "delay": "4", "mode": "5", "fifo": "6",
      "has_load": "7", "trig_source": "8", "is_load": "0"}),
    ("LodiDDRAbi", ("1", "2", "3", "4"),
     {"addr": "1", "last_page": "2", "times": "3", "fifo": "4", "delay": "0",
      "mode": "0b0", "has_load": "0", "trig_source": "0", "is_load": "0b1"}),
    ("CapjAbi", ("1", "2"), {"chnl": "1", "mode": "2"}),
    ("Capi16Abi", ("1", "2", "3", "4", "5"),
     {"chnl": "1", "delay": "2", "cap_len": "3", "ply_len": "4", "mode": "5"}),
    ("SectionFlag", (".Loop",), {"flag": ".Loop", "idx": -1}),
]


@pytest.mark.parametrize("name, texts, attributes", BINDINGS, ids=[b[0] for b in BINDINGS])
def test_binding_stores_named_operands(name, texts, attributes):
    obj = getattr(asm, name)(*texts, line_num=2)
    for attribute, value in attributes.items():
        assert getattr(obj, attribute) == value, attribute
    assert obj.abi_param == texts


@pytest.mark.parametrize("make, message", [
    (lambda: AddAbi("%A0", "%A1", line_num=7),
     "in line 7: add %A0, %A1 \nadd [target], [src_a], [src_b]"),
    (lambda: MovAbi(line_num=3), "in line 3: mov  \nmov [target], [src]"),
    (lambda: MovAbi(), "in line -1: mov  \nmov [target], [src]"),
    (lambda: MovAbi("%A0", line_num=-5), "in line -5: mov %A0 \nmov [target], [src]"),
    (lambda: asm.SubiAbi("a", line_num=0), "in line 0: subi a \nsubi [target], [src], [value]"),
    (lambda: asm.JrAbi(line_num=1), "in line 1: jr  \njr [reg]"),
    (lambda: FmaAbi(line_num=2), "in line 2: fma  \nfma [dds_id]"),
])
def test_too_few_operand_texts(make, message):
    with pytest.raises(AsmSyntaxError) as info:
        make()
    assert info.value.args == (message,)


NAMING = [row for row in INSTRUCTIONS if row.operands]


@pytest.mark.parametrize("row", NAMING, ids=[row.key for row in NAMING])
def test_line_without_operands_lists_the_named_ones(row):
    listing = "in line 3: %s  \n%s %s" % (
        row.mnemonic, row.mnemonic, ", ".join("[%s]" % name for name in row.operands))
    # Assembling the line and parsing it into an object both list them.
    with pytest.raises(AsmSyntaxError) as info:
        Abi.compile(row.key)
    assert info.value.args == (listing,)
    with pytest.raises(AsmSyntaxError) as info:
        Abi.parse(row.key, 3)
    assert info.value.args == (listing,)


def test_surplus_operand_texts_are_kept_but_not_bound():
    obj = MovAbi("%A0", "%A1", "%A2", line_num=3)
    assert obj.abi_param == ("%A0", "%A1", "%A2")
    assert (obj.target, obj.src) == ("%A0", "%A1")
    assert bytes(obj) == bytes.fromhex("00 00 00 00 00 00 10 02")


@pytest.mark.parametrize("make, message", [
    (lambda: CseAbi("%A1", line_num=5), "in line 5: cse %A1 \ncse is not supported"),
    (lambda: CseAbi("%A1"), "in line -1: cse %A1 \ncse is not supported"),
    (lambda: PlyAbi(line_num=4), "in line 4: ply  \nply is not supported"),
    (lambda: FmsAbi("1", "2", line_num=3), "in line 3: fms 1, 2 \nfms is not supported"),
])
def test_unsupported_instruction_refuses_construction(make, message):
    with pytest.raises(RuntimeError) as info:
        make()
    assert type(info.value) is RuntimeError
    assert info.value.args == (message,)


REFUSED = [row for row in INSTRUCTIONS if row.refused]


@pytest.mark.parametrize("row", REFUSED, ids=[row.key for row in REFUSED])
def test_unsupported_instruction_inside_a_host_exception_handler(row):
    operands = ", ".join(["1"] * len(row.operands))
    line = ("%s %s" % (row.key, operands)).rstrip(" ")
    # Whatever exception the host is handling must not leak out instead.
    try:
        raise ValueError("handled by the host")
    except ValueError:
        with pytest.raises(RuntimeError) as info:
            Abi.compile(line)
    assert type(info.value) is RuntimeError
    assert info.value.args == (
        "in line 3: %s %s \n%s is not supported" % (row.mnemonic, operands, row.mnemonic),)
