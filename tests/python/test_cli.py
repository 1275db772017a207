"""The orrery-asm command line: outputs, error reports, check, listing, disasm."""

import errno
import io
import json
import os
import stat
import subprocess
import sys
import sysconfig
import tempfile
import types
from pathlib import Path

import pytest

from orrery.compiler import cli
from orrery.compiler.assembler import Abi

PROGRAM = "# count up\n.loop\naddi %A1, %A1, 1\njr %A1\nstop\n"


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def run(capsysbinary):
    """Run the command line in-process: (exit status, stdout text, stderr text)."""
    def invoke(*argv, stdin=None):
        if stdin is not None:
            sys.stdin = io.TextIOWrapper(io.BytesIO(stdin))
        try:
            status = cli.main(list(argv))
        finally:
            sys.stdin = sys.__stdin__
        out, err = capsysbinary.readouterr()
        return status, out.decode("latin-1"), err.decode("latin-1")
    return invoke


def write(path, text):
    Path(path).write_bytes(text.encode())
    return str(path)


def words_of(code):
    return [int.from_bytes(code[i:i + 8], "little") for i in range(0, len(code), 8)]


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
        assert status == 0 and out.encode("latin-1") == Abi.compile("stop\n")

    def test_carriage_returns_reach_the_assembler_untranslated(self, workdir, run):
        write("crlf.seq", "nop\r\nstop\r\n")
        assert run("crlf.seq")[0] == 0
        assert (workdir / "crlf.bin").read_bytes() == Abi.compile("nop\nstop\n")
        # A lone carriage return joins "nop" and "stop" for the assembler.
        write("cr.seq", "nop\rstop\n")
        status, _, err = run("cr.seq")
        assert status == 1 and err.startswith("cr.seq:1:1: error: unknown instruction 'nop\\rstop'\n"
                                              "cr.seq:1:1: note: assembler message: in line 3: nopstop ")

    def test_several_programs_each_get_their_file(self, workdir, run):
        write("a.seq", "nop\n")
        write("b.seq", "stop\n")
        assert run("a.seq", "b.seq")[0] == 0
        assert (workdir / "a.bin").read_bytes() == Abi.compile("nop\n")
        assert (workdir / "b.bin").read_bytes() == Abi.compile("stop\n")


# --- where the output goes ---------------------------------------------------

@pytest.fixture
def umask():
    old = os.umask(0o022)
    yield
    os.umask(old)


@pytest.fixture
def no_rename(monkeypatch):
    """Fail the test if the output is written through a temporary file.

    Also keeps a faulty build from renaming a plain file over /dev/null.
    """
    def refuse(*args, **kwargs):
        raise AssertionError("wrote through a temporary file")
    for module, name in [(os, "replace"), (os, "rename"), (tempfile, "mkstemp")]:
        monkeypatch.setattr(module, name, refuse)


def tree(top):
    """Every name under top, relative to it: a temporary left behind shows up."""
    names = set()
    for root, dirs, files in os.walk(str(top)):
        names.update(os.path.relpath(os.path.join(root, name), str(top)) for name in dirs + files)
    return names


def old_file(name, mode):
    Path(name).parent.mkdir(exist_ok=True)
    Path(name).write_bytes(b"old output, longer than the new one" * 10)
    os.chmod(name, mode)


# Each setup leaves the -o path as one kind of file; after writing, every name
# in `names` must read the new code as one and the same file.
REGULAR_TARGETS = [
    # setup, -o path, names, expected mode
    pytest.param(lambda: None, "out.bin", ["out.bin"], 0o644, id="new file"),
    pytest.param(lambda: old_file("out.bin", 0o640), "out.bin", ["out.bin"], 0o640,
                 id="existing file keeps its mode"),
    pytest.param(lambda: (old_file("sub/real.bin", 0o600), os.symlink("sub/real.bin", "link.bin")),
                 "link.bin", ["link.bin", "sub/real.bin"], 0o600, id="symlink"),
    pytest.param(lambda: os.symlink("new.bin", "link.bin"),
                 "link.bin", ["link.bin", "new.bin"], 0o644, id="symlink to a new file"),
    pytest.param(lambda: (old_file("a.bin", 0o640), os.link("a.bin", "b.bin")),
                 "a.bin", ["a.bin", "b.bin"], 0o640, id="hard link"),
]


@pytest.mark.parametrize("setup, given, names, mode", REGULAR_TARGETS)
def test_output_to_a_file(workdir, run, umask, setup, given, names, mode):
    write("count.seq", PROGRAM)
    setup()
    before = tree(workdir)
    links = {name for name in before if os.path.islink(name)}
    assert run("count.seq", "-o", given) == (0, "", "")
    for name in names:
        assert Path(name).read_bytes() == Abi.compile(PROGRAM)
    assert len({os.stat(name).st_ino for name in names}) == 1
    assert stat.S_IMODE(os.stat(given).st_mode) == mode
    assert {name for name in tree(workdir) if os.path.islink(name)} == links
    assert tree(workdir) == before | set(names)


class TestOutputWrittenDirectly:
    def test_dev_null_stays_a_device(self, workdir, run, no_rename):
        write("count.seq", PROGRAM)
        assert run("count.seq", "-o", os.devnull) == (0, "", "")
        assert stat.S_ISCHR(os.stat(os.devnull).st_mode)

    def test_standard_output(self, workdir, run, no_rename):
        write("count.seq", PROGRAM)
        assert run("count.seq", "-o", "-") == (0, Abi.compile(PROGRAM).decode("latin-1"), "")
        assert tree(workdir) == {"count.seq"}

    def test_fifo_is_written_not_replaced(self, workdir, run, no_rename):
        write("count.seq", PROGRAM)
        os.mkfifo("out.fifo")
        reader = subprocess.Popen(["cat", "out.fifo"], stdout=subprocess.PIPE)
        try:
            assert run("count.seq", "-o", "out.fifo") == (0, "", "")
            assert reader.communicate(timeout=30)[0] == Abi.compile(PROGRAM)
        finally:
            reader.kill()
            reader.wait()
        assert stat.S_ISFIFO(os.stat("out.fifo").st_mode)


def make_dir(name, mode=0o755):
    os.mkdir(name)
    os.chmod(name, mode)


UNWRITABLE = [
    # setup, -o path, errno of the reason
    pytest.param(lambda: None, "missing/out.bin", errno.ENOENT, id="missing directory"),
    pytest.param(lambda: os.symlink("missing/out.bin", "link.bin"), "link.bin", errno.ENOENT,
                 id="symlink into a missing directory"),
    pytest.param(lambda: make_dir("out.bin"), "out.bin", errno.EISDIR, id="directory"),
    pytest.param(lambda: write("plain", ""), "plain/out.bin", errno.ENOTDIR, id="through a file"),
    pytest.param(lambda: make_dir("ro", 0o555), "ro/out.bin", errno.EACCES,
                 id="unwritable directory",
                 marks=pytest.mark.skipif(os.geteuid() == 0, reason="root writes anywhere")),
]


@pytest.mark.parametrize("setup, given, code", UNWRITABLE)
def test_write_error_names_the_given_path(workdir, run, setup, given, code):
    write("count.seq", PROGRAM)
    setup()
    before = tree(workdir)
    assert run("count.seq", "-o", given) == (
        1, "", "orrery-asm: %s: error: cannot write: %s\n" % (given, os.strerror(code)))
    assert tree(workdir) == before


@pytest.mark.parametrize("failure", [
    lambda temporary: OSError(errno.ENOSPC, os.strerror(errno.ENOSPC), temporary),
    lambda temporary: KeyboardInterrupt(),
], ids=["no space", "interrupted"])
def test_a_failed_replace_keeps_the_old_output(workdir, run, monkeypatch, failure):
    write("count.seq", PROGRAM)
    old_file("out.bin", 0o644)
    old = Path("out.bin").read_bytes()
    before = tree(workdir)

    def fail(source, target):
        raise failure(source)
    monkeypatch.setattr(os, "replace", fail)
    if isinstance(failure(""), KeyboardInterrupt):
        with pytest.raises(KeyboardInterrupt):
            cli.main(["count.seq", "-o", "out.bin"])
    else:
        assert run("count.seq", "-o", "out.bin") == (
            1, "", "orrery-asm: out.bin: error: cannot write: %s\n" % os.strerror(errno.ENOSPC))
    assert Path("out.bin").read_bytes() == old
    assert tree(workdir) == before


@pytest.mark.parametrize("alias, link", [
    ("count.seq", None),
    ("alias.seq", os.symlink),
    ("alias.seq", os.link),   # would be written in place
], ids=["same name", "symlink", "hard link"])
def test_output_never_overwrites_the_program(workdir, run, alias, link):
    write("count.seq", PROGRAM)
    if link is not None:
        link("count.seq", alias)
    assert run("count.seq", "-o", alias) == (
        1, "", "orrery-asm: count.seq: error: output would overwrite the program\n")
    assert Path("count.seq").read_text() == PROGRAM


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
def test_first_error_report(workdir, run, line, column, width, reason):
    program = "# one fault\n%s\nstop\n" % line
    write("bad.seq", program)
    (workdir / "bad.bin").write_bytes(b"previous")
    status, out, err = run("bad.seq")
    assert status == 1 and out == ""
    head, note, source, caret = err.rstrip("\n").split("\n")
    assert head.startswith("bad.seq:2:%d: error: %s" % (column, reason))
    # The assembler's exact message follows as a note, its line break shown.
    with pytest.raises(Exception) as compiled:
        Abi.compile(program)
    assert note == "bad.seq:2:%d: note: assembler message: %s" % (
        column, str(compiled.value).replace("\n", "\\n"))
    assert (source, caret) == (line, " " * (column - 1) + "^" + "~" * (width - 1))
    # No output file written or truncated, and no temporary left behind.
    assert (workdir / "bad.bin").read_bytes() == b"previous"
    assert sorted(p.name for p in workdir.iterdir()) == ["bad.bin", "bad.seq"]


def test_an_error_in_a_later_program_writes_nothing(workdir, run):
    write("good.seq", "stop\n")
    write("bad.seq", "foo\n")
    assert run("good.seq", "bad.seq")[0] == 1
    assert not (workdir / "good.bin").exists()


def test_control_characters_are_escaped_and_the_caret_follows(workdir, run):
    write("tab.seq", "mov\t%A0 %A9\n")   # the tab is part of the mnemonic token
    _, _, err = run("tab.seq")
    assert err.split("\n")[0] == "tab.seq:1:1: error: unknown instruction 'mov\\t%A0'"
    assert err.split("\n")[2:4] == ["mov\\t%A0 %A9", "^~~~~~~~"]
    write("esc.seq", "nop\nmov %A0,\t\x1b[2J%A9\x7f\n")  # the operand holds a terminal escape
    _, _, err = run("esc.seq")
    assert err.split("\n")[2:4] == ["mov %A0,\\t\\x1b[2J%A9\\x7f",
                                    "        ^" + "~" * 15]
    assert not any(c in err for c in "\t\x1b\x7f")


@pytest.mark.parametrize("argv", [
    [],
    ["--format", "elf", "a.seq"],
    ["a.seq", "b.seq", "-o", "out.bin"],
    ["check"],
    ["disasm"],
])
def test_usage_errors_exit_2(workdir, capsys, argv):
    with pytest.raises(SystemExit) as exit_info:
        cli.main(argv)
    assert exit_info.value.code == 2
    assert "usage:" in capsys.readouterr().err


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
            "a.seq:1:1: note: first defined here",
            "  .LOOP",
            "  ^~~~~",
            "no errors in 1 file, 1 warning\n"]), "")
        status, out, _ = run("check", "--fatal-warnings", "a.seq")
        assert status == 1
        assert out.startswith("a.seq:4:3: error: label '.loop' is defined again")
        assert out.endswith("\n1 error in 1 of 1 file\n")

    def test_json_diagnostics(self, workdir, run):
        write("a.seq", "nop\nmov %A0, %A9\n" + self.LABELS_TWICE)
        status, out, _ = run("check", "--diagnostics-format", "json", "a.seq", "missing.seq")
        assert status == 1
        records = [json.loads(line) for line in out.splitlines()]  # and nothing else
        message = "in line 4: mov %A0, %A9 \\nreg %A9 con`t be found"
        assert records == [
            {"file": "a.seq", "line": 2, "column": 10, "end_column": 13, "severity": "error",
             "message": "'%A9' is not a register name"},
            {"file": "a.seq", "line": 2, "column": 10, "end_column": 13, "severity": "note",
             "message": "assembler message: " + message},
            {"file": "a.seq", "line": 6, "column": 3, "end_column": 8, "severity": "warning",
             "message": "label '.loop' is defined again; jumps to it go here"},
            {"file": "a.seq", "line": 3, "column": 1, "end_column": 6, "severity": "note",
             "message": "first defined here"},
            {"file": "missing.seq", "line": None, "column": None, "end_column": None, "severity": "error",
             "message": "cannot read: " + os.strerror(errno.ENOENT)},
        ]

    def test_byte_order_mark_is_accepted(self, workdir, run):
        Path("bom.seq").write_bytes(b"\xef\xbb\xbf" + PROGRAM.encode())
        Path("plain.seq").write_bytes(PROGRAM.encode())
        assert run("check", "bom.seq")[0] == 0
        assert run("bom.seq")[0] == 0 and run("plain.seq")[0] == 0
        assert Path("bom.bin").read_bytes() == Path("plain.bin").read_bytes()
        Path("bad.seq").write_bytes(b"\xef\xbb\xbfmov %A0, %A9\n")
        assert run("bad.seq")[2].startswith("bad.seq:1:10: error: ")

    def test_undecodable_bytes_are_placed_and_escaped(self, workdir, run):
        Path("u.seq").write_bytes(b"nop\n\tmovi \xff\xfe\x1b %A0\nstop\n\xc3\n")
        status, out, _ = run("check", "u.seq")
        assert status == 1
        assert out.split("\n") == [
            "u.seq:2:7: error: bytes that are not UTF-8: \\xff\\xfe",
            "\\tmovi \\xff\\xfe\\x1b %A0",
            "       ^~~~~~~~",
            "u.seq:4:1: error: bytes that are not UTF-8: \\xc3",
            "\\xc3",
            "^~~~",
            "2 errors in 1 of 1 file",
            ""]
        status, out, err = run("u.seq")
        assert status == 1 and err.startswith("u.seq:2:7: error: ") and "\x1b" not in err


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
        assert run("disasm", "--fatal-warnings", "x.bin") == (
            1, "nop\n", "x.bin: error: first\nx.bin: error: second\n2 errors\n")
        status, out, _ = run("disasm", "--format", "listing", "x.bin")
        assert out.splitlines() == [
            "     3 0x0003                    .l3",
            "     3 0x0003  0000000000000001  jr %A0",
            "     4 0x0004  0000000000000002"]


@pytest.mark.parametrize("command", [
    [os.path.join(sysconfig.get_path("scripts"), "orrery-asm")],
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
