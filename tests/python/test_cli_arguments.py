"""The command line's parser: how words become a command, its files and its options."""

import pytest

from orrery.compiler import cli
from orrery.compiler.cli import arguments

DEFAULTS = {"output": None, "format": "bin", "diagnostics_format": "text", "fatal_warnings": False}


@pytest.mark.parametrize("argv, command, programs, options", [
    (["a.seq"], "build", ["a.seq"], DEFAULTS),
    # A value after the program, attached to its option, or "-" for standard output.
    (["a.seq", "-o", "out.bin"], "build", ["a.seq"], {"output": "out.bin"}),
    (["-oout.bin", "a.seq"], "build", ["a.seq"], {"output": "out.bin"}),
    (["-o", "-", "a.seq"], "build", ["a.seq"], {"output": "-"}),
    (["--format=hex", "a.seq"], "build", ["a.seq"], {"format": "hex"}),
    # Given twice, the last counts.
    (["-o", "a.bin", "a.seq", "-o", "b.bin"], "build", ["a.seq"], {"output": "b.bin"}),
    (["--format", "hex", "a.seq", "--format=listing"], "build", ["a.seq"], {"format": "listing"}),
    # After "--" every word is a file: "-" is standard input, "-o" a file's name.
    (["--", "-", "-o"], "build", ["-", "-o"], {"output": None}),
    (["-", "--", "-"], "build", ["-", "-"], {}),
    (["check", "--", "check"], "check", ["check"], {}),
    # Options before the command, and after its files.
    (["--fatal-warnings", "check", "a.seq", "--diagnostics-format=json"], "check", ["a.seq"],
     {"diagnostics_format": "json", "fatal_warnings": True}),
    (["--diagnostics-format", "json", "disasm", "a.bin"], "disasm", ["a.bin"],
     {"diagnostics_format": "json", "format": "text"}),
    (["fmt", "--diff", "-", "--check"], "fmt", ["-"], {"check": True, "diff": True}),
])
def test_accepted_command_lines(argv, command, programs, options):
    args = arguments.parse(argv)
    assert (args.command, args.programs) == (command, programs)
    assert {name: getattr(args, name) for name in options} == options


@pytest.mark.parametrize("argv, on", [
    (["-W", "no-duplicate-label"], False),
    (["-Wno-duplicate-label"], False),
    (["--no-warn", "W106"], False),
    (["-Wno-W106", "--warn", "duplicate-label"], True),
    (["--warn=W106", "-W", "no-duplicate-label"], False),
])
def test_the_last_word_on_a_warning_counts(argv, on):
    assert ("W106" in arguments.parse(["check", *argv, "a.seq"]).enabled) == on


@pytest.mark.parametrize("argv, reason", [
    (["a.seq", "-o"], "argument -o: expected one argument"),
    # A word that is an option is no option's value.
    (["-o", "-x", "a.seq"], "argument -o: expected one argument"),
    (["-o", "--format", "hex", "a.seq"], "argument -o: expected one argument"),
    (["-o", "--", "out.bin", "a.seq"], "argument -o: expected one argument"),
    (["a.seq", "-W"], "argument -W/--warn: expected one argument"),
    (["--fatal-warnings=1", "a.seq"], "argument --fatal-warnings: ignored explicit argument '1'"),
    (["--help=x"], "argument -h/--help: ignored explicit argument 'x'"),
    (["--diagnostics-format", "x", "a.seq"],
     "argument --diagnostics-format: invalid choice: 'x' (choose from 'text', 'json')"),
    (["--warn", "no-duplicate-label", "a.seq"], "unknown warning 'no-duplicate-label'"),
    # Long options are never abbreviated.
    (["--diag", "json", "a.seq"], "unrecognized arguments: --diag"),
    (["--diag=json", "a.seq"], "unrecognized arguments: --diag=json"),
    (["a.seq", "-x", "--bogus"], "unrecognized arguments: -x --bogus"),
    # What a terminal would act on is shown as an escape.
    (["--\x1b[2J", "a.seq"], "unrecognized arguments: --\\x1b[2J"),
    # A wrong value is reported where it stands, before unknown options.
    (["--bogus", "a.seq", "--diagnostics-format"], "argument --diagnostics-format: expected one argument"),
    (["fmt", "--format=hex", "a.seq"], "--format is not an option of fmt"),
    # The option as it was written.
    (["lsp", "--no-warn", "x"], "--no-warn is not an option of lsp"),
    (["check", "--warn=x", "-o", "y", "a.seq"], "-o is not an option of check"),
])
def test_usage_errors(capsys, argv, reason):
    with pytest.raises(SystemExit) as exit_info:
        cli.main(argv)
    assert exit_info.value.code == 2
    captured = capsys.readouterr()
    assert captured.out == ""
    assert captured.err == "usage: %s\norrery-asm: error: %s\n" % (arguments.USAGE, reason)


@pytest.mark.parametrize("argv", [["--help"], ["-h"], ["a.seq", "--bogus", "--help"]])
def test_help_wherever_it_stands(capsys, argv):
    with pytest.raises(SystemExit) as exit_info:
        cli.main(argv)
    assert exit_info.value.code == 0
    out = capsys.readouterr().out
    assert out.startswith("usage: orrery-asm [OPTIONS] PROGRAM...") and out.endswith("(130 and 141 in the shell).\n")
    assert [spelling for spelling in arguments._OPTIONS if spelling not in out] == []
