"""The documentation a user reads: docstrings of the module's public names,
the instruction classes' docstrings worded from the instruction table, and
docs/language.md, generated from the built module."""

import inspect
import pydoc
import runpy
import types
from pathlib import Path

import pytest

import orrery.compiler
import orrery.compiler.assembler as asm
from orrery.compiler.assembler import NopAbi

from golden import load_instructions

ROOT = Path(__file__).resolve().parents[2]
WORDS = ["no", "one", "two", "three"]


def own_members(cls):
    """The functions, methods and properties a class defines itself."""
    for name, value in vars(cls).items():
        if name in ("__doc__", "__module__", "__dict__", "__weakref__"):
            continue
        if isinstance(value, (staticmethod, classmethod)):
            value = value.__func__
        if callable(value) or isinstance(value, property):
            yield name, value


def test_every_public_name_has_a_docstring():
    assert asm.__doc__ and orrery.compiler.__doc__
    missing = []
    for name in (n for n in dir(asm) if not n.startswith("_")):
        value = getattr(asm, name)
        if isinstance(value, types.ModuleType):
            continue  # struct and inspect, the host's own
        if not vars(value).get("__doc__"):
            missing.append(name)
        if isinstance(value, type):
            missing += ["%s.%s" % (name, member) for member, function in own_members(value)
                        if not function.__doc__]
    assert missing == []


def test_help_on_the_module_shows_its_overview_and_classes():
    text = pydoc.render_doc(asm, renderer=pydoc.plaintext)
    assert "Abi.compile(program) assembles a program" in text
    assert "add target, src_a, src_b" in text


@pytest.mark.parametrize("row", [r for r in load_instructions() if r.base],
                         ids=lambda r: r.name)
def test_instruction_docstring_states_the_table_row(row):
    doc = inspect.getdoc(getattr(asm, row.name))
    if row.words == 0:  # the line markers, described by hand
        assert row.mnemonic not in doc.split("\n")[0]
        return
    usage = row.mnemonic + "".join(
        (", " if i else " ") + operand for i, operand in enumerate(row.operands))
    assert doc.split("\n")[0] == usage
    if row.refused:
        assert '"%s is not supported"' % row.mnemonic in " ".join(doc.split())
    else:
        assert "%s machine word" % WORDS[row.words] in doc
    assert doc.endswith("Derived from %s." % row.base)


def test_operand_kinds_match_how_operands_are_read():
    doc = inspect.getdoc(asm.SwiAbi)
    assert "value   immediate" in doc and "offset  cache address" in doc
    assert "target  register, upper-cased first" in inspect.getdoc(asm.MovAbi)
    assert "reg_a  register, stored as a" in inspect.getdoc(asm.BltAbi)
    assert "the word of jali (layout IHBB), then two zero words" in " ".join(
        inspect.getdoc(asm.JAbi).split())


def test_docstrings_give_ranges_and_the_word_layout():
    doc = inspect.getdoc(asm.CapiAbi)
    assert "chnl     immediate, 0..255" in doc and "mode     immediate, masked to 4 bits" in doc
    assert "bytes 0-1  H  ply_len" in doc and "byte 7     B  0xb0 + (mode & 0xf)" in doc
    assert "  words 2-3: zero" in inspect.getdoc(asm.JjAbi)


def test_host_classes_keep_their_own_docstrings(fresh_name):
    documented = type(NopAbi)(fresh_name("Doc"), (NopAbi,), {"__doc__": "Mine."})
    plain = type(NopAbi)(fresh_name("Plain"), (NopAbi,), {})
    assert documented.__doc__ == "Mine."
    # As for any class: none of its own, and help() falls back to its base's.
    assert plain.__doc__ is None
    assert inspect.getdoc(plain) == inspect.getdoc(NopAbi)


def test_language_reference_is_current():
    generator = runpy.run_path(str(ROOT / "tools" / "language_reference.py"))
    written = (ROOT / "docs" / "language.md").read_text(encoding="utf-8")
    if written != generator["reference"]():
        pytest.fail("docs/language.md is stale; regenerate it with: " + generator["REGENERATE"])
