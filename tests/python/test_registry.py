"""The registry abi_map: its built-in contents, class constants and duplicate refusal."""

import inspect
import runpy
import types
from pathlib import Path

import pytest

from golden import CONSTANT_NAMES, load_instructions

import orrery.compiler.assembler as asm
from orrery.compiler.assembler import Abi, AddAbi, AsmSyntaxError, NopAbi

INSTRUCTIONS = load_instructions()
BUILT_IN_KEYS = [row.key for row in INSTRUCTIONS]

# Family constants that the encoders read through the instruction's class.
FAMILY_CONSTANTS = [(row.name, constant, value)
                    for row in INSTRUCTIONS for constant, value in row.constants.items()]


def built_in_entries():
    # Host classes defined by other tests come after the built-in keys.
    return list(Abi.abi_map.items())[:len(INSTRUCTIONS)]


def module_classes():
    """The module's instruction classes, in the order the module defines them."""
    return [value for value in vars(asm).values() if type(value) is Abi]


def described(cls):
    """`cls` as a row of instructions.txt (without its line number)."""
    keys = [key for key, value in built_in_entries() if value is cls]
    key = keys[0] if len(keys) == 1 else keys
    parameters = inspect.signature(cls._init).parameters.values()
    operands = tuple(parameter.name for parameter in parameters
                     if parameter.kind not in (parameter.VAR_POSITIONAL, parameter.VAR_KEYWORD))
    assert operands[:1] == ("self",), cls
    operands = operands[1:]
    # One text more than it names, as sectionflag reads a label from its catch-all.
    try:
        cls(*["0"] * (len(operands) + 1), line_num=1)
        refused = False
    except RuntimeError as error:
        assert error.args == ("in line 1: %s %s \n%s is not supported" % (
            cls.mnemonic, ", ".join(["0"] * (len(operands) + 1)), cls.mnemonic),)
        refused = True
    own = {name: cls.__dict__[name] for name in CONSTANT_NAMES if name in cls.__dict__}
    # What the encoders read through the class is what it sets itself.
    assert {name: getattr(cls, name) for name in CONSTANT_NAMES if hasattr(cls, name)} == own, cls
    base, = cls.__bases__
    return (cls.__name__, None if base is object else base.__name__, key, cls.mnemonic,
            cls.abi_count, cls.bytes_fmt, refused, own, operands)


def test_module_classes_equal_the_table():
    assert [described(cls) for cls in module_classes()] == [row[1:-1] for row in INSTRUCTIONS]


def test_shared_rows_are_those_of_the_table():
    generator = runpy.run_path(str(Path(__file__).resolve().parents[2] / "tools" / "instruction_rows.py"))
    if generator["TARGET"].read_text(encoding="utf-8") != generator["text"]():
        pytest.fail("tests/data/instructions.txt is stale; regenerate it with: python tools/instruction_rows.py")


def test_table_of_operation_codes_is_current():
    generator = runpy.run_path(str(Path(__file__).resolve().parents[2] / "tools" / "operation_codes.py"))
    if generator["TARGET"].read_text(encoding="utf-8") != generator["text"]():
        pytest.fail("DEVELOPMENT.md's operation codes are stale; regenerate them with: "
                    "python tools/operation_codes.py")


def test_built_in_keys_come_first_in_definition_order():
    assert [key for key, _ in built_in_entries()] == BUILT_IN_KEYS


@pytest.mark.parametrize("row", INSTRUCTIONS, ids=BUILT_IN_KEYS)
def test_key_maps_to_its_class(row):
    cls = getattr(asm, row.name)
    assert Abi.abi_map[row.key] is cls
    assert cls.__name__ == row.name
    assert type(cls) is Abi
    if row.base is not None:
        assert cls.__bases__ == (getattr(asm, row.base),)
    assert cls.abi_count == row.words
    assert cls.bytes_fmt == row.bytes_fmt


# The markers (no words) are registered by class name; every instruction by its mnemonic.
@pytest.mark.parametrize("row", [row for row in INSTRUCTIONS if row.words],
                         ids=[row.key for row in INSTRUCTIONS if row.words])
def test_instruction_mnemonic_equals_its_key(row):
    assert getattr(asm, row.name).mnemonic == row.key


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
