"""The instruction facts that the reference, the editors and the language
server read: they must say what the assembler does."""

import pytest

from orrery.compiler import facts
from orrery.compiler.assembler import Abi, NopAbi

from golden import load_instructions

INSTRUCTIONS = facts.instructions()


def test_every_instruction_row_in_definition_order():
    rows = [r for r in load_instructions() if r.words]
    assert [(f.class_name, f.mnemonic, tuple(o.name for o in f.operands), f.refused)
            for f in INSTRUCTIONS.values()] == [
        (r.name, r.mnemonic, r.operands, r.refused) for r in rows]
    assert all(f.words == (0 if f.refused else r.words) for f, r in zip(INSTRUCTIONS.values(), rows))


def test_usage_is_the_line_a_program_writes():
    assert INSTRUCTIONS["capi"].usage == "capi chnl, delay, cap_len, ply_len, mode"
    assert INSTRUCTIONS["nop"].usage == "nop"


@pytest.mark.parametrize("mnemonic, kinds", [
    ("lw", ("register", "cache_address")),
    ("eclr", ("event",)),
    ("blti", ("register", "immediate", "jump_target")),
    ("cse", ("register",)),    # refused: the kind its family gives the name
    ("fms", ("immediate",)),
])
def test_operand_kinds(mnemonic, kinds):
    assert tuple(o.kind for o in INSTRUCTIONS[mnemonic].operands) == kinds


def test_examples_are_lines_of_their_instruction():
    for mnemonic, fact in INSTRUCTIONS.items():
        assert fact.example.split(" ")[0] == mnemonic
        assert len(fact.example_words) == (0 if fact.refused else fact.words), mnemonic


def test_an_example_leaves_the_label_table_as_it_was():
    Abi.compile(".kept\nnop")
    facts._cache.clear()
    facts.instructions()
    assert Abi.jump_symbol[".kept"] == 3


def test_names_are_the_assemblers_tables():
    table = NopAbi()
    assert facts.register_names() == tuple(table.reg_symbol)
    assert facts.event_names() == tuple(table.event_symbol)
    assert facts.lower_case_register_mnemonics() == {"mov", "movi", "dbg"}


def test_every_operand_has_a_role():
    assert [(m, o.name) for m, f in INSTRUCTIONS.items() for o in f.operands if not o.role] == []
