"""The orrery-asm command line: outputs, error reports, check, listing, disasm."""

import errno
import json
import os
import subprocess
import sys
import types
from pathlib import Path

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from cli_run import ENTRY, PROGRAM, process, run, words_of, workdir, write  # noqa: F401
from install_kind import editable_install
from orrery.compiler import cli
from orrery.compiler.assembler import Abi


class TestAssemble:
    def test_default_output_is_program_with_bin_suffix(self, workdir, run):
        write("count.seq", PROGRAM)
        assert run("count.seq") == (0, "", "")
        assert (workdir / "count.bin").read_bytes() == Abi.compile(PROGRAM)

    def test_hex_prints_little_endian_words(self, workdir, run):
        write("count.seq", PROGRAM)
        status, out, _ = run("--format", "hex", "count.seq")
        assert status == 0
        lines = out.splitlines()
        assert lines == ["%016x" % word for word in words_of(Abi.compile(PROGRAM))]
        assert lines[0] == "8009000100000000"   # caps 1 %PCD
        assert lines[-1] == "ff00000000000000"  # stop
        assert not (workdir / "count.bin").exists()

    def test_stdin_and_explicit_outputs(self, workdir, run):
        assert run("-", "-o", "out.bin", stdin=PROGRAM.encode())[0] == 0
        assert (workdir / "out.bin").read_bytes() == Abi.compile(PROGRAM)
        # Standard input goes to standard output unless told otherwise.
        status, out, _ = run("-", stdin=b"stop\n")
        assert status == 0 and out.encode("utf-8", "surrogateescape") == Abi.compile("stop\n")

    def test_carriage_returns_reach_the_assembler_untranslated(self, workdir, run):
        write("crlf.seq", "nop\r\nstop\r\n")
        assert run("crlf.seq")[0] == 0
        assert (workdir / "crlf.bin").read_bytes() == Abi.compile("nop\nstop\n")
        # A lone carriage return joins "nop" and "stop" for the assembler.
        write("cr.seq", "nop\rstop\n")
        status, _, err = run("cr.seq")
        assert (status, err) == (1, "cr.seq:1:1: error: unknown instruction 'nopstop'\n"
                                    "nop\\rstop\n"
                                    "^~~~~~~~~\n")

    def test_several_programs_each_get_their_file(self, workdir, run):
        write("a.seq", "nop\n")
        write("b.seq", "stop\n")
        assert run("a.seq", "b.seq")[0] == 0
        assert (workdir / "a.bin").read_bytes() == Abi.compile("nop\n")
        assert (workdir / "b.bin").read_bytes() == Abi.compile("stop\n")


# Each line as the second line of a file, reported at the file's own line 2
# with one line number, although the assembler's message counts it as line 4.
FAULTS = [
    # line, column, width, the reason as people read it
    ("mov %A1, %A9", 10, 3, "'%A9' is not a register name"),
    ("mov %a9, %A1", 5, 3, "'%a9' is not a register name"),
    ("movi %A0, !E1|!BAD", 11, 8, "'!E1|!BAD' is not an expression of known events"),
    ("movi %A0, 0X1F", 11, 4, "'0X1F' is not a number"),
    ("lw %A0, 10", 9, 2, "'10' is not a data-cache address ('&' and a number)"),
    ("j .nowhere", 3, 8, "'.nowhere' is not a defined label or instruction position"),
    ("  foo %A0", 3, 3, "unknown instruction 'foo'"),
    ("add %A0,%A1", 1, 3, "too few operands for 'add'; it takes: add [target], [src_a], [src_b]"),
    ("cse %A1", 1, 3, "'cse' is not supported by the assembler"),
    ("capi 1, 2, 70000, 3, 4", 12, 5, "the value of '70000' does not fit its field ("),
    ("sectionflag", 1, 11, "'sectionflag' needs a label"),
]


@pytest.mark.parametrize("line, column, width, reason", FAULTS)
def test_error_report(workdir, run, line, column, width, reason):
    program = "# one fault\n%s\nstop\n" % line
    write("bad.seq", program)
    (workdir / "bad.bin").write_bytes(b"previous")
    status, out, err = run("bad.seq")
    assert status == 1 and out == ""
    # One line number, the file's own; the assembler's message is left to JSON.
    head, source, caret = err.rstrip("\n").split("\n")
    assert head.startswith("bad.seq:2:%d: error: %s" % (column, reason))
    assert (source, caret) == (line, " " * (column - 1) + "^" + "~" * (width - 1))
    # No output file written or truncated, and no temporary left behind.
    assert (workdir / "bad.bin").read_bytes() == b"previous"
    assert sorted(p.name for p in workdir.iterdir()) == ["bad.bin", "bad.seq"]
    status, _, err = run("--diagnostics-format", "json", "bad.seq")
    with pytest.raises(Exception) as compiled:
        Abi.compile(program)
    record = json.loads(err)
    assert (record["line"], record["column"], record["end_column"]) == (2, column, column + width)
    assert record["message"] == str(compiled.value) and record["text"].startswith(reason)


def test_a_build_reports_every_error_and_writes_nothing(workdir, run):
    write("good.seq", "stop\n")
    write("bad.seq", "foo\nnop\nmov %A9, %A1\n")
    write("worse.seq", "add %A0\n")
    (workdir / "bad.bin").write_bytes(b"previous")
    status, _, err = run("good.seq", "bad.seq", "worse.seq")
    assert status == 1
    assert [line.split(": error")[0] for line in err.splitlines() if ": error: " in line] == [
        "bad.seq:1:1", "bad.seq:3:5", "worse.seq:1:1"]
    assert not (workdir / "good.bin").exists()
    assert (workdir / "bad.bin").read_bytes() == b"previous"


def test_a_program_that_cannot_be_read_hides_no_other_diagnostic(workdir, run):
    write("bad.seq", "foo\n")
    status, _, err = run("missing.seq", "bad.seq")
    assert status == 1
    assert [line.split(": error")[0] for line in err.splitlines() if ": error: " in line] == [
        "missing.seq", "bad.seq:1:1"]


def test_programs_whose_outputs_are_one_file_are_refused(workdir, run):
    write("a.seq", "stop\n")
    write("a.s", "nop\nstop\n")
    status, _, err = run("a.seq", "a.s")
    assert status == 2
    assert err.endswith("error: a.seq and a.s would both be written to a.bin; nothing written\n")
    assert not (workdir / "a.bin").exists()


def test_control_characters_are_escaped_and_the_caret_follows(workdir, run):
    write("tab.seq", "mov\t%A0 %A9\n")   # the tab is part of the mnemonic token
    _, _, err = run("tab.seq")
    assert err.split("\n")[0].startswith("tab.seq:1:1: error: unknown instruction 'mov\\t%A0'")
    # The fix goes under what it replaces.
    assert err.split("\n")[1:4] == ["mov\\t%A0 %A9", "^~~~~~~~", "mov %A0"]
    write("esc.seq", "nop\nmov %A0,\t\x1b[2J%A9\x7f\n")  # the operand holds a terminal escape
    _, _, err = run("esc.seq")
    assert err.split("\n")[1:3] == ["mov %A0,\\t\\x1b[2J%A9\\x7f",
                                    "        ^" + "~" * 15]
    assert not any(c in err for c in "\t\x1b\x7f")


LONG = 1_000_000


@pytest.mark.parametrize("line, shown, caret", [
    # A long operand at fault: its start is shown.
    ("mov %A0, %" + "Z" * LONG, "mov %A0, %" + "Z" * 190 + "…", " " * 9 + "^" + "~" * 190),
    # A fault far along a long line: the window ends at the line's end.
    ("mov %A0," + " " * LONG + "%A9", "…" + " " * 197 + "%A9", " " * 198 + "^~~"),
    # Around a fault in the middle, both ends are cut.
    ("mov %A0," + " " * LONG + "%A9" + " " * LONG, "…" + " " * 98 + "%A9" + " " * 99 + "…",
     " " * 99 + "^~~"),
    # Columns count characters; the caret goes by the width a terminal gives them.
    ("名前 \udcff", "名前 \\xff", " " * 5 + "^~~~"),
    ("e\u0301 \udcff", "e\u0301 \\xff", " " * 2 + "^~~~"),
])
def test_a_diagnostic_shows_a_window_of_the_line(workdir, run, line, shown, caret):
    Path("long.seq").write_bytes((line + "\n").encode("utf-8", "surrogateescape"))
    status, _, err = run("long.seq")
    assert status == 1
    assert err.split("\n")[-3:-1] == [shown, caret]
    assert len(err) < 1000


def test_a_long_label_gets_a_row_of_its_own(workdir, run):
    label = "." + "l" * 5000
    write("long.seq", "%s\n.short\nj %s\nstop\n" % (label, label))
    status, out, _ = run("--format", "listing", "long.seq")
    assert status == 0
    assert out.split("labels:\n")[1].splitlines() == [
        "  " + label,
        "  " + " " * 24 + "       3 0x0003",
        "  .short" + " " * 18 + "       3 0x0003"]
    assert len(out) < 4 * len(label)  # the two lines that hold it, and its row


@pytest.mark.parametrize("argv, reason", [
    ([], "the following arguments are required: PROGRAM"),
    (["--format", "elf", "a.seq"], "argument --format: invalid choice: 'elf'"),
    (["disasm", "--format", "hex", "a.bin"], "argument --format: invalid choice: 'hex'"),
    (["a.seq", "b.seq", "-o", "out.bin"], "-o takes exactly one PROGRAM"),
    (["check"], "the following arguments are required: PROGRAM"),
    (["check", "-o", "x", "a.seq"], "-o is not an option of check"),
    (["disasm"], "disasm takes exactly one FILE.bin"),
    (["lsp", "a.seq"], "lsp takes no files"),
    (["fmt", "--format", "hex", "a.seq"], "--format is not an option of fmt"),
    (["--check", "a.seq"], "--check is not an option of assembling"),
    (["chek", "count.seq"], "unknown command 'chek'; did you mean 'check'? "
                            "(a program file named so is given as ./chek)"),
    (["--form", "hex", "a.seq"], "unrecognized arguments: --form"),
    (["-x", "a.seq"], "unrecognized arguments: -x"),
])
def test_usage_errors_exit_2_with_the_usage_line(workdir, capsys, argv, reason):
    with pytest.raises(SystemExit) as exit_info:
        cli.main(argv)
    assert exit_info.value.code == 2
    err = capsys.readouterr().err
    assert err.startswith("usage: orrery-asm [OPTIONS] PROGRAM...")
    assert err.splitlines()[-1].startswith("orrery-asm: error: " + reason)


@pytest.mark.parametrize("argv", [
    ["--diagnostics-format", "json", "check", "a.seq"],
    ["check", "--diagnostics-format", "json", "a.seq"],
    ["check", "a.seq", "--diagnostics-format=json"],
])
def test_options_go_anywhere(workdir, run, argv):
    write("a.seq", "foo\n")
    status, out, _ = run(*argv)
    assert status == 1 and json.loads(out.splitlines()[0])["line"] == 1


def test_a_program_named_like_a_command_is_reachable(workdir, run):
    write("check", "stop\n")
    assert run("./check") == (0, "", "")
    assert run("--", "check") == (0, "", "")
    assert run("check", "--", "check") == (0, "no errors in 1 file\n", "")
    assert (workdir / "check.bin").read_bytes() == Abi.compile("stop\n")


def test_machine_code_is_never_written_to_a_terminal(workdir):
    write("count.seq", PROGRAM)
    # A pseudo-terminal as standard output.
    controller, terminal = os.openpty()
    try:
        refused = process("-o", "-", "count.seq", stdout=terminal, stderr=subprocess.PIPE)
        hexed = process("--format", "hex", "count.seq", stdout=terminal, stderr=subprocess.PIPE)
    finally:
        os.close(terminal)
        os.close(controller)
    assert (refused.returncode, refused.stderr) == (2, b"orrery-asm: error: refusing to write "
                                                       b"machine code to a terminal; use -o FILE "
                                                       b"or --format hex\n")
    assert hexed.returncode == 0


class TestCheck:
    def test_reports_every_faulty_line_of_every_file(self, workdir, run):
        write("a.seq", "foo\nmov %A9, %A1\nnop\nlw %A0, 10\n")
        write("b.seq", "stop\n")
        write("c.seq", "add %A0\n")
        status, out, _ = run("check", "a.seq", "b.seq", "c.seq")
        assert status == 1
        heads = [line for line in out.splitlines() if ": error: " in line]
        assert heads == [
            "a.seq:1:1: error: unknown instruction 'foo'",
            "a.seq:2:5: error: '%A9' is not a register name",
            "a.seq:4:9: error: '10' is not a data-cache address ('&' and a number)",
            "c.seq:1:1: error: too few operands for 'add'; it takes: add [target], [src_a], [src_b]",
        ]
        assert out.splitlines()[-1] == "4 errors in 2 of 3 files"

    def test_labels_after_a_faulty_line_still_resolve(self, workdir, run):
        write("a.seq", "j .end\nfoo\nj $1\n.end\nstop\n")
        status, out, _ = run("check", "a.seq")
        assert status == 1
        assert [line for line in out.splitlines() if ": error: " in line] == [
            "a.seq:2:1: error: unknown instruction 'foo'"]

    def test_first_fault_matches_the_assembly_report(self, workdir, run):
        write("a.seq", "nop\nmovi %A0, 0x1_\n")
        _, checked, _ = run("check", "a.seq")
        _, _, assembled = run("a.seq")
        assert checked.startswith(assembled.rstrip("\n"))

    def test_clean_files(self, workdir, run):
        write("a.seq", PROGRAM)
        assert run("check", "a.seq", "-", stdin=b"stop\n") == (0, "no errors in 2 files\n", "")

    LABELS_TWICE = ".loop\nnop\n# again\n  .LOOP\nj .loop\n"

    def test_a_label_defined_twice_is_a_warning(self, workdir, run):
        write("a.seq", self.LABELS_TWICE)
        assert run("check", "a.seq") == (0, "\n".join([
            "a.seq:4:3: warning: label '.loop' is defined again; jumps to it go here",
            "  .LOOP",
            "  ^~~~~",
            "a.seq:1:1: note: first defined here",
            ".loop",
            "^~~~~",
            "no errors in 1 file, 1 warning\n"]), "")
        status, out, _ = run("check", "--fatal-warnings", "a.seq")
        assert status == 1
        assert out.startswith("a.seq:4:3: error: label '.loop' is defined again")
        assert out.endswith("\n1 error in 1 of 1 file\n")

    @pytest.mark.parametrize("argv, status", [
        ([], 0),
        (["--fatal-warnings"], 1),
        (["-Wno-duplicate-label", "--fatal-warnings"], 0),
        (["--no-warn", "W106", "--fatal-warnings"], 0),
        (["-Wno-duplicate-label", "--warn", "duplicate-label", "--fatal-warnings"], 1),
    ])
    def test_warnings_apply_to_builds_and_turn_off_by_name_or_code(self, workdir, run, argv, status):
        write("a.seq", self.LABELS_TWICE)
        done, _, err = run(*argv, "a.seq")
        assert done == status and (workdir / "a.bin").exists() == (status == 0)
        assert ("label '.loop' is defined again" in err) == ("-Wno-duplicate-label" not in argv
                                                             and "--no-warn" not in argv
                                                             or "--warn" in argv)

    @pytest.mark.parametrize("argv, reason", [
        (["-Wbogus"], "unknown warning 'bogus'"),
        (["--no-warn", "E001"], "error 'E001' cannot be turned off"),
    ])
    def test_an_unknown_warning_is_a_usage_error(self, workdir, capsys, argv, reason):
        with pytest.raises(SystemExit) as exit_info:
            cli.main(["check", *argv, "a.seq"])
        assert exit_info.value.code == 2
        assert capsys.readouterr().err.endswith("orrery-asm: error: %s\n" % reason)

    def test_json_diagnostics(self, workdir, run):
        write("a.seq", "nop\nadd %A0, %A1, %a2\n" + self.LABELS_TWICE)
        status, out, _ = run("check", "--diagnostics-format", "json", "a.seq", "missing.seq")
        assert status == 1
        records = [json.loads(line) for line in out.splitlines()]  # and nothing else
        assert records == [
            {"file": "a.seq", "line": 2, "column": 15, "end_column": 18, "severity": "error",
             "code": "E003", "name": "bad-register",
             "text": "'%a2' is not a register name; register names are upper case: '%A2'",
             # the assembler's own message, its line feed escaped once
             "message": "in line 4: add %A0, %A1, %a2 \nreg %a2 con`t be found",
             "fix": {"line": 2, "column": 15, "end_column": 18, "replacement": "%A2",
                     "title": "change to '%A2'"}},
            {"file": "a.seq", "line": 6, "column": 3, "end_column": 8, "severity": "warning",
             "code": "W106", "name": "duplicate-label",
             "text": "label '.loop' is defined again; jumps to it go here",
             "message": "label '.loop' is defined again; jumps to it go here", "fix": None},
            {"file": "a.seq", "line": 3, "column": 1, "end_column": 6, "severity": "note",
             "code": "W106", "name": "duplicate-label", "text": "first defined here",
             "message": "first defined here", "fix": None},
            {"file": "missing.seq", "line": None, "column": None, "end_column": None,
             "severity": "error", "code": None, "name": None,
             "text": "cannot read: " + os.strerror(errno.ENOENT),
             "message": "cannot read: " + os.strerror(errno.ENOENT), "fix": None},
        ]
        assert '\\n' in out and '\\\\n' not in out

    def test_byte_order_mark_is_accepted(self, workdir, run):
        Path("bom.seq").write_bytes(b"\xef\xbb\xbf" + PROGRAM.encode())
        Path("plain.seq").write_bytes(PROGRAM.encode())
        assert run("check", "bom.seq")[0] == 0
        assert run("bom.seq")[0] == 0 and run("plain.seq")[0] == 0
        assert Path("bom.bin").read_bytes() == Path("plain.bin").read_bytes()
        Path("bad.seq").write_bytes(b"\xef\xbb\xbfmov %A0, %A9\n")
        assert run("bad.seq")[2].startswith("bad.seq:1:10: error: ")

    def test_undecodable_bytes_are_placed_and_escaped(self, workdir, run):
        Path("u.seq").write_bytes(b"nop\n# \xff\xfe\x1b\nstop\n\xc3\n")
        status, out, _ = run("check", "u.seq")
        assert status == 1
        assert [row for row in out.split("\n") if "unknown instruction" not in row] == [
            "u.seq:2:3: error: bytes that are not UTF-8: \\xff\\xfe",
            "# \\xff\\xfe\\x1b",
            "  ^~~~~~~~",
            "\\xc3",
            "^~~~",
            "u.seq:4:1: error: bytes that are not UTF-8: \\xc3",
            "\\xc3",
            "^~~~",
            "3 errors in 1 of 1 file",
            ""]
        status, out, err = run("u.seq")
        assert status == 1 and err.startswith("u.seq:2:3: error: ") and "\x1b" not in err


def test_listing(workdir, run):
    write("count.seq", PROGRAM)
    status, out, _ = run("--format", "listing", "count.seq")
    assert status == 0
    rows = [row.split() for row in out.splitlines()]
    assert rows[0] == ["line", "address", "words", "source"]
    assert rows[1] == ["-", "0", "0x0000", "8009000100000000", "caps", "1", "%PCD"]
    assert rows[4] == ["1", "#", "count", "up"]                  # no address, no words
    assert rows[5] == ["2", "3", "0x0003", ".loop"]              # no words
    assert rows[6][:4] == ["3", "3", "0x0003", "%016x" % words_of(Abi.compile(PROGRAM))[3]]
    assert rows[7][:3] == ["4", "4", "0x0004"] and rows[7][4:] == ["jr", "%A1"]
    assert rows[8] == ["5", "0x0005", "0000000000000000"]       # second and third word of jr
    assert rows[9] == ["6", "0x0006", "0000000000000000"]
    assert rows[10] == ["5", "7", "0x0007", "ff00000000000000", "stop"]
    assert rows[11:] == [[], ["labels:"], [".loop", "3", "0x0003"]]
    listed = [int(word, 16) for row in rows[1:11] for word in row if len(word) == 16]
    assert listed == words_of(Abi.compile(PROGRAM))


class TestDisasm:
    def test_round_trip_through_the_disassembler(self, workdir, run):
        pytest.importorskip("orrery.compiler.disassembly")
        write("count.seq", "movi %A1, 100\nmov %A2, %A1\nstop\n")
        run("count.seq")
        status, text, err = run("disasm", "count.bin")
        assert status == 0 and err == ""
        assert Abi.compile(text) == (workdir / "count.bin").read_bytes()

    def test_warnings_and_listing(self, workdir, run, monkeypatch):
        line = types.SimpleNamespace
        fake = types.ModuleType("orrery.compiler.disassembly")
        fake.disassemble = lambda code: types.SimpleNamespace(
            text="nop\n", warnings=("first", "second"),
            lines=(line(address=3, words=(), text=".l3"),
                   line(address=3, words=(1, 2), text="jr %A0")))
        monkeypatch.setitem(sys.modules, "orrery.compiler.disassembly", fake)
        (workdir / "x.bin").write_bytes(bytes(8))
        assert run("disasm", "x.bin") == (
            0, "nop\n", "x.bin: warning: first\nx.bin: warning: second\n2 warnings\n")
        assert run("disasm", "--fatal-warnings", "x.bin", "-o", "x.txt") == (
            1, "", "x.bin: error: first\nx.bin: error: second\n2 errors\n")
        assert not (workdir / "x.txt").exists()
        status, out, _ = run("disasm", "--format", "listing", "x.bin")
        assert out.splitlines() == [
            "     3 0x0003                    .l3",
            "     3 0x0003  0000000000000001  jr %A0",
            "     4 0x0004  0000000000000002"]


@pytest.mark.parametrize("command", [
    [ENTRY],
    [sys.executable, "-m", "orrery.compiler"],
])
def test_installed_entry_points(tmp_path, command):
    (tmp_path / "bad.seq").write_text("nop\nfoo\n")
    helped = subprocess.run(command + ["--help"], capture_output=True, text=True)
    assert helped.returncode == 0 and helped.stdout.startswith("usage: orrery-asm ")
    failed = subprocess.run(command + ["bad.seq"], cwd=str(tmp_path),
                            capture_output=True, text=True)
    assert failed.returncode == 1
    assert failed.stderr.startswith("bad.seq:2:1: error: unknown instruction 'foo'\n")


# Modules a build or check of plain text has no use for; each costs the
# command's start.
UNUSED = {"re", "argparse", "enum", "json", "difflib", "shutil", "locale", "gettext",
          "dataclasses", "typing", "pathlib", "tempfile"}


def imported(argv, cwd):
    """The modules the interpreter imports to run argv, by -X importtime."""
    done = subprocess.run([sys.executable, "-X", "importtime", *argv], cwd=str(cwd),
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return {line.rsplit("|", 1)[1].strip() for line in done.stderr.splitlines()
            if line.startswith("import time:")}


@pytest.mark.parametrize("argv", [["-o", "out.bin", "count.seq"], ["check", "count.seq"]])
def test_a_run_on_plain_text_imports_only_what_it_uses(tmp_path, argv):
    if editable_install():
        pytest.skip("an editable install's import hook runs the build, which imports re")
    write(tmp_path / "count.seq", PROGRAM)
    started = imported(["-c", "pass"], tmp_path)
    assert sorted(imported([ENTRY, *argv], tmp_path) & UNUSED - started) == []


PIECES = ["nop", "stop", "movi", "capi", "lopi", "j", "sectionflag", "%A1", "%a1", "!E1|", "300",
          "0x", "&", ".l", "loop:", "$1", "#", ",", " ", "\t", "\r", "\n", "\x00", "\xff", "名",
          "e\u0301", "\udc80"]


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.lists(st.sampled_from(PIECES), max_size=40))
def test_any_text_gives_a_status_and_diagnostics_that_parse(workdir, run, pieces):
    Path("any.seq").write_bytes("".join(pieces).encode("utf-8", "surrogateescape"))
    if os.path.exists("any.lst"):
        os.unlink("any.lst")  # from an earlier example
    status, out, _ = run("check", "--diagnostics-format", "json", "any.seq")
    assert status in (0, 1)
    records = [json.loads(line) for line in out.splitlines()]
    assert status == any(record["severity"] == "error" for record in records)
    status, _, err = run("--format", "listing", "-o", "any.lst", "any.seq")
    assert status in (0, 1) and (status == 0) == os.path.exists("any.lst")
    assert err == "" or err.startswith("any.seq:")


def test_a_fault_of_the_command_line_itself_is_one_line(workdir, run, monkeypatch):
    from orrery.compiler import checks

    def broken(*args, **kwargs):
        raise RuntimeError("broken\nchecks")
    monkeypatch.setattr(checks, "check", broken)
    write("a.seq", "stop\n")
    assert run("a.seq") == (1, "", "orrery-asm: error: internal error: RuntimeError: broken\\nchecks\n")
