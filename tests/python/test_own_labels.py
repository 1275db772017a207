"""Assembly on a label table of its own: the same outcome as Abi.compile,
with Abi.jump_symbol left as it was."""

import json
import subprocess
import sys
from pathlib import Path

import pytest

from cli_run import run, workdir, write  # noqa: F401
from golden import load_errors
from sequencer_programs import make_program

from orrery.compiler import assemble, assembler
from orrery.compiler.assembler import Abi, NopAbi, _compile_own_labels, _section_labels
from orrery.compiler.checks import check

SENTINEL = {"$0": "not an address", ".kept": 99, "$7": 7}


@pytest.fixture
def table():
    """Abi.jump_symbol filled with keys no program writes; checked afterwards."""
    Abi.jump_symbol.clear()
    Abi.jump_symbol.update(SENTINEL)
    yield Abi.jump_symbol
    Abi.jump_symbol.clear()


def left_alone(table):
    return table is Abi.jump_symbol and list(table.items()) == list(SENTINEL.items())


def compiled(program):
    """What Abi.compile gives: (code, labels) or the failure as (type, message, site)."""
    try:
        code = Abi.compile(program)
    except Exception as error:
        return type(error), str(error), getattr(error, "_fault_site", None)
    return code, list(_section_labels(Abi.jump_symbol).items())


def own(program):
    try:
        result = _compile_own_labels(program)
    except Exception as error:
        return type(error), str(error), getattr(error, "_fault_site", None)
    return result if result is None else (result[0], list(result[1].items()))


def agrees(program):
    """Whether the native path took `program`, after checking that the entry
    point and assemble(record_labels=False) give what compile and assemble()
    give, leaving the table alone."""
    refill()
    result = own(program)
    assert left_alone(Abi.jump_symbol)
    if result is not None:
        assert result == compiled(program)
    for all_faults in (False, True):
        expected = assemble(program, all_faults=all_faults)
        refill()
        assert assemble(program, all_faults=all_faults, record_labels=False) == expected
        assert left_alone(Abi.jump_symbol)
    return result is not None


def refill():
    Abi.jump_symbol.clear()
    Abi.jump_symbol.update(SENTINEL)


PROGRAMS = {
    "broad": make_program(4000, mix="broad"),
    "broad-crlf": make_program(1000, mix="broad-crlf"),
    "classic": make_program(1000),
    "empty": "",
    # Labels spelled like position keys are those keys; one spelled otherwise
    # is a label that starts with "$", which no copy of the labels holds.
    "position keys": ".a\nsectionflag $4\nnop\nsectionflag $04\n.A\nsectionflag X\njali $4\njali .a\n.$5",
    "many labels": ".b\n" * 70_000 + "jali .b",
}


def faulty(case):
    return ".top\n%s\n.after\nnop\n" % case.source


# Tests earlier in the run change built-in classes, whose lines the native
# path then declines: here every outcome is compared, and a fresh
# interpreter shows which programs the native path takes.
@pytest.mark.parametrize("name", PROGRAMS)
def test_programs_assemble_as_compile_assembles_them(table, name):
    agrees(PROGRAMS[name])


def test_faulty_lines_fail_as_in_compile(table):
    for case in load_errors():
        agrees(faulty(case))


def test_in_a_fresh_interpreter_the_native_path_takes_them():
    child = subprocess.run([sys.executable, "-c", _CHILD], capture_output=True, text=True, timeout=300,
                           cwd=str(Path(__file__).parent))
    assert child.returncode == 0, child.stderr
    taken, declined = json.loads(child.stdout)
    assert taken == sorted(PROGRAMS)
    # Of the faulty lines, only unknown mnemonics: the registry may hold a
    # host class by that name.
    assert declined == [case.source for case in load_errors()
                        if case.message.endswith("\n%s con`t be found" % case.source.split()[0])]


_CHILD = """
import json, test_own_labels as t
taken = sorted(name for name, program in t.PROGRAMS.items() if t.agrees(program))
declined = [case.source for case in t.load_errors() if not t.agrees(t.faulty(case))]
print(json.dumps([taken, declined]))
"""


@pytest.fixture
def host_class(fresh_name):
    calls = []

    class Counted(NopAbi):
        mnemonic = fresh_name("counted")

        def _init(self, *operands, **kw):
            calls.append("init")

        def _raw(self):
            calls.append("raw: %r" % sorted(Abi.jump_symbol))
            return [0, 0, 0, 0, 0x7E]

    return Counted.mnemonic, calls


def test_a_program_that_needs_host_code_is_declined_before_any_runs(table, host_class):
    mnemonic, calls = host_class
    program = ".a\nnop\n%s\njali .a\n" % mnemonic
    assert _compile_own_labels(program) is None
    assert calls == [] and left_alone(table)
    result = assemble(program, record_labels=False)
    assert left_alone(table)
    # The fallback writes the table while host code runs, as compile does.
    assert calls == ["init", "raw: %r" % sorted(["$%d" % n for n in range(6)] + [".a"])]
    assert result.code == Abi.compile(program) and result.labels == {".a": 3}


@pytest.mark.parametrize("setting, value, program", [
    ("comment_tag", "§", "§ note\nnop"),
    ("section_tag", "¶", "¶a\nnop"),
    ("header_instructions", ["caps 1 %PCD", "# é"], "nop"),
    ("jump_symbol", type("Table", (dict,), {})(SENTINEL), ".a\nnop"),
])
def test_settings_the_native_path_does_not_read_are_declined(table, monkeypatch, setting, value, program):
    monkeypatch.setattr(Abi, setting, value)
    before = list(Abi.jump_symbol.items())
    assert _compile_own_labels(program) is None
    result = assemble(program, record_labels=False)
    assert list(Abi.jump_symbol.items()) == before
    assert result == assemble(program)


@pytest.mark.parametrize("value", [None, 5])
def test_a_table_that_is_no_table_fails_as_compile_fails(monkeypatch, value):
    monkeypatch.setattr(Abi, "jump_symbol", value)
    with pytest.raises(Exception) as written:
        assemble("nop", record_labels=True)
    with pytest.raises(type(written.value)) as own:
        assemble("nop", record_labels=False)
    assert str(own.value) == str(written.value)


def test_a_changed_built_in_class_is_declined(table, monkeypatch):
    from orrery.compiler.assembler import SubAbi
    monkeypatch.setattr(SubAbi, "op_id", 0x19)
    assert _compile_own_labels("sub %A3, %A4, %A5") is None


@pytest.mark.parametrize("program", ["mov %A1, %Aé", "nop # \udcff", b"nop"])
def test_text_only_the_host_reads_is_declined(table, program):
    assert _compile_own_labels(program) is None
    assert left_alone(table)


def test_the_object_path_switch_declines(table):
    assembler._set_test_switches(True)
    try:
        assert _compile_own_labels("nop") is None
    finally:
        assembler._set_test_switches(False)


def test_the_command_line_leaves_the_table_alone(table, workdir, run):  # noqa: F811
    write("labels.seq", ".start\naddi %A1, %A1, 1\njali .start\n")
    write("faulty.seq", ".start\nfoo\n")
    assert run("--format", "listing", "labels.seq")[0] == 0
    assert run("check", "labels.seq", "faulty.seq")[0] == 1
    assert left_alone(table)
    assert check("nop\n", record_labels=False).assembly.code == Abi.compile("nop\n")


def test_a_label_key_whose_hash_empties_the_table_is_copied_safely():
    table = {}

    class Key(str):
        armed = False

        def __hash__(self):
            if Key.armed:
                table.clear()  # drops the table's own references to the entry
            return str.__hash__(self)

    table.update({"$0": 3, Key(".note"): 1 << 70, ".other": 5})
    Key.armed = True
    assert _section_labels(table) == {".note": 1 << 70}
