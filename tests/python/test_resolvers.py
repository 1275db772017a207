"""The operand resolvers called directly on an instruction object."""

import pytest

from orrery.compiler.assembler import Abi, AsmSyntaxError, NopAbi

DIAGNOSTIC = "in line 4: nop opnd, x "


@pytest.fixture
def probe():
    return NopAbi("opnd", "x", line_num=4)


def failure(call):
    with pytest.raises(AsmSyntaxError) as info:
        call()
    assert len(info.value.args) == 1
    return info.value.args[0]


@pytest.mark.parametrize("text, number", [
    ("%A0", 0), ("%A7", 7), ("%S0", 8), ("%PCD", 9), ("%PDL", 10), ("%PAL", 11),
    ("%WS", 12), ("%WL", 13), ("%WP", 14), ("%WA", 15)])
def test_register_names(probe, text, number):
    assert probe.get_reg_id(text) == number


@pytest.mark.parametrize("text", ["%a0", "%A8", "%A0 ", " %A0", "", "A0", "%PCD\t", "%Wa"])
def test_register_names_match_exactly(probe, text):
    assert failure(lambda: probe.get_reg_id(text)) == (
        DIAGNOSTIC + "\nreg " + text + " con`t be found")


@pytest.mark.parametrize("text, mask", [
    ("!E0", 1), ("!E15", 0x8000), ("!E0|!E3", 9), ("!E0 | !E3", 9), (" ! E 1 5 ", 0x8000),
    ("!E0|!E0", 1), ("!DRED|!E0", 1), ("!PLED", 2), ("!EVTG|!E1", 6),
    ("|".join("!E%d" % n for n in range(16)), 0xFFFF)])
def test_event_expressions(probe, text, mask):
    assert probe.get_event_id(text) == mask


@pytest.mark.parametrize("text, term", [
    ("E0", "E0"), ("!e0", "!e0"), ("!E16", "!E16"), ("!E1|!BAD|E2", "!BAD"),
    ("!E1 | !B AD", "!BAD"), ("!X1|E0", "!X1"), ("!E0||!E1", ""), ("|!E0", ""),
    ("!E0|", ""), ("", ""), ("   ", ""), ("!E0\t", "!E0\t"), ("!", "!")])
def test_event_expression_fails_at_its_first_bad_term(probe, text, term):
    assert failure(lambda: probe.get_event_id(text)) == (
        DIAGNOSTIC + "\nevent " + term + " con`t be found")


@pytest.mark.parametrize("text, address", [
    ("&10", 10), ("&0x10", 16), ("&-1", -1), ("&+5", 5), ("&0b11", 3), ("&0o17", 15),
    ("&1_0", 10), ("&007", 7), ("&\t5", 5), ("&0x100000000", 1 << 32)])
def test_cache_addresses(probe, text, address):
    assert probe.get_cache_addr(text) == address


@pytest.mark.parametrize("text, named", [
    ("10", "10"), (" &1", " &1"), ("%A1", "%A1"), ("&0xZZ", "0xZZ"), ("&!E0", "!E0"),
    ("&", ""), ("&&1", "&1"), ("&0X10", "0X10"), ("&-0x1", "-0x1"), ("&1.0", "1.0")])
def test_unreadable_cache_addresses(probe, text, named):
    assert failure(lambda: probe.get_cache_addr(text)) == (
        DIAGNOSTIC + "\ncache addr " + named + " con`t be format")


@pytest.fixture
def worked_example_labels():
    Abi.compile("# count up\n.loop\naddi %A1, %A1, 1\nnop\nstop\n")


@pytest.mark.parametrize("text, address", [
    (".loop", 3), (".LOOP", 3), (".Loop", 3), ("$0", 3), ("$2", 5), ("$3", 6), ("$5", 8)])
def test_jump_targets(probe, worked_example_labels, text, address):
    assert probe.get_abi_addr(text) == address


@pytest.mark.parametrize("text", [
    "loop", ".nowhere", "$03", "$0x3", "$-1", "$6", "$ 0", "", "$", ".", "3", "%A0"])
def test_unresolvable_jump_targets(probe, worked_example_labels, text):
    assert failure(lambda: probe.get_abi_addr(text)) == (
        DIAGNOSTIC + "\nabi addr " + text + " con`t be format")


def test_jump_targets_read_the_live_label_table(probe, worked_example_labels):
    Abi.jump_symbol[".late"] = 77
    Abi.jump_symbol["$9"] = 10
    assert probe.get_abi_addr(".LATE") == 77
    assert probe.get_abi_addr("$9") == 13
    del Abi.jump_symbol[".loop"]
    assert failure(lambda: probe.get_abi_addr(".loop")) == (
        DIAGNOSTIC + "\nabi addr .loop con`t be format")
