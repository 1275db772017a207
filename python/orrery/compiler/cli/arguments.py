"""The command line's one parser: options anywhere, before or after the command.

The first word names the command when it is one of COMMANDS; a first word
that could only be a command (no "/" and no ".") but is none is a usage
error, so a mistyped command is never read as a file. A program file named
like a command is given as ./check, or after "--".
"""

from __future__ import annotations

import argparse
import sys

from .. import __version__
from . import streams
from .source_window import printable

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import FrozenSet, List, NoReturn, Optional, Sequence, Tuple

PROG = "orrery-asm"
BUILD = "build"  # no command word: assemble
COMMANDS = ("check", "disasm", "fmt", "lsp")

USAGE = """\
%(prog)s [OPTIONS] PROGRAM... [-o OUT] [--format {bin,hex,listing}]
       %(prog)s check [OPTIONS] PROGRAM...
       %(prog)s disasm [OPTIONS] FILE.bin [-o OUT] [--format {text,listing}]
       %(prog)s fmt [--check] [--diff] FILE...
       %(prog)s lsp"""

FORMATS = {BUILD: ("bin", "hex", "listing"), "disasm": ("text", "listing")}

# The options each command takes, by their destination; the rest are refused.
DIAGNOSTIC_OPTIONS = ("diagnostics_format", "fatal_warnings", "warnings")
ACCEPTS = {
    BUILD: ("output", "format") + DIAGNOSTIC_OPTIONS,
    "check": DIAGNOSTIC_OPTIONS,
    "disasm": ("output", "format", "diagnostics_format", "fatal_warnings"),
    "fmt": ("check", "diff"),
    "lsp": (),
}
SPELLING = {"output": "-o", "format": "--format", "diagnostics_format": "--diagnostics-format",
            "fatal_warnings": "--fatal-warnings", "warnings": "-W",
            "check": "--check", "diff": "--diff"}

EPILOG = """\
commands:
  (none)             assemble each PROGRAM into machine code
  check PROGRAM...   report every fault and warning of every program
  disasm FILE.bin    turn machine code back into program text
  fmt FILE...        lay program text out in the one style (- filters)
  lsp                the language server, on standard input and output

Diagnostics are FILE:LINE:COLUMN: SEVERITY: TEXT, then the source line and a
caret. Machine code is never written to a terminal.
Exit status: 0 success, 1 an error in a program or an output that could not
be written, 2 a usage error (also an output that is one of the inputs).
Ctrl-C and a reader of the output that went away end it by SIGINT and
SIGPIPE (130 and 141 in the shell)."""


class UsageError(Exception):
    """A usage error found after parsing: one line, exit 2."""


class _Parser(argparse.ArgumentParser):
    """argparse, printing through the command line's own streams.

    Help, the version and usage errors are then written whole; a usage error
    that standard error cannot take still exits 2.
    """

    def _print_message(self, message: str, file: object = None) -> None:
        if not message:
            return
        if file is sys.stderr:
            try:
                streams.stderr.write_text(message)
            except streams.StreamError:
                pass
        else:
            streams.stdout.write_text(message)


def parser() -> argparse.ArgumentParser:
    found = _Parser(
        prog=PROG, usage=USAGE, allow_abbrev=False, epilog=EPILOG,
        description="Assemble sequencer programs into machine code: 64-bit\n"
                    "little-endian words, the three header words first.",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    found.add_argument("--version", action="version", version="%(prog)s " + __version__)
    found.add_argument("words", nargs="*", metavar="PROGRAM",
                       help="program text (machine code for disasm); - for standard input")
    found.add_argument("-o", dest="output", metavar="OUT",
                       help="output file; - for standard output (default: PROGRAM with the "
                            "suffix .bin for bin, standard output otherwise)")
    found.add_argument("--format", metavar="FORMAT",
                       help="bin: machine code; hex: one word a line, its value in 16 hex "
                            "digits; listing: lines with addresses and words, then the labels "
                            "(default: bin). For disasm: text or listing (default: text)")
    found.add_argument("--diagnostics-format", choices=("text", "json"),
                       help="text, or json: one object a line with file, line, column, "
                            "end_column, severity, code, name, text and message")
    found.add_argument("--fatal-warnings", action="store_true", default=None,
                       help="report warnings as errors, and fail when there is one")
    found.add_argument("-W", "--warn", dest="warnings", action=_Warning, metavar="NAME",
                       help="turn a warning on, by name or code; -Wno-NAME turns it off; "
                            "the last word on a warning counts")
    found.add_argument("--no-warn", dest="warnings", action=_Warning, metavar="NAME",
                       help="turn a warning off, by name or code")
    found.add_argument("--check", action="store_true", default=None,
                       help="fmt: change nothing, fail if a file is not laid out")
    found.add_argument("--diff", action="store_true", default=None,
                       help="fmt: print the changes as a unified diff")
    return found


def parse(argv: Sequence[str]) -> argparse.Namespace:
    """The command and its options; exits 2 with the usage line on a usage error."""
    arguments = list(argv)
    tail: List[str] = []
    if "--" in arguments:
        split = arguments.index("--")
        arguments, tail = arguments[:split], arguments[split + 1:]
    reader = parser()
    args = reader.parse_intermixed_args(arguments)
    words: List[str] = args.words
    args.command = BUILD
    if words and words[0] in COMMANDS:
        args.command = words.pop(0)
    elif words and _could_be_command(words[0]):
        _unknown_command(reader, words[0])
    args.programs = words + tail
    del args.words
    for dest, spelling in SPELLING.items():
        if getattr(args, dest) is not None and dest not in ACCEPTS[args.command]:
            reader.error("%s is not an option of %s" % (spelling, _named(args.command)))
    _check_words(reader, args)
    if args.command in FORMATS:
        choices = FORMATS[args.command]
        if args.format is None:
            args.format = choices[0]
        elif args.format not in choices:
            reader.error("argument --format: invalid choice: %r (choose from %s)"
                         % (args.format, ", ".join(repr(choice) for choice in choices)))
    args.diagnostics_format = args.diagnostics_format or "text"
    args.fatal_warnings = bool(args.fatal_warnings)
    if args.command in (BUILD, "check"):
        args.enabled = _enabled_checks(reader, args.warnings or [])
    return args


class _Warning(argparse.Action):
    """-W NAME, -Wno-NAME, --warn NAME and --no-warn NAME, kept in the order given."""

    def __call__(self, parser: argparse.ArgumentParser, namespace: argparse.Namespace,
                 values: object, option_string: Optional[str] = None) -> None:
        name = str(values)
        on = option_string != "--no-warn"
        if on and option_string == "-W" and name.startswith("no-"):
            on, name = False, name[3:]
        given: List[Tuple[bool, str]] = getattr(namespace, self.dest) or []
        setattr(namespace, self.dest, given + [(on, name)])


def _enabled_checks(reader: argparse.ArgumentParser, given: List[Tuple[bool, str]]) -> FrozenSet[str]:
    """The codes of the checks that are on; for each check, the last option on it counts."""
    from ..checks import CHECKS, select_checks

    codes = {info.name: info.code for info in CHECKS}
    last = {}
    for on, name in given:
        last[codes.get(name, name.upper())] = (on, name)
    try:
        return select_checks([name for on, name in last.values() if on],
                             [name for on, name in last.values() if not on])
    except ValueError as error:
        reader.error(printable(str(error)))


def _named(command: str) -> str:
    return "assembling" if command == BUILD else command


def _check_words(reader: argparse.ArgumentParser, args: argparse.Namespace) -> None:
    count = len(args.programs)
    if args.command == "lsp":
        if count:
            reader.error("lsp takes no files")
    elif args.command == "disasm":
        if count != 1:
            reader.error("disasm takes exactly one FILE.bin")
    elif not count:
        reader.error("the following arguments are required: %s"
                     % ("FILE" if args.command == "fmt" else "PROGRAM"))
    elif args.command == BUILD and args.output is not None and count > 1:
        reader.error("-o takes exactly one PROGRAM")


def _could_be_command(word: str) -> bool:
    return word != "-" and "/" not in word and "." not in word


def _unknown_command(reader: argparse.ArgumentParser, word: str) -> NoReturn:
    import difflib

    near = difflib.get_close_matches(word, COMMANDS, n=1)
    hint = "; did you mean '%s'?" % near[0] if near else ""
    shown = printable(word)
    reader.error("unknown command '%s'%s (a program file named so is given as ./%s)"
                 % (shown, hint, shown))
