"""The command line's one parser: options anywhere, before or after the command.

The first word names the command when it is one of COMMANDS; a first word
that could only be a command (no "/" and no ".") but is none is a usage
error, so a mistyped command is never read as a file. A program file named
like a command is given as ./check, or after "--".

The parser is a small one of its own: argparse, with the re, gettext,
locale and shutil it imports, would cost every run more than assembling a
short program does. It reads words as argparse does: "--opt=VALUE" or
"--opt VALUE", "-oFILE" or "-o FILE", "-" as a file, everything after the
first "--" as files, long options only as spelled out whole, the last of
an option given twice counting, and -W and its kin in order.
"""

from __future__ import annotations

import sys

from .. import __version__
from . import streams
from .source_window import printable

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Dict, FrozenSet, List, NoReturn, Optional, Sequence, Tuple

PROG = "orrery-asm"
BUILD = "build"  # no command word: assemble
COMMANDS = ("check", "disasm", "fmt", "lsp")

USAGE = """\
orrery-asm [OPTIONS] PROGRAM... [-o OUT] [--format {bin,hex,listing}]
       orrery-asm check [OPTIONS] PROGRAM...
       orrery-asm disasm [OPTIONS] FILE.bin [-o OUT] [--format {text,listing}]
       orrery-asm fmt [--check] [--diff] FILE...
       orrery-asm lsp"""

FORMATS = {BUILD: ("bin", "hex", "listing"), "disasm": ("text", "listing")}
DIAGNOSTICS_FORMATS = ("text", "json")

# The options each command takes, by their destination; the rest are refused.
DIAGNOSTIC_OPTIONS = ("diagnostics_format", "fatal_warnings", "warnings")
ACCEPTS = {
    BUILD: ("output", "format") + DIAGNOSTIC_OPTIONS,
    "check": DIAGNOSTIC_OPTIONS,
    "disasm": ("output", "format", "diagnostics_format", "fatal_warnings"),
    "fmt": ("check", "diff"),
    "lsp": (),
}

# Every spelling of an option: its destination, the name its errors give it
# (all its spellings, as argparse wrote them) and whether it takes a value.
_OPTIONS = {
    "-h": ("help", "-h/--help", False),
    "--help": ("help", "-h/--help", False),
    "--version": ("version", "--version", False),
    "-o": ("output", "-o", True),
    "--format": ("format", "--format", True),
    "--diagnostics-format": ("diagnostics_format", "--diagnostics-format", True),
    "--fatal-warnings": ("fatal_warnings", "--fatal-warnings", False),
    "-W": ("warnings", "-W/--warn", True),
    "--warn": ("warnings", "-W/--warn", True),
    "--no-warn": ("warnings", "--no-warn", True),
    "--check": ("check", "--check", False),
    "--diff": ("diff", "--diff", False),
}
# The options of one letter, which also take their value in the same word.
_SHORT = ("-h", "-o", "-W")

OPTIONS_HELP = """\
Assemble sequencer programs into machine code: 64-bit
little-endian words, the three header words first.

positional arguments:
  PROGRAM               program text (machine code for disasm); - for standard
                        input

options:
  -h, --help            show this help message and exit
  --version             show program's version number and exit
  -o OUT                output file; - for standard output (default: PROGRAM
                        with the suffix .bin for bin, standard output
                        otherwise)
  --format FORMAT       bin: machine code; hex: one word a line, its value in
                        16 hex digits; listing: lines with addresses and
                        words, then the labels (default: bin). For disasm:
                        text or listing (default: text)
  --diagnostics-format {text,json}
                        text, or json: one object a line with file, line,
                        column, end_column, severity, code, name, text and
                        message
  --fatal-warnings      report warnings as errors, and fail when there is one
  -W NAME, --warn NAME  turn a warning on, by name or code; -Wno-NAME turns it
                        off; the last word on a warning counts
  --no-warn NAME        turn a warning off, by name or code
  --check               fmt: change nothing, fail if a file is not laid out
  --diff                fmt: print the changes as a unified diff"""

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

HELP = "usage: %s\n\n%s\n\n%s\n" % (USAGE, OPTIONS_HELP, EPILOG)


class UsageError(Exception):
    """A usage error found after parsing: one line, exit 2."""


class Arguments:
    """A command line as parsed: the command, its files, and its options.

    ``format`` and ``diagnostics_format`` hold their defaults when not
    given (``format`` is "" for a command without formats), ``check`` and
    ``diff`` are fmt's, ``enabled`` the codes of the checks that are on for
    a build or check.
    """

    def __init__(self, command: str, programs: List[str], given: Dict[str, Any]) -> None:
        self.command = command
        self.programs = programs
        self.output: Optional[str] = given.get("output")
        self.format: str = given.get("format", "")
        self.diagnostics_format: str = given.get("diagnostics_format", DIAGNOSTICS_FORMATS[0])
        self.fatal_warnings = "fatal_warnings" in given
        self.warnings: List[Tuple[bool, str]] = given.get("warnings", [])
        self.check = "check" in given
        self.diff = "diff" in given
        self.enabled: FrozenSet[str] = frozenset()


def parse(argv: Sequence[str]) -> Arguments:
    """The command and its options; exits 2 with the usage line on a usage error."""
    words = list(argv)
    tail: List[str] = []
    if "--" in words:
        split = words.index("--")
        words, tail = words[:split], words[split + 1:]
    given, spelled, words = _read(words)
    command = BUILD
    if words and words[0] in COMMANDS:
        command = words.pop(0)
    elif words and _could_be_command(words[0]):
        _unknown_command(words[0])
    programs = words + tail
    for dest, spelling in spelled.items():
        if dest not in ACCEPTS[command]:
            _error("%s is not an option of %s" % (spelling, _named(command)))
    _check_words(command, programs, given)
    if command in FORMATS:
        choices = FORMATS[command]
        given.setdefault("format", choices[0])
        if given["format"] not in choices:
            _error("argument --format: invalid choice: %r (choose from %s)"
                   % (given["format"], ", ".join(repr(choice) for choice in choices)))
    args = Arguments(command, programs, given)
    if command in (BUILD, "check"):
        args.enabled = _enabled_checks(args.warnings)
    return args


def _read(words: List[str]) -> Tuple[Dict[str, Any], Dict[str, str], List[str]]:
    """The options among `words` by destination, the spelling each was first given in,
    and the other words in their order.

    Help and the version are written at once, and a missing or wrong value
    is an error where it stands, as argparse has them; unknown options are
    reported together once every word is read.
    """
    given: Dict[str, Any] = {}
    spelled: Dict[str, str] = {}
    others: List[str] = []
    unknown: List[str] = []
    index = 0
    while index < len(words):
        word = words[index]
        index += 1
        found = _option(word)
        if found is None:
            (others if _is_value(word) else unknown).append(word)
            continue
        spelling, value = found
        dest, shown, takes_value = _OPTIONS[spelling]
        spelled.setdefault(dest, spelling)
        if not takes_value:
            if value is not None:
                _error("argument %s: ignored explicit argument %r" % (shown, value))
            if dest == "help":
                _exit_with(HELP)
            if dest == "version":
                _exit_with("%s %s\n" % (PROG, __version__))
            given[dest] = True
            continue
        if value is None:
            if index == len(words) or not _is_value(words[index]):
                _error("argument %s: expected one argument" % shown)
            value = words[index]
            index += 1
        if dest == "warnings":
            on = spelling != "--no-warn"
            if on and spelling == "-W" and value.startswith("no-"):
                on, value = False, value[3:]
            given.setdefault(dest, []).append((on, value))
            continue
        if dest == "diagnostics_format" and value not in DIAGNOSTICS_FORMATS:
            _error("argument --diagnostics-format: invalid choice: %r (choose from %s)"
                   % (value, ", ".join(repr(choice) for choice in DIAGNOSTICS_FORMATS)))
        given[dest] = value
    if unknown:
        _error("unrecognized arguments: %s" % " ".join(printable(word) for word in unknown))
    return given, spelled, others


def _option(word: str) -> Optional[Tuple[str, Optional[str]]]:
    """The option `word` names and the value written into it (--format=hex, -oFILE), if any."""
    if word in _OPTIONS:
        return word, None
    name, equals, value = word.partition("=")
    if equals and name in _OPTIONS:
        return name, value
    if word[:2] in _SHORT:
        return word[:2], word[2:]
    return None


def _is_value(word: str) -> bool:
    """Whether a word that names no option is a file or an option's value rather than an unknown option.

    "-" is standard input; a negative number, or a word with a blank in
    it, is taken as a value too, as argparse takes them.
    """
    if not word.startswith("-") or word == "-":
        return True
    if _option(word) is not None:
        return False
    whole, point, fraction = word[1:].partition(".")
    number = (fraction.isdecimal() and (not whole or whole.isdecimal())) if point else whole.isdecimal()
    return number or " " in word


def _enabled_checks(given: List[Tuple[bool, str]]) -> FrozenSet[str]:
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
        _error(printable(str(error)))


def _named(command: str) -> str:
    return "assembling" if command == BUILD else command


def _check_words(command: str, programs: List[str], given: Dict[str, Any]) -> None:
    count = len(programs)
    if command == "lsp":
        if count:
            _error("lsp takes no files")
    elif command == "disasm":
        if count != 1:
            _error("disasm takes exactly one FILE.bin")
    elif not count:
        _error("the following arguments are required: %s" % ("FILE" if command == "fmt" else "PROGRAM"))
    elif command == BUILD and "output" in given and count > 1:
        _error("-o takes exactly one PROGRAM")


def _could_be_command(word: str) -> bool:
    return word != "-" and "/" not in word and "." not in word


def _unknown_command(word: str) -> NoReturn:
    import difflib

    near = difflib.get_close_matches(word, COMMANDS, n=1)
    hint = "; did you mean '%s'?" % near[0] if near else ""
    shown = printable(word)
    _error("unknown command '%s'%s (a program file named so is given as ./%s)" % (shown, hint, shown))


def _exit_with(text: str) -> NoReturn:
    """Help or the version: written whole to standard output, exit 0."""
    streams.stdout.write_text(text)
    sys.exit(0)


def _error(message: str) -> NoReturn:
    """A usage error: the usage line and the message on standard error, exit 2.

    The status tells even when standard error cannot take them.
    """
    try:
        streams.stderr.write_text("usage: %s\n%s: error: %s\n" % (USAGE, PROG, message))
    except streams.StreamError:
        pass
    sys.exit(2)
