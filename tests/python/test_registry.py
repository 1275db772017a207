"""The registry abi_map: its built-in contents, class constants and duplicate refusal."""

import types

import pytest

import orrery.compiler.assembler as asm
from orrery.compiler.assembler import Abi, AddAbi, AsmSyntaxError, NopAbi

# key, class, base, abi_count, bytes_fmt -- in the order the module defines them.
REGISTRY = [
    ("none", "BaseAbi", None, 0, "iBBBB"),
    ("commentflag", "CommentFlag", "BaseAbi", 0, "iBBBB"),
    ("sectionflag", "SectionFlag", "BaseAbi", 0, "iBBBB"),
    ("nop", "NopAbi", "BaseAbi", 1, "iBBBB"),
    ("stop", "StopAbi", "NopAbi", 1, "iBBBB"),
    ("mov", "MovAbi", "NopAbi", 1, "iBBBB"),
    ("movi", "MoviAbi", "NopAbi", 1, "iBBBB"),
    ("dbg", "DbgAbi", "NopAbi", 1, "iBBBB"),
    ("swi", "SwiAbi", "NopAbi", 1, "iBBBB"),
    ("sw", "SwAbi", "NopAbi", 1, "iBBBB"),
    ("lw", "LwAbi", "NopAbi", 1, "iBBBB"),
    ("add", "AddAbi", "NopAbi", 1, "iBBBB"),
    ("addi", "AddiAbi", "NopAbi", 1, "iBBBB"),
    ("sub", "SubAbi", "AddAbi", 1, "iBBBB"),
    ("subi", "SubiAbi", "AddiAbi", 1, "iBBBB"),
    ("mul", "MulAbi", "AddAbi", 1, "iBBBB"),
    ("muli", "MuliAbi", "AddiAbi", 1, "iBBBB"),
    ("sll", "SllAbi", "AddAbi", 1, "iBBBB"),
    ("slli", "SlliAbi", "AddiAbi", 1, "iBBBB"),
    ("srl", "SrlAbi", "AddAbi", 1, "iBBBB"),
    ("srli", "SrliAbi", "AddiAbi", 1, "iBBBB"),
    ("not", "NotAbi", "NopAbi", 1, "iBBBB"),
    ("and", "AndAbi", "AddAbi", 1, "iBBBB"),
    ("andi", "AndiAbi", "AddiAbi", 1, "iBBBB"),
    ("or", "OrAbi", "AddAbi", 1, "iBBBB"),
    ("ori", "OriAbi", "AddiAbi", 1, "iBBBB"),
    ("xor", "XorAbi", "AddAbi", 1, "iBBBB"),
    ("xori", "XoriAbi", "AddiAbi", 1, "iBBBB"),
    ("eq", "EqAbi", "AddAbi", 1, "iBBBB"),
    ("eqi", "EqiAbi", "AddiAbi", 1, "iBBBB"),
    ("sltu", "SltuAbi", "AddAbi", 1, "iBBBB"),
    ("sltiu", "SltiuAbi", "AddiAbi", 1, "iBBBB"),
    ("jal", "JalAbi", "NopAbi", 1, "iBBBB"),
    ("jali", "JaliAbi", "NopAbi", 1, "IHBB"),
    ("jr", "JrAbi", "JalAbi", 3, "iBBBB"),
    ("j", "JAbi", "JaliAbi", 3, "IHBB"),
    ("blt", "BltAbi", "NopAbi", 1, "iBBBB"),
    ("blti", "BltiAbi", "NopAbi", 1, "IHBB"),
    ("beq", "BeqAbi", "BltAbi", 1, "iBBBB"),
    ("beqi", "BeqiAbi", "BltiAbi", 1, "IHBB"),
    ("bnqi", "BnqiAbi", "BltiAbi", 1, "IHBB"),
    ("jeq", "JeqAbi", "NopAbi", 1, "iBBBB"),
    ("jeqi", "JeqiAbi", "NopAbi", 1, "IHBB"),
    ("jj", "JjAbi", "JeqAbi", 3, "iBBBB"),
    ("jji", "JjiAbi", "JaliAbi", 3, "IHBB"),
    ("cse", "CseAbi", "NopAbi", 1, "iBBBB"),
    ("csei", "CseiAbi", "NopAbi", 1, "IHBB"),
    ("jsw", "JswAbi", "NopAbi", 1, "iBBBB"),
    ("wtg", "WtgAbi", "NopAbi", 1, "iBBBB"),
    ("wit", "WitAbi", "NopAbi", 1, "iBBBB"),
    ("witi", "WitiAbi", "NopAbi", 1, "iBBBB"),
    ("wnt", "WntAbi", "NopAbi", 1, "iBBBB"),
    ("lop", "LopAbi", "NopAbi", 1, "iBBBB"),
    ("lopi", "LopiAbi", "NopAbi", 1, "IHBB"),
    ("lopd", "LopdAbi", "LopAbi", 1, "iBBBB"),
    ("lopid", "LopidAbi", "LopiAbi", 1, "IHBB"),
    ("lopt", "LoptAbi", "LopAbi", 1, "iBBBB"),
    ("lopit", "LopitAbi", "LopiAbi", 1, "IHBB"),
    ("lopq", "LopqAbi", "LopAbi", 1, "iBBBB"),
    ("lopiq", "LopiqAbi", "LopiAbi", 1, "IHBB"),
    ("jmov", "JmovAbi", "NopAbi", 1, "iBBBB"),
    ("elw", "ElwAbi", "NopAbi", 1, "iBBBB"),
    ("eclr", "EclrAbi", "NopAbi", 1, "iBBBB"),
    ("nlw", "NlwAbi", "NopAbi", 1, "iBBBB"),
    ("nsw", "NswAbi", "NopAbi", 1, "iBBBB"),
    ("wjr", "WjrAbi", "NopAbi", 1, "iBBBB"),
    ("caps", "CapSetAbi", "NopAbi", 1, "iHBB"),
    ("cap", "CapAbi", "NopAbi", 1, "iBBBB"),
    ("capi", "CapiAbi", "NopAbi", 1, "HHHBB"),
    ("capi16", "Capi16Abi", "NopAbi", 1, "BBBBBHB"),
    ("capj", "CapjAbi", "CapAbi", 1, "iBBBB"),
    ("capij", "CapijAbi", "CapiAbi", 1, "HHHBB"),
    ("pth", "PthAbi", "NopAbi", 2, "IHBB"),
    ("prot", "ProtAbi", "NopAbi", 2, "iHBB"),
    ("fms", "FmsAbi", "NopAbi", 1, "iBBBB"),
    ("fmsi", "FmsiAbi", "NopAbi", 2, "IHBB"),
    ("fma", "FmaAbi", "FmsAbi", 1, "iBBBB"),
    ("fmai", "FmaiAbi", "FmsiAbi", 2, "IHBB"),
    ("ply", "PlyAbi", "NopAbi", 1, "iBBBB"),
    ("plyi", "PlyiAbi", "NopAbi", 2, "IBBBB"),
    ("plyic", "PlyicAbi", "PlyiAbi", 2, "IBBBB"),
    ("plyiddr", "PlyiDDRAbi", "NopAbi", 2, "IHBB"),
    ("lodiddr", "LodiDDRAbi", "PlyiDDRAbi", 2, "IHBB"),
    ("frst", "FrstAbi", "NopAbi", 1, "iBBBB"),
    ("drst", "DrstAbi", "NopAbi", 1, "IBBBB"),
]
BUILT_IN_KEYS = [row[0] for row in REGISTRY]

# Family constants that the encoders read through the instruction's class.
FAMILY_CONSTANTS = [
    ("AddAbi", "op_id", 9), ("AddAbi", "op_code", 0xAA),
    ("AddiAbi", "op_id", 8), ("AddiAbi", "op_code", 0xAA),
    ("SubAbi", "op_id", 9), ("SubAbi", "op_code", 0x55),
    ("SubiAbi", "op_id", 8), ("SubiAbi", "op_code", 0x55),
    ("MulAbi", "op_id", 11), ("MulAbi", "op_code", 0),
    ("MuliAbi", "op_id", 10), ("MuliAbi", "op_code", 0),
    ("SllAbi", "op_id", 13), ("SllAbi", "op_code", 0xAA),
    ("SlliAbi", "op_id", 12), ("SlliAbi", "op_code", 0xAA),
    ("SrlAbi", "op_id", 13), ("SrlAbi", "op_code", 0x55),
    ("SrliAbi", "op_id", 12), ("SrliAbi", "op_code", 0x55),
    ("AndAbi", "op_id", 16), ("AndAbi", "op_code", 0xAA),
    ("AndiAbi", "op_id", 15), ("AndiAbi", "op_code", 0xAA),
    ("OrAbi", "op_id", 16), ("OrAbi", "op_code", 0x55),
    ("OriAbi", "op_id", 15), ("OriAbi", "op_code", 0x55),
    ("XorAbi", "op_id", 16), ("XorAbi", "op_code", 0xA5),
    ("XoriAbi", "op_id", 15), ("XoriAbi", "op_code", 0xA5),
    ("EqAbi", "op_id", 18), ("EqAbi", "op_code", 0),
    ("EqiAbi", "op_id", 17), ("EqiAbi", "op_code", 0),
    ("SltuAbi", "op_id", 20), ("SltuAbi", "op_code", 0),
    ("SltiuAbi", "op_id", 19), ("SltiuAbi", "op_code", 0),
    ("BltAbi", "op_id", 36), ("BeqAbi", "op_id", 37),
    ("BltiAbi", "op_id", 34), ("BeqiAbi", "op_id", 43), ("BnqiAbi", "op_id", 35),
    ("LopAbi", "loop_reg", 0), ("LopdAbi", "loop_reg", 1),
    ("LoptAbi", "loop_reg", 2), ("LopqAbi", "loop_reg", 3),
    ("LopiAbi", "loop_reg", 0), ("LopidAbi", "loop_reg", 1),
    ("LopitAbi", "loop_reg", 2), ("LopiqAbi", "loop_reg", 3),
    ("CapSetAbi", "enable_judg", 0), ("CapAbi", "enable_judg", 0),
    ("CapiAbi", "enable_judg", 0), ("Capi16Abi", "enable_judg", 0),
    ("CapjAbi", "enable_judg", 1), ("CapijAbi", "enable_judg", 1),
    ("FmsiAbi", "op_id", 64), ("FmaiAbi", "op_id", 66),
    ("FmsAbi", "op_id", 65), ("FmaAbi", "op_id", 67),
    ("PlyiAbi", "op_id", 69), ("PlyicAbi", "op_id", 70),
    ("PlyiDDRAbi", "op_id", 74), ("LodiDDRAbi", "op_id", 74),
]


def built_in_entries():
    # Host classes defined by other tests come after the built-in keys.
    return list(Abi.abi_map.items())[:len(REGISTRY)]


def test_built_in_keys_come_first_in_definition_order():
    assert len(REGISTRY) == 85
    assert [key for key, _ in built_in_entries()] == BUILT_IN_KEYS


@pytest.mark.parametrize("key, name, base, abi_count, bytes_fmt", REGISTRY,
                         ids=[row[0] for row in REGISTRY])
def test_key_maps_to_its_class(key, name, base, abi_count, bytes_fmt):
    cls = getattr(asm, name)
    assert Abi.abi_map[key] is cls
    assert cls.__name__ == name
    assert type(cls) is Abi
    if base is not None:
        assert cls.__bases__ == (getattr(asm, base),)
    assert cls.abi_count == abi_count
    assert cls.bytes_fmt == bytes_fmt


@pytest.mark.parametrize("key, name", [(row[0], row[1]) for row in REGISTRY[3:]],
                         ids=BUILT_IN_KEYS[3:])
def test_instruction_mnemonic_equals_its_key(key, name):
    assert getattr(asm, name).mnemonic == key


def test_markers_show_the_inherited_mnemonic():
    # Registered by class name, but diagnostics would still say "none".
    assert asm.BaseAbi.mnemonic == "none"
    assert asm.CommentFlag.mnemonic == "none"
    assert asm.SectionFlag.mnemonic == "none"


@pytest.mark.parametrize("name, attribute, value", FAMILY_CONSTANTS,
                         ids=["%s.%s" % row[:2] for row in FAMILY_CONSTANTS])
def test_family_constant(name, attribute, value):
    assert getattr(getattr(asm, name), attribute) == value


@pytest.mark.parametrize("class_name, namespace, key", [
    ("Again", {"mnemonic": "add"}, "add"),
    ("Again", {"mnemonic": "ADD"}, "add"),
    ("Again", {"mnemonic": "Caps"}, "caps"),
    ("Nop", {}, "nop"),
    ("NOP", {}, "nop"),
    ("SectionFlag", {}, "sectionflag"),
    ("None", {}, "none"),
])
def test_existing_key_is_refused_and_keeps_its_class(class_name, namespace, key):
    before = list(Abi.abi_map.items())
    holder = Abi.abi_map[key]
    with pytest.raises(RuntimeError) as info:
        types.new_class(class_name, (NopAbi,), exec_body=lambda ns: ns.update(namespace))
    assert type(info.value) is RuntimeError
    assert str(info.value) == "重复定义的abi: " + key
    assert Abi.abi_map[key] is holder
    assert list(Abi.abi_map.items()) == before


def test_refusal_by_class_statement():
    with pytest.raises(RuntimeError) as info:
        class SecondAdd(AddAbi):
            mnemonic = "add"
    assert str(info.value) == "重复定义的abi: add"
    assert Abi.abi_map["add"] is AddAbi
    # The refused class left no trace: lines still build the original class.
    assert type(Abi.parse("add %A0, %A1, %A2")) is AddAbi


def test_own_mnemonic_is_registered_lower_case_and_shown_as_written(fresh_name):
    mnemonic = fresh_name("Zap")
    cls = types.new_class(fresh_name("ZapAbi"), (NopAbi,),
                          exec_body=lambda ns: ns.update(mnemonic=mnemonic))
    assert Abi.abi_map[mnemonic.lower()] is cls
    assert list(Abi.abi_map)[-1] == mnemonic.lower()
    obj = Abi.parse(mnemonic.upper() + " x", 4)
    assert type(obj) is cls
    assert cls.mnemonic == mnemonic


def test_class_without_own_mnemonic_is_registered_by_class_name(fresh_name):
    name = fresh_name("MyAdd")
    cls = types.new_class(name, (AddAbi,))
    assert Abi.abi_map[name.lower()] is cls
    assert cls.mnemonic == "add"
    # Its objects speak as "add" in diagnostics, whatever the line said.
    with pytest.raises(AsmSyntaxError) as info:
        Abi.parse(name.upper() + " %A0", 3)
    assert str(info.value) == "in line 3: add %A0 \nadd [target], [src_a], [src_b]"


def test_class_named_after_a_free_key_with_inherited_mnemonic(fresh_name):
    # The inherited "nop" must not be taken as the key of the new class.
    name = fresh_name("Nop")
    cls = types.new_class(name, (NopAbi,))
    assert Abi.abi_map[name.lower()] is cls
    assert Abi.abi_map["nop"] is NopAbi
