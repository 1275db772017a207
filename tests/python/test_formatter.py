"""The formatter: its one layout, what it leaves alone, and that it never
changes what a program means (bytes, labels and faults), on programs
generated from the instruction facts."""

import io
import os
import re
import runpy
import subprocess
import sys
from pathlib import Path
from types import SimpleNamespace

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from orrery.compiler.assembler import Abi
from orrery.compiler.assembly import assemble
from orrery.compiler import facts, format_settings
from orrery.compiler.format_settings import FormatSettings, SettingsError, SettingsUnread, load_settings
from orrery.compiler.formatter import format_lines, format_program, run_fmt

from golden import load_valid

LOWER = FormatSettings(indent_width=2, hex_digit_case="lower")
KEEP = FormatSettings(hex_digit_case="keep")

LAYOUT = [
    # (what, text, formatted with the default settings)
    ("instructions", "ADDI %A1,%A1 ,0x1f\n  mov   %A1 ,, %A2  \nNOP\n",
     "    addi %A1, %A1, 0x1F\n    mov %A1, %A2\n    nop\n"),
    ("labels at column 0, case kept", "   .Loop\n\tnop\n", ".Loop\n\tnop\n"),
    ("comments take the next line's indentation",
     "# top\n.loop\n      # body   \nnop\n# after\n.end\n# last\n",
     "# top\n.loop\n    # body\n    nop\n# after\n.end\n# last\n"),
    ("a comment after the last instruction", "nop\n#  done  \n", "    nop\n    #  done\n"),
    ("blank runs cut, none at the ends", "\n\n nop\n\n , \n\nstop\n\n\n", "    nop\n\n    stop\n"),
    ("a missing final line feed", "nop", "    nop\n"),
    ("CRLF kept", "nop \r\n\r\n\r\n.x\r\nstop", "    nop\r\n\r\n.x\r\n    stop\r\n"),
    ("trailing '#' operands kept as written", "mov %A1,%A2   # copy,  it  \n.l #  here \n",
     "    mov %A1, %A2 # copy,  it\n.l #  here\n"),
    ("an instruction of no operands with a comment", "stop #, x\n", "    stop #, x\n"),
    ("empty", "", ""),
    ("only blank lines", "\n  \n\n", ""),
    ("an operand written as a comment", "NOP # x\n", "    nop # x\n"),
]

LEFT_AS_IS = [
    "\tnop  ",                    # a tab is part of a token
    "nop\t%A1",
    "mov %A1,\t%A2",
    "frob %A1,%A2",              # an unknown mnemonic
    "commentflag   a, b",        # line markers of the registry
    "  sectionflag  LBL",
    ".Loop   nop",              # a section line that drops an instruction
    "  movi %A1, 1\u00a0",       # non-ASCII in an operand
    "nop\rstop",                 # a lone carriage return joins the two
    "mov %A1, \udcff",           # a byte that was not UTF-8
]


@pytest.mark.parametrize("what, text, formatted", LAYOUT, ids=[case[0] for case in LAYOUT])
def test_layout(what, text, formatted):
    assert format_program(text) == formatted
    assert format_program(formatted) == formatted


@pytest.mark.parametrize("line", LEFT_AS_IS)
def test_a_line_it_cannot_read_is_left_as_it_is(line):
    text = "nop\n" + line + "\n   stop\n"
    assert format_program(text) == "    nop\n" + line + "\n    stop\n"


def test_settings_change_indent_and_hex_digits():
    text = "movi %A1, 0xAbC_d\nlw %A2, &0x1f\n# 0xab\n"
    assert format_program(text, LOWER) == "  movi %A1, 0xabc_d\n  lw %A2, &0x1f\n  # 0xab\n"
    assert format_program(text, KEEP) == "    movi %A1, 0xAbC_d\n    lw %A2, &0x1f\n    # 0xab\n"
    assert format_program(text) == "    movi %A1, 0xABC_D\n    lw %A2, &0x1F\n    # 0xab\n"
    # Only notations the assembler reads as hexadecimal change; comments never do.
    assert format_program("nop 0X1f, 0x1g, $0x1f # 0xab\n") == "    nop 0X1f, 0x1g, $0x1f # 0xab\n"


def test_hex_digits_keep_their_case_on_a_faulty_line():
    # A message quotes its line's operands: "%A9" makes the first line faulty,
    # and a label that only an earlier program defined counts as missing.
    Abi.compile(".elsewhere\nnop")
    text = "movi %A9, 0xff\nmovi %A1, 0xff\nblti %A1, 0xff, .elsewhere\n"
    assert format_program(text) == "    movi %A9, 0xff\n    movi %A1, 0xFF\n    blti %A1, 0xff, .elsewhere\n"


def test_the_label_table_is_left_as_it_was():
    Abi.compile(".kept\nnop")
    before = dict(Abi.jump_symbol)
    format_program(".other\nmovi %A1, 0xff\njali .other\nmovi %A9, 0xab\n")
    assert Abi.jump_symbol == before


def test_format_lines_lays_out_the_range_only():
    text = "NOP\n\n\n  # c\nMOV %A1,%A2\n\n\nSTOP"
    assert format_lines(text, 1, 4) == "NOP\n\n    # c\n    mov %A1, %A2\n\n\nSTOP"
    assert format_lines(text, 5, 7) == "NOP\n\n\n  # c\nMOV %A1,%A2\n\n    stop\n"
    assert format_lines(text, 0, 100) == format_program(text)


# --- meaning -----------------------------------------------------------------

INSTRUCTIONS = facts.instructions()
REGISTERS = facts.register_names()
EVENTS = facts.event_names()
LABELS = [".loop", ".Loop", ".END", ".x_1"]


def case_mixed(text, draw):
    flips = draw(st.lists(st.booleans(), min_size=len(text), max_size=len(text)))
    return "".join(c.upper() if flip else c.lower() for c, flip in zip(text, flips))


@st.composite
def digits(draw, alphabet, mixed_case=False, max_size=12):
    text = draw(st.text(alphabet, min_size=1, max_size=max_size))
    if mixed_case:
        text = case_mixed(text, draw)
    cuts = draw(st.sets(st.integers(1, len(text) - 1), max_size=3)) if len(text) > 1 else set()
    return "".join(("_" if i in cuts else "") + c for i, c in enumerate(text))


@st.composite
def numbers(draw, valid):
    kind = draw(st.sampled_from(["dec", "hex", "bin", "oct"] + ([] if valid else ["bad", "big"])))
    if kind == "dec":
        return draw(st.sampled_from(["", "+"] if valid else ["", "+", "-"])) + draw(
            digits("0123456789", max_size=2 if valid else 12))
    if kind == "bad":
        return draw(st.sampled_from(["0X1F", "1__0", "0x", "-0x10", "1.5", "0b102", "_1", "1_"]))
    if kind == "big":
        return "0x" + "F" * draw(st.integers(9, 40))
    prefix, alphabet, most = {"hex": ("0x", "0123456789abcdef", 2), "bin": ("0b", "01", 8),
                              "oct": ("0o", "01234567", 2)}[kind]
    return prefix + draw(st.sampled_from(["", "_"])) + draw(
        digits(alphabet, mixed_case=kind == "hex", max_size=most if valid else 12))


@st.composite
def events(draw, valid):
    names = draw(st.lists(st.sampled_from(EVENTS if valid else EVENTS + ("!X", "E1", "!e0")),
                          min_size=1, max_size=3))
    return "|".join(names)


@st.composite
def operand(draw, kind, any_case, valid):
    if not valid and draw(st.integers(0, 9)) == 0:  # now and then one of another kind
        kind = draw(st.sampled_from(["register", "event", "immediate", "cache_address", "jump_target"]))
    if kind == "register":
        name = draw(st.sampled_from(REGISTERS if valid else REGISTERS + ("%A9", "%X")))
        lower = any_case or not valid and draw(st.integers(0, 5)) == 0
        return name.lower() if lower and draw(st.booleans()) else name
    if kind == "event":
        return draw(events(valid))
    if kind == "immediate":
        if draw(st.integers(0, 5)) == 0:
            return draw(events(valid))
        return draw(numbers(valid))
    if kind == "cache_address":
        return "&" + draw(numbers(valid)) if valid or draw(st.integers(0, 7)) else draw(st.sampled_from(["16", "&"]))
    if draw(st.booleans()):
        return case_mixed(draw(st.sampled_from(LABELS if valid else LABELS + [".nowhere"])), draw)
    return "$" + str(draw(st.integers(0, 2 if valid else 30)))


SEPARATORS = st.sampled_from([", ", ",", " , ", " ", ",,", "  ,  "])


@st.composite
def instruction_line(draw, valid):
    mnemonic = draw(st.sampled_from(sorted(m for m, f in INSTRUCTIONS.items() if not (valid and f.refused))))
    kinds = [o.kind for o in INSTRUCTIONS[mnemonic].operands]
    if not valid:
        kinds = (kinds + ["immediate"])[:max(len(kinds) + draw(st.sampled_from([0, 0, 0, -1, 1])), 0)]
    any_case = mnemonic in facts.lower_case_register_mnemonics()
    operands = [draw(operand(kind, any_case, valid)) for kind in kinds]
    text = draw(st.sampled_from(["", "  ", ", "])) + case_mixed(mnemonic, draw)
    for index, written in enumerate(operands):
        text += draw(st.sampled_from([" ", "  ", ","])) if index == 0 else draw(SEPARATORS)
        text += written
    if draw(st.integers(0, 5)) == 0:
        text += draw(st.sampled_from([" # note", " #x, y", "  # caf\u00e9  "]))
    return text + draw(st.sampled_from(["", "", "  "]))


LAYOUT_LINES = st.one_of(
    st.sampled_from(["", "", "   ", " , ", "# comment", "   #x  ", "none", "NONE %A1"]),
    st.builds(lambda lead, label, tail: lead + label + tail, st.sampled_from(["", "  "]),
              st.sampled_from(LABELS), st.sampled_from(["", " ", " # here"])))
ODD_LINES = st.sampled_from(["\tnop", "nop\t", "frob 1", "commentflag x", "sectionflag LBL", "sectionflag",
                             ".Loop nop", "mov %A1,\t%A2"])


@st.composite
def programs(draw):
    """Programs of every instruction and notation; about half of them assemble."""
    valid = draw(st.booleans())
    lines = draw(st.lists(st.one_of(instruction_line(valid), LAYOUT_LINES,
                                    *([] if valid else [ODD_LINES])), max_size=20))
    if valid:  # every label that a jump may name is defined somewhere
        for label in LABELS:
            lines.insert(draw(st.integers(0, len(lines))), label)
    text = draw(st.sampled_from(["\n", "\r\n"])).join(lines)
    return text + draw(st.sampled_from(["", "\n"]))


def outcome(text):
    """What the assembler makes of `text` in a new process: first fault, every fault."""
    saved = dict(Abi.jump_symbol)
    try:
        Abi.jump_symbol.clear()
        first = assemble(text)
        Abi.jump_symbol.clear()
        every = assemble(text, all_faults=True)
    finally:
        Abi.jump_symbol.clear()
        Abi.jump_symbol.update(saved)
    return first, every


def code_lines(text):
    """1-based numbers of the lines that hold a token: the lines the formatter keeps."""
    return [n for n, line in enumerate(text.split("\n"), 1) if line.strip(" ,\r")]


def placed(fault, moved):
    # Messages number lines over the text with the assembler's 3 header lines in front.
    header = len(Abi.header_instructions) - 1
    message = re.sub(r"^in line (-?\d+):", lambda m: "in line %d:" % (moved[int(m.group(1)) - header] + header),
                     fault.message) if fault.line else fault.message
    return fault.kind, moved.get(fault.line, fault.line), fault.reason, message


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(programs(), st.sampled_from([FormatSettings(), LOWER, KEEP]))
def test_formatting_keeps_what_a_program_means(text, chosen):
    formatted = format_program(text, chosen)
    assert format_program(formatted, chosen) == formatted
    before, after = code_lines(text), code_lines(formatted)
    assert len(before) == len(after)  # no line that counts for $n is added, dropped or moved
    moved = dict(zip(before, after))
    (first, every), (first_after, every_after) = outcome(text), outcome(formatted)
    assert first_after.code == first.code
    assert first_after.labels == first.labels
    assert every_after.labels == every.labels
    for old, new in ((first, first_after), (every, every_after)):
        assert [placed(fault, moved) for fault in old.faults] == [
            (f.kind, f.line, f.reason, f.message) for f in new.faults]


def test_every_instruction_written_loosely_keeps_its_words():
    for fact in INSTRUCTIONS.values():
        mnemonic, *operands = fact.example.replace(",", "").split(" ")
        loose = "  %s  %s  " % (mnemonic.upper(), ",".join(operands))
        formatted = format_program(loose, KEEP)
        assert formatted == "    %s\n" % " ".join([mnemonic] + [", ".join(operands)] * bool(operands))
        (before, _), (after, _) = outcome(loose), outcome(formatted)
        assert (after.code, [f.message for f in after.faults]) == (before.code, [f.message for f in before.faults])


@pytest.mark.parametrize("name", ["golden lines", "benchmark program"])
def test_long_programs_keep_their_bytes_and_labels(name):
    if name == "golden lines":
        program = "\n".join(case.source for case in load_valid())
    else:
        bench = runpy.run_path(str(Path(__file__).resolve().parents[2] / "bench" / "program.py"))
        program = bench["make_program"](3000, mix="broad-crlf")
    formatted = format_program(program)
    (before, _), (after, _) = outcome(program), outcome(formatted)
    assert before.code is not None and (after.code, after.labels) == (before.code, before.labels)
    assert format_program(formatted) == formatted != program


# --- settings ----------------------------------------------------------------

def test_settings_from_the_nearest_pyproject(tmp_path):
    pytest.importorskip("tomllib" if sys.version_info >= (3, 11) else "tomli")
    (tmp_path / "pyproject.toml").write_text('[tool.orrery-asm]\nindent-width = 2\nhex-digit-case = "lower"\n')
    inner = tmp_path / "src" / "deep"
    inner.mkdir(parents=True)
    assert load_settings(str(inner / "a.seq")) == LOWER
    (tmp_path / "src" / "pyproject.toml").write_text("[project]\nname = 'x'\n")
    assert load_settings(str(inner)) == FormatSettings()


@pytest.mark.parametrize("body, words", [
    ("indent-width = 0", "indent-width must be"),
    ("indent-width = true", "indent-width must be"),
    ('hex-digit-case = "title"', "hex-digit-case must be"),
    ("tabs = 1", "unknown key 'tabs'"),
    ("indent-width = [", ""),
])
def test_bad_settings_are_refused_with_the_file_named(tmp_path, body, words):
    pytest.importorskip("tomllib" if sys.version_info >= (3, 11) else "tomli")
    (tmp_path / "pyproject.toml").write_text("[tool.orrery-asm]\n" + body + "\n")
    with pytest.raises(SettingsError, match=re.escape(str(tmp_path / "pyproject.toml")) + ".*" + re.escape(words)):
        load_settings(str(tmp_path))


def test_without_a_toml_reader_the_defaults_are_used_with_a_warning(tmp_path, monkeypatch, capsys):
    (tmp_path / "pyproject.toml").write_text("[tool.orrery-asm]\nindent-width = 2\n")
    (tmp_path / "a.seq").write_bytes(b"nop")
    monkeypatch.setattr(format_settings, "_toml_reader", lambda: None)
    with pytest.warns(SettingsUnread, match="tomli"):
        assert load_settings(str(tmp_path)) == FormatSettings()
    assert run_fmt([str(tmp_path / "a.seq")], check=False, diff=False) == 0
    assert "tomli" in capsys.readouterr().err
    assert (tmp_path / "a.seq").read_bytes() == b"    nop\n"


# --- the command -------------------------------------------------------------

UGLY = "NOP\r\n\r\n\r\nmov %A1,%A2   \r\n".encode() + b"# \xff\r\n"
PRETTY = b"    nop\r\n\r\n    mov %A1, %A2\r\n    # \xff\r\n"


def test_fmt_rewrites_in_place_keeping_bytes_it_cannot_decode(tmp_path):
    program = tmp_path / "a.seq"
    program.write_bytes(b"\xef\xbb\xbf" + UGLY)
    program.chmod(0o640)
    tidy = tmp_path / "b.seq"
    tidy.write_bytes(PRETTY)
    assert run_fmt([str(program), str(tidy)], check=False, diff=False) == 0
    assert program.read_bytes() == b"\xef\xbb\xbf" + PRETTY
    assert program.stat().st_mode & 0o777 == 0o640
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.seq", "b.seq"]


def test_fmt_check_and_diff_write_nothing(tmp_path, capsysbinary):
    program = tmp_path / "a.seq"
    program.write_bytes(UGLY)
    tidy = tmp_path / "b.seq"
    tidy.write_bytes(PRETTY)
    assert run_fmt([str(tidy)], check=True, diff=False) == 0
    assert run_fmt([str(program), str(tidy)], check=True, diff=False) == 1
    assert b"a.seq: would be reformatted" in capsysbinary.readouterr().err
    assert run_fmt([str(program)], check=False, diff=True) == 0
    out = capsysbinary.readouterr().out
    assert out.startswith(b"--- %s\n" % str(program).encode())
    assert b"-NOP\r\n" in out and b"+    nop\r\n" in out and b"+    # \xff\r\n" in out
    assert program.read_bytes() == UGLY


def test_fmt_filters_standard_input(monkeypatch, capsys):
    monkeypatch.setattr(sys, "stdin", SimpleNamespace(buffer=io.BytesIO(b"STOP")))
    assert run_fmt(["-"], check=False, diff=False) == 0
    assert capsys.readouterr().out == "    stop\n"


def test_fmt_reports_a_file_it_cannot_read_and_goes_on(tmp_path, capsys):
    program = tmp_path / "a.seq"
    program.write_bytes(b"NOP")
    assert run_fmt([str(tmp_path / "missing.seq"), str(program)], check=False, diff=False) == 2
    assert "missing.seq: cannot read" in capsys.readouterr().err
    assert program.read_bytes() == b"    nop\n"


def test_the_command_line_formats(tmp_path):
    program = tmp_path / "a.seq"
    program.write_bytes(b"NOP\n\n\nstop")

    def fmt(*args, stdin=b""):
        return subprocess.run([sys.executable, "-m", "orrery.compiler", "fmt", *args], input=stdin,
                              capture_output=True, cwd=str(tmp_path))

    checked = fmt("--check", "a.seq")
    assert (checked.returncode, checked.stdout) == (1, b"") and b"a.seq" in checked.stderr
    assert fmt("-", stdin=b"STOP").stdout == b"    stop\n"
    assert fmt("a.seq").returncode == 0
    assert program.read_bytes() == b"    nop\n\n    stop\n"
    assert fmt("--check", "--diff", "a.seq").returncode == 0


@pytest.mark.skipif(os.geteuid() != 0, reason="only root can give a file to another user")
def test_fmt_keeps_the_owner_group_and_mode_of_a_file_it_rewrites(tmp_path):
    program = tmp_path / "a.seq"
    program.write_bytes(b"NOP")
    program.chmod(0o664)
    os.chown(str(program), 12345, 23456)
    assert run_fmt([str(program)], check=False, diff=False) == 0
    info = program.stat()
    assert program.read_bytes() == b"    nop\n"
    assert (info.st_uid, info.st_gid, info.st_mode & 0o777) == (12345, 23456, 0o664)
