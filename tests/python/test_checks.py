"""orrery.compiler.checks: every diagnostic with its code, span, words and fix."""

import os

import pytest
from hypothesis import example, given, strategies as st

from orrery.compiler import assemble, checks, source
from orrery.compiler.assembler import Abi, AddiAbi, AsmSyntaxError, NopAbi, _screen_lines
from orrery.compiler.checks import CHECKS, FAULT_CODES, check, select_checks

# program -> every diagnostic it gets with the command line's defaults, as
# (code, line, column, end_column, the fix's replacement or None).
CASES = [
    ("nop\nstop\n", []),
    # Hints on errors.
    ("lopii 3, .x", [("E001", 1, 1, 6, "lopi")]),
    ("STP", [("E001", 1, 1, 4, "STOP")]),
    ("frobnicate", [("E001", 1, 1, 11, None)]),
    ("loop:\njr %A1\nj .LOOP", [("E001", 1, 1, 6, ".loop"), ("E007", 3, 3, 8, ".loop")]),
    ("loop: nop", [("E001", 1, 1, 6, ".loop\n")]),
    (".loop:\nnop\nj .loop", [("E007", 3, 3, 8, ".loop")]),
    ("jji loop\n.loop", [("E007", 1, 5, 9, ".loop")]),
    ("addi %a1, %A1, 1", [("E003", 1, 6, 9, "%A1")]),
    ("addi %A1, %A1, %a1", [("E005", 1, 16, 19, None)]),    # an immediate, not a register
    ("mov %a9, %A1", [("E003", 1, 5, 8, None)]),            # mov upper-cases: %A9 is no register
    ("eclr !e0|!E1", [("E004", 1, 6, 13, "!E0|!E1")]),
    ("nop\t%A0", [("E001", 1, 1, 8, "nop %A0")]),
    ("\t# x", [("E001", 1, 1, 3, "#")]),
    ("addi %A1, #, x", [("E003", 1, 11, 12, None)]),       # '#' bound as an operand
    ("add %A0,%A1", [("E002", 1, 1, 4, None)]),
    ("capi 256, 1, 1, 1, 1", [("E008", 1, 6, 9, None)]),
    # Lines that assemble but do not mean what they seem.
    ("nop # done", [("W102", 1, 5, 11, "\n# done")]),
    ("addi %A1, %A1, 1 #, x\r", [("W102", 1, 18, 22, "\r\n#, x")]),
    ("capi 2, 300, 200, 100, 1, 7", [("W101", 1, 27, 28, "")]),
    ("jr %A1 %A2, %A3 # x", [("W101", 1, 8, 16, ""), ("W102", 1, 17, 20, "\n# x")]),
    ("stop now", [("W101", 1, 6, 9, "")]),
    ("none 1", [("W101", 1, 6, 7, "")]),
    ("commentflag 1 2", []),
    (".loop nop, 1\njr %A1", [("W103", 1, 7, 13, "\nnop, 1")]),
    (".loop # top\njr %A1", []),                          # a comment is dropped as a comment is
    ("sectionflag LBL\nnop", [("W104", 1, 13, 16, ".LBL")]),
    ("sectionflag .ok x\nnop", [("W101", 1, 17, 18, "")]),
    ("addi %A1, %A1, 1\t", [("W105", 1, 16, 18, "1")]),
    (".end\xa0\nnop", [("W105", 1, 1, 6, ".end")]),
    (".a\nnop\n.A\nj .a", [("W106", 3, 1, 3, None)]),
    ("sectionflag .a\n.a\nj .a", [("W106", 2, 1, 3, None)]),
    # Errors hide their token's warnings; every error is reported.
    ("mov\t%A0 %A9", [("E001", 1, 1, 8, "mov %A0")]),
    ("foo\nmov %A0, %A9\nnop # x", [("E001", 1, 1, 4, None), ("E003", 2, 10, 13, None),
                                    ("W102", 3, 5, 8, "\n# x")]),
    ("mov %A1, %A\udcff", [("E003", 1, 10, 13, None), ("E012", 1, 12, 13, None)]),
]


def found(analysis):
    return [(d.code, d.line, d.column, d.end_column, d.fix.replacement if d.fix else None)
            for d in analysis.diagnostics]


def apply(program, fix):
    lines = program.split("\n")
    text = lines[fix.line - 1]
    lines[fix.line - 1] = text[:fix.column - 1] + fix.replacement + text[fix.end_column - 1:]
    return "\n".join(lines)


@pytest.mark.parametrize("program, expected", CASES)
def test_diagnostics_spans_and_fixes(program, expected):
    analysis = check(program)
    assert found(analysis) == expected
    for diagnostic in analysis.diagnostics:
        info = next(info for info in CHECKS if info.code == diagnostic.code)
        assert (diagnostic.name, diagnostic.severity) == (info.name, info.severity)
        if diagnostic.fix is not None:
            # A fix takes its diagnostic away.
            fixed = found(check(apply(program, diagnostic.fix)))
            assert [f for f in fixed if f[:3] == (diagnostic.code, diagnostic.line, diagnostic.column)] == []


def test_errors_carry_the_assemblers_message_and_plain_words():
    program = "# one\nmov %A0, %A9\nlopii\ncapi 256, 1, 1, 1, 1\nfoo\nsectionflag\ncse %A1\n"
    analysis = check(program)
    faults = assemble(program, all_faults=True).faults
    errors = [d for d in analysis.diagnostics if d.severity == "error"]
    assert [(d.line, d.column, d.exact) for d in errors] == [(f.line, f.column, f.message) for f in faults]
    assert [d.message for d in errors] == [f.explanation for f in faults]
    assert [f.explanation for f in faults] == [
        "'%A9' is not a register name",
        "unknown instruction 'lopii'; did you mean 'lopi'?",
        "the value of '256' does not fit its field (%s)" % faults[2].reason,
        "unknown instruction 'foo'",
        "'sectionflag' needs a label",
        "'cse' is not supported by the assembler",
    ]
    assert analysis.assembly.code is None and analysis.assembly.faults == faults


def test_notes_and_warnings_leave_the_machine_code():
    program = ".top\nnop # x\n.unused\njali .top\n"
    for editor, codes in ((False, ["W102"]), (True, ["W102", "N201"])):
        analysis = check(program, editor=editor)
        assert [d.code for d in analysis.diagnostics] == codes
        assert analysis.assembly.code == Abi.compile(program)
    (note,) = [d for d in check(program, editor=True).diagnostics if d.code == "N201"]
    assert (note.severity, note.line, note.column, note.end_column) == ("note", 3, 1, 8)
    assert check(program, enabled=frozenset()).diagnostics == ()


def test_a_long_line_is_quoted_in_part():
    long = "x" * 100_000
    program = "%s\n.l %s\nmov %%A1, %%%s\n" % (long, long, long)
    analysis = check(program)
    assert [d.code for d in analysis.diagnostics] == ["E001", "W103", "E003"]
    assert all(len(d.message) < 400 and "\u2026" in d.message for d in analysis.diagnostics)
    assert analysis.diagnostics[0].exact == assemble(program, all_faults=True).faults[0].message


def test_a_label_defined_again_points_to_the_first():
    (warning,) = check(".Loop\nnop\n  .LOOP\njr %A1\n").diagnostics
    assert (warning.code, warning.line, warning.column, warning.message) == (
        "W106", 3, 3, "label '.loop' is defined again; jumps to it go here")
    assert [(r.line, r.column, r.end_column, r.message) for r in warning.related] == [
        (1, 1, 6, "first defined here")]


def test_a_label_with_a_colon_that_a_jump_misses():
    (error,) = check("  .loop:\nnop\nj .LOOP\n").diagnostics
    assert error.message == ("'.LOOP' is not a defined label or instruction position; "
                             "the label on line 1 is '.loop:', colon included")
    assert (error.fix.line, error.fix.column, error.fix.end_column, error.fix.replacement) == (1, 3, 9, ".loop")
    assert [(r.line, r.column) for r in error.related] == [(1, 3)]


def test_select_checks_by_name_or_code():
    cli, editor = select_checks(), select_checks(editor=True)
    assert editor - cli == {"N201"} and {"E001", "W101", "W106"} <= cli
    assert select_checks(["unused-label"], ["W101", "comment-after-operands"]) == cli - {"W101", "W102"} | {"N201"}
    assert select_checks(["w105"]) == cli
    for enable, disable in ((["nonsense"], []), ([], ["nonsense"])):
        with pytest.raises(ValueError, match="unknown warning 'nonsense'"):
            select_checks(enable, disable)
    with pytest.raises(ValueError, match="cannot be turned off"):
        select_checks(disable=["unknown-mnemonic"])


def test_every_check_has_a_stable_code_and_name():
    codes = [info.code for info in CHECKS]
    assert codes == sorted(codes, key=lambda code: ("EWN".index(code[0]), code)) and len(set(codes)) == len(codes)
    assert len({info.name for info in CHECKS}) == len(CHECKS)
    assert sorted(FAULT_CODES.values()) == [c for c in codes if c.startswith("E")][:len(FAULT_CODES)]
    for info in CHECKS:
        assert info.severity == {"E": "error", "W": "warning", "N": "note"}[info.code[0]]
        assert info.on_in_editor and (info.on_in_cli or info.severity == "note")


def test_host_derived_classes(fresh_name):
    class Constants(AddiAbi):          # the built-in step binds: surplus is ignored
        mnemonic = fresh_name("hostconst")
        op_code = 5

    class Reading(NopAbi):             # host code may read every operand text
        mnemonic = fresh_name("hostread")

        def _raw(self):
            return [len(self.abi_param), 0, 0, 0, 0x7E]

    class Raising(NopAbi):
        mnemonic = fresh_name("hostraise")

        def _raw(self):
            raise AsmSyntaxError("no, says the host")

    class Odd(NopAbi):
        mnemonic = fresh_name("hostodd")
        _init = "not callable"

    program = "%s %%A1, %%A1, 1, 9\n%s a, b, c\n%s x\n" % (Constants.mnemonic, Reading.mnemonic,
                                                          Raising.mnemonic)
    analysis = check(program)
    assert found(analysis) == [("W101", 1, len(Constants.mnemonic) + 15, len(Constants.mnemonic) + 16, ""),
                               ("E011", 3, 1, len(Raising.mnemonic) + 1, None)]
    assert (analysis.diagnostics[1].message, analysis.diagnostics[1].exact) == (
        "no, says the host", "no, says the host")
    (error,) = check("nop # x\n%s 1 2\n" % Odd.mnemonic).diagnostics[:1]
    assert (error.code, error.line) == ("E011", 0) and error.message.startswith("TypeError: ")
    with pytest.raises(TypeError):
        check(b"nop")  # type: ignore[arg-type]


PIECES = ["nop", "addi", "lopi", "capi", "mov", "sectionflag", "commentflag", "%a1", "%A1", "!e0", "1", "$0",
          ".l", ".L", "l:", ".l:", "#", "x", " ", ",", "\t", "\r", "\xa0", "\n", "\udcff", "é"]


@given(st.lists(st.sampled_from(PIECES), max_size=24).map("".join))
def test_any_text_gets_diagnostics_within_its_lines(program):
    lines = program.split("\n")
    analysis = check(program, editor=True)
    for diagnostic in analysis.diagnostics:
        places = [diagnostic] + list(diagnostic.related) + ([diagnostic.fix] if diagnostic.fix else [])
        for place in places:
            if place.line == 0:
                continue
            assert 1 <= place.column <= place.end_column <= len(lines[place.line - 1]) + 1
    assert (analysis.assembly.code is None) == any(d.severity == "error" for d in analysis.diagnostics)


@pytest.mark.parametrize("limits, label", [
    ({}, tuple),                                  # its items are no Label's fields
    ({}, type("WithDict", (tuple,), {})),         # storage of its own beyond the items
    ({}, os.stat_result),                         # fields beyond its size, which it frees
    ({"nop": 1.5}, source.Label),
    ({1: 1}, source.Label),
])
def test_the_native_screen_refuses_what_it_cannot_use(limits, label):
    with pytest.raises(TypeError):
        _screen_lines("nop\n.a\nj .a\n", "#", ".", limits, label)


# (comment tag, section tag) as a host may set them; the pieces below hold them and their parts.
TAGS = [("#", "."), ("//", ".."), ("#", "\u0101")]


@given(st.sampled_from(TAGS),
       st.lists(st.sampled_from(PIECES + ["jr", "j", "SectionFlag", "none", ".", "x.l", " ", "\n", "/", "//",
                                          "..", "..l", "\u0101l", "\U0001d400"]), max_size=40).map("".join))
@example(("#", "."), ".a\nj .a\n.b x\nj .b\n.c\r\nj .c, .a\r\nnop\r # x\n")  # close lines between others
@example(("//", ".."), "..a // x\nnop //x\n..b\r\nj ..b, ..a\n..c ..b\nj ..c\n/x ..b\n.x\n\U0001d400\nj ..a\n")
def test_the_searches_miss_no_line_that_reading_every_line_finds(tags, program):
    # The scan reads closely only the lines its native pass finds; reading
    # every line closely, with the white space found by a search of its own,
    # must find nothing more, and the same labels in the same order.
    def findings(run):
        run.labels()
        return sorted(run.found, key=lambda d: (d.line, d.column, d.code)), run.definitions, run.references

    searched = checks._Run(program, select_checks(editor=True), *tags, ())
    searched.scan()
    every = checks._Run(program, select_checks(editor=True), *tags, ())
    every.spaced = frozenset(source.other_space_lines(program))
    for number in range(1, len(every.texts) + 1):
        every.closely(number)
    every.definitions.sort(key=lambda label: (label.line, label.start))
    every.references.sort(key=lambda label: (label.line, label.start))
    for label in every.definitions:
        every.first_definition.setdefault(label.key, label)
    assert findings(searched) == findings(every)
