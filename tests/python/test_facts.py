"""The instruction facts that the reference, the editors and the language
server read: they must say what the assembler does."""

import pytest

from orrery.compiler import facts
from orrery.compiler.assembler import Abi, AsmSyntaxError, NopAbi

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


def _with_operand(fact, index, text):
    operands = fact.example.split(" ", 1)[1].split(", ")
    operands[index] = text
    return "%s %s" % (fact.mnemonic, ", ".join(operands))


def _assembles(line, names=""):
    """Whether line assembles; a packing failure must name `names`, the
    operand's name, value and range, as the reference gives them."""
    try:
        Abi.compile(line)
    except AsmSyntaxError as error:
        assert str(error).endswith(names) and " \n" not in str(error), str(error)
        return False
    return True


NUMERIC = [(m, i, o) for m, f in INSTRUCTIONS.items() if not f.refused
           for i, o in enumerate(f.operands) if o.kind in ("immediate", "cache_address")]


@pytest.mark.parametrize("mnemonic, index, operand", NUMERIC,
                         ids=["%s-%s" % (m, o.name) for m, _, o in NUMERIC])
def test_an_operands_range_is_what_its_field_takes(mnemonic, index, operand):
    fact = INSTRUCTIONS[mnemonic]
    prefix = "&" if operand.kind == "cache_address" else ""
    if operand.range.startswith("masked to"):
        for value in (-1, 1 << 70):
            assert _assembles(_with_operand(fact, index, "%s%d" % (prefix, value)))
        return
    low, high = (int(bound) for bound in operand.range.split(" ")[0].replace("&", "").split(".."))
    if "alone" in operand.range:  # shares its field: the others at 0
        fact = facts.InstructionFacts(**dict(vars(fact), example=" ".join(
            [mnemonic, ", ".join("0" for _ in fact.operands)])))
    for value, fits in ((low, True), (high, True), (low - 1, False), (high + 1, False)):
        names = "" if fits or "alone" in operand.range else "%s %d is out of range %s" % (
            operand.name, value, operand.range)
        assert _assembles(_with_operand(fact, index, "%s%d" % (prefix, value)), names) == fits, value


def test_the_operation_is_byte_7_of_the_first_word():
    for fact in INSTRUCTIONS.values():
        top = [f for f in fact.fields if f.word == 1 and f.first_byte == 7]
        if top and "(" not in top[0].value:  # no operand's bits in it
            assert fact.op_code == fact.example_words[0] >> 56, fact.mnemonic
