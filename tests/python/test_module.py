"""What the host sees of the module: its types, their relations and Abi's live attributes."""

import importlib
import inspect
import struct
import subprocess
import sys
import textwrap

import pytest

import orrery.compiler.assembler as asm
from orrery.compiler.assembler import Abi, AddAbi, AsmSyntaxError, BaseAbi, NopAbi


def test_type_relations():
    assert issubclass(AsmSyntaxError, SyntaxError)
    assert issubclass(Abi, type)
    assert type(BaseAbi) is Abi
    assert issubclass(asm.CommentFlag, BaseAbi)
    assert issubclass(asm.SectionFlag, BaseAbi)
    for cls in Abi.abi_map.values():
        assert type(cls) is Abi
        assert issubclass(cls, BaseAbi)


def test_abi_attributes_at_load():
    assert Abi.comment_tag == "#"
    assert Abi.section_tag == "."
    assert Abi.header_instructions == ["caps 1 %PCD", "caps 2 %PDL", "caps 4 %PAL"]
    assert type(Abi.header_instructions) is list
    assert type(Abi.abi_map) is dict
    assert type(Abi.jump_symbol) is dict


def test_namespace_binds_the_packing_and_inspection_modules():
    assert asm.struct is struct
    assert asm.inspect is inspect
    assert {"struct", "inspect"} <= set(dir(asm))


# A fresh interpreter each: this one imported both long ago. Each module is
# imported by the first step that needs it: listing a host binding step's
# parameters, packing an object path's words.
@pytest.mark.parametrize("name, first_use, shown", [
    ("inspect", """
        Own = types.new_class("OwnAbi", (asm.NopAbi,), exec_body=lambda ns: ns.update(
            mnemonic="own", _init=lambda self, first, *rest, **kw: None))
        try:
            asm.Abi.compile("own")
        except asm.AsmSyntaxError as error:
            print(error.args[0].splitlines()[-1])
    """, "own [first]"),
    ("struct", """
        Own = types.new_class("OwnAbi", (asm.NopAbi,), exec_body=lambda ns: ns.update(
            mnemonic="own", bytes_fmt="Q", _raw=lambda self: [1]))
        print(asm.Abi.compile("own")[-8:].hex())
    """, "0100000000000000"),
])
def test_host_module_is_imported_when_first_needed(name, first_use, shown):
    script = "import sys, types\nimport orrery.compiler.assembler as asm\n" + textwrap.dedent("""
        print("{name}" in sys.modules, "{name}" in dir(asm))
    """).format(name=name) + textwrap.dedent(first_use) + textwrap.dedent("""
        import {name}
        print(asm.{name} is {name}, vars(asm)["{name}"] is {name})
    """).format(name=name)
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert child.stdout.splitlines() == ["False True", shown, "True True"]


def test_second_import_returns_the_loaded_module():
    registry = Abi.abi_map
    again = importlib.import_module("orrery.compiler.assembler")
    assert again is asm
    assert again.Abi.abi_map is registry


def test_class_level_operations_are_reached_through_every_instruction_class():
    program = "addi %A1, %A1, 1\nstop"
    assert NopAbi.compile(program) == Abi.compile(program)
    assert AddAbi.jump_symbol is Abi.jump_symbol
    assert AddAbi.abi_map is Abi.abi_map
    assert type(AddAbi.parse("nop")) is NopAbi
    assert AddAbi.add_header("x") == Abi.add_header("x")


def test_program_is_taken_by_position_or_by_its_name():
    program = "addi %A1, %A1, 1\nstop"
    assert Abi.compile(program=program) == Abi.compile(program)
    assert NopAbi.add_header(program=program) == Abi.add_header(program)
    with pytest.raises(AsmSyntaxError):
        Abi.compile(program="mov %A1, %A9")
    with pytest.raises(TypeError):  # not a string, however it is passed
        Abi.compile(program=3)


@pytest.mark.parametrize("args, kwargs", [
    ((), {}),
    (("stop", "stop"), {}),
    (("stop",), {"program": "stop"}),
    ((), {"text": "stop"}),
    ((), {"program": "stop", "text": "stop"}),
])
@pytest.mark.parametrize("operation", ["compile", "add_header"])
def test_program_argument_misused(operation, args, kwargs):
    with pytest.raises(TypeError, match=r"^%s\(\) takes exactly one argument, program$" % operation):
        getattr(Abi, operation)(*args, **kwargs)


def test_instruction_objects_do_not_see_class_level_operations():
    obj = NopAbi()
    for name in ("compile", "parse", "add_header", "jump_symbol", "abi_map"):
        assert not hasattr(obj, name), name


def test_assembly_error_carries_only_its_message():
    with pytest.raises(AsmSyntaxError) as info:
        Abi.compile("mov %A1, %A9")
    error = info.value
    assert error.args == ("in line 3: mov %A1, %A9 \nreg %A9 con`t be found",)
    assert str(error) == error.args[0]
    assert error.filename is None
    assert error.lineno is None
    assert error.offset is None
