"""Command line of the assembler, ``orrery-asm``.

    orrery-asm PROGRAM... [-o OUT] [--format bin|hex|listing]
    orrery-asm check PROGRAM...
    orrery-asm disasm FILE.bin [--format text|listing]

Every command also takes --diagnostics-format text|json and --fatal-warnings.

Faults are reported the way compilers report them, at the line and column of
the caller's file that ``orrery.compiler.assemble`` gives, worded for people,
with the assembler's own message as a note (its line numbers count the header
lines too). Control characters of the file are never written out as they are.
"""

from __future__ import annotations

import argparse
import json
import os
import stat
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import IO, Dict, List, Optional, Sequence, Tuple

from . import __version__
from .assembler import Abi, CommentFlag, SectionFlag
from .assembly import Fault, assemble

PROG = "orrery-asm"
WORD_BYTES = 8
STDIN = "-"
STDIN_NAME = "<stdin>"
BYTE_ORDER_MARK = "\ufeff"

USAGE = """\
%(prog)s [-h] [-o OUT] [--format {bin,hex,listing}] [OPTIONS] PROGRAM [PROGRAM ...]
       %(prog)s check [-h] [OPTIONS] PROGRAM [PROGRAM ...]
       %(prog)s disasm [-h] [--format {text,listing}] [OPTIONS] FILE.bin"""


# --- diagnostics -------------------------------------------------------------

@dataclass(frozen=True)
class Note:
    """A further line of a diagnostic, at its own place (line 0: none)."""

    line: int
    column: int
    end_column: int
    message: str


@dataclass(frozen=True)
class Diagnostic:
    """One error or warning about a file; line and columns 1-based, 0 when it has none."""

    path: str
    severity: str
    message: str
    line: int = 0
    column: int = 0
    end_column: int = 0
    source: Optional[str] = None  # the line shown under the message, with a caret
    notes: Tuple[Note, ...] = ()


def printable(text: str) -> str:
    """`text` with every character a terminal would act on written as an escape.

    Bytes that were not UTF-8 (decoded as lone surrogates) show as \\xNN.
    """
    return "".join(c if c.isprintable() else _escape(c) for c in text)


_NAMED_ESCAPES = {"\t": "\\t", "\n": "\\n", "\r": "\\r"}


def _escape(character: str) -> str:
    code = ord(character)
    if character in _NAMED_ESCAPES:
        return _NAMED_ESCAPES[character]
    if 0xDC80 <= code <= 0xDCFF:
        return "\\x%02x" % (code - 0xDC00)
    if code < 0x100:
        return "\\x%02x" % code
    if code < 0x10000:
        return "\\u%04x" % code
    return "\\U%08x" % code


def caret_line(source: str, column: int, end_column: int) -> str:
    """Spaces and a caret under columns [column, end_column) of the escaped source line."""
    pad = len(printable(source[:column - 1]))
    width = len(printable(source[column - 1:end_column - 1]))
    return " " * pad + "^" + "~" * (width - 1)


def _place(path: str, line: int, column: int) -> str:
    return "%s:%d:%d" % (path, line, column) if line else path


def render_text(diagnostic: Diagnostic) -> str:
    path = printable(diagnostic.path)
    rows = ["%s: %s: %s" % (_place(path, diagnostic.line, diagnostic.column),
                            diagnostic.severity, diagnostic.message)]
    for note in diagnostic.notes:
        rows.append("%s: note: %s" % (_place(path, note.line, note.column), note.message))
    if diagnostic.source is not None:
        rows.append(printable(diagnostic.source))
        rows.append(caret_line(diagnostic.source, diagnostic.column, diagnostic.end_column))
    return "\n".join(rows)


def render_json(diagnostic: Diagnostic) -> str:
    """One JSON object a line: the diagnostic, then each of its notes.

    Positions that a diagnostic does not have (a whole file, a disassembler
    warning) are null.
    """
    def record(severity: str, line: int, column: int, end_column: int, message: str) -> str:
        return json.dumps({
            "file": diagnostic.path,
            "line": line or None,
            "column": column or None,
            "end_column": end_column or None,
            "severity": severity,
            "message": message,
        }, ensure_ascii=True)
    rows = [record(diagnostic.severity, diagnostic.line, diagnostic.column, diagnostic.end_column,
                   diagnostic.message)]
    rows += [record("note", n.line, n.column, n.end_column, n.message) for n in diagnostic.notes]
    return "\n".join(rows)


class Reporter:
    """Prints diagnostics in the chosen format and counts them."""

    def __init__(self, diagnostics_format: str, fatal_warnings: bool, stream: IO[str]) -> None:
        self.json = diagnostics_format == "json"
        self.fatal_warnings = fatal_warnings
        self.stream = stream
        self.errors = 0
        self.warnings = 0

    def report(self, diagnostic: Diagnostic) -> None:
        if diagnostic.severity == "warning" and self.fatal_warnings:
            diagnostic = Diagnostic(**{**diagnostic.__dict__, "severity": "error"})
        if diagnostic.severity == "error":
            self.errors += 1
        else:
            self.warnings += 1
        print(render_json(diagnostic) if self.json else render_text(diagnostic), file=self.stream)
        self.stream.flush()

    def report_file_error(self, path: str, message: str) -> None:
        """An error about a file as a whole, in text named by the command as well."""
        if self.json:
            self.report(Diagnostic(path=path, severity="error", message=message))
            return
        self.errors += 1
        print("%s: %s: error: %s" % (PROG, printable(path), printable(message)), file=self.stream)

    def summary(self, text: str) -> None:
        # The JSON stream holds diagnostics only, so that every line parses.
        if not self.json:
            print(text, file=self.stream)


def _operand_words(fault: Fault, source: str) -> str:
    return printable(source[fault.column - 1:fault.end_column - 1])


def worded_for_people(fault: Fault, source: str) -> str:
    """The fault's reason in plain words; the assembler's own message follows as a note."""
    text = _operand_words(fault, source)
    if fault.kind == "mnemonic":
        return "unknown instruction '%s'" % text
    if fault.kind == "operand_count":
        return "too few operands for '%s'; it takes: %s" % (text, printable(fault.reason))
    if fault.kind == "register":
        return "'%s' is not a register name" % text
    if fault.kind == "event":
        return "'%s' is not an expression of known events" % text
    if fault.kind == "immediate":
        return "'%s' is not a number" % text
    if fault.kind == "cache_address":
        return "'%s' is not a data-cache address ('&' and a number)" % text
    if fault.kind == "jump_target":
        return "'%s' is not a defined label or instruction position" % text
    if fault.kind == "packing":
        if fault.column - 1 == len(source) - len(source.lstrip(" ,")):  # no operand is at fault
            return "a field value does not fit its field (%s)" % printable(fault.reason)
        return "the value of '%s' does not fit its field (%s)" % (text, printable(fault.reason))
    if fault.kind == "unsupported":
        return "'%s' is not supported by the assembler" % text
    if fault.kind == "section_label":
        return "'%s' needs a label" % text
    return printable(fault.reason)


def fault_diagnostic(path: str, program: str, fault: Fault) -> Diagnostic:
    lines = program.split("\n")
    source = lines[fault.line - 1] if 0 < fault.line <= len(lines) else None
    if source is None:
        return Diagnostic(path=path, severity="error", message=printable(fault.message))
    note = Note(fault.line, fault.column, fault.end_column,
                "assembler message: " + printable(fault.message))
    return Diagnostic(path=path, severity="error", message=worded_for_people(fault, source),
                      line=fault.line, column=fault.column, end_column=fault.end_column,
                      source=source, notes=(note,))


def label_warnings(path: str, program: str) -> List[Diagnostic]:
    """A warning for every label defined again, naming where it was first defined.

    Labels are case-insensitive, and the last definition is the one jumps go to.
    """
    first: Dict[str, Tuple[int, int, int]] = {}
    warnings = []
    for index, source in enumerate(program.split("\n")):
        try:
            item = Abi.parse(source.replace("\r", ""))
        except Exception:
            continue  # reported as a fault
        if not isinstance(item, SectionFlag) or not isinstance(item.flag, str):
            continue
        label = item.flag.lower()
        column, end_column = _label_columns(source, item.flag)
        place = (index + 1, column, end_column)
        if label not in first:
            first[label] = place
            continue
        line, first_column, first_end = first[label]
        warnings.append(Diagnostic(
            path=path, severity="warning",
            message="label '%s' is defined again; jumps to it go here" % printable(label),
            line=index + 1, column=column, end_column=end_column, source=source,
            notes=(Note(line, first_column, first_end, "first defined here"),)))
    return warnings


def _label_columns(source: str, flag: str) -> Tuple[int, int]:
    """Columns of the label's token: the section line's first one, or the one after "sectionflag"."""
    lead = len(source) - len(source.lstrip(" ,"))
    start = lead
    if not source.startswith(flag, lead):
        first_end = min([i for i in (source.find(" ", lead), source.find(",", lead)) if i >= 0],
                        default=len(source))
        start = source.find(flag, first_end)
    if start < 0:
        return lead + 1, lead + 2
    return start + 1, start + 1 + len(flag)


# --- reading programs --------------------------------------------------------

def display_name(path: str) -> str:
    return STDIN_NAME if path == STDIN else path


def read_bytes(path: str) -> bytes:
    return sys.stdin.buffer.read() if path == STDIN else Path(path).read_bytes()


def decode_program(data: bytes, path: str) -> Tuple[str, List[Diagnostic]]:
    """The program text, and an error for each line with bytes that are not UTF-8.

    Bytes are decoded as they are: the assembler itself removes carriage
    returns, and universal newlines would turn a lone one into a line break.
    A byte-order mark at the start is dropped.
    """
    text = data.decode("utf-8", "surrogateescape")
    if text.startswith(BYTE_ORDER_MARK):
        text = text[len(BYTE_ORDER_MARK):]
    errors = []
    for index, line in enumerate(text.split("\n")):
        bad = [i for i, c in enumerate(line) if 0xDC80 <= ord(c) <= 0xDCFF]
        if not bad:
            continue
        start = end = bad[0]
        while end < len(line) and 0xDC80 <= ord(line[end]) <= 0xDCFF:
            end += 1
        errors.append(Diagnostic(
            path=path, severity="error",
            message="bytes that are not UTF-8: %s" % printable(line[start:end]),
            line=index + 1, column=start + 1, end_column=end + 1, source=line))
    return text, errors


# --- output formats ----------------------------------------------------------

def numbered_lines(program: str) -> List[str]:
    """The lines as the assembler numbers them: header first, from 0."""
    return Abi.add_header(program).replace("\r", "").split("\n")


def header_length() -> int:
    return len(Abi.header_instructions)


def words(code: bytes) -> List[int]:
    return [int.from_bytes(code[i:i + WORD_BYTES], "little")
            for i in range(0, len(code), WORD_BYTES)]


def format_hex(code: bytes) -> str:
    return "".join("%016x\n" % word for word in words(code))


def format_listing(program: str, code: bytes) -> str:
    """Per line: line number, word address, the instruction's words, the source.

    Must run right after the program was assembled: the labels are read from
    the label table that assembly left behind.
    """
    machine_words = words(code)
    header = header_length()
    rows = ["%-4s  %-13s  %-16s  %s" % ("line", "address", "words", "source")]
    address = 0
    lines = numbered_lines(program)
    if len(lines) > header and lines[-1] == "":
        lines.pop()  # the empty "line" after a final line feed
    for line_num, source in enumerate(lines):
        number = "%4d" % (line_num - header + 1) if line_num >= header else "   -"
        item = Abi.parse(source, line_num)
        if isinstance(item, CommentFlag):
            rows.append(("%s  %13s  %16s  %s" % (number, "", "", source)).rstrip())
            continue
        count = type(item).abi_count
        own = machine_words[address:address + count]
        first = "%016x" % own[0] if own else ""
        rows.append(("%s  %6d 0x%04x  %16s  %s" % (number, address, address, first, source)).rstrip())
        for offset, word in enumerate(own[1:], 1):
            rows.append("      %6d 0x%04x  %016x" % (address + offset, address + offset, word))
        address += count
    if address != len(machine_words):
        raise RuntimeError("listing covers %d words of %d" % (address, len(machine_words)))
    labels = [(key, value) for key, value in Abi.jump_symbol.items() if not key.startswith("$")]
    rows.append("")
    rows.append("labels:")
    width = max([len(key) for key, _ in labels], default=0)
    rows += ["  %-*s  %6d 0x%04x" % (width, key, value, value) for key, value in labels]
    if not labels:
        rows.append("  (none)")
    return "\n".join(rows) + "\n"


# --- writing output ----------------------------------------------------------

def write_output(path: str, data: bytes) -> None:
    """Write the output where the user named it, as what it already is.

    A regular file (or a new one) is replaced whole by renaming a complete
    temporary file over it, so a failure never leaves a truncated file.
    Devices, FIFOs and standard output are written directly: renaming over
    /dev/null or a pipe would replace it with a plain file.
    """
    if path == STDIN:
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
        return
    try:
        info: Optional[os.stat_result] = os.stat(path)
    except FileNotFoundError:
        info = None  # a new file, or a symlink to one: created where it points
    real = os.path.realpath(path)
    if info is None:
        _replace(real, data, _new_file_mode())
        return
    if not stat.S_ISREG(info.st_mode) or not _same_file(real, info):
        # Devices, FIFOs and directories, and magic links such as /dev/stdout
        # whose resolved name is not the file they open.
        _write_in_place(path, data)
    elif info.st_nlink > 1:
        # Renaming would give this name a new file and leave the other hard
        # links with the old content; writing in place updates every name, at
        # the cost of a window in which the file is being rewritten.
        _write_in_place(path, data)
    else:
        # The symlinks on the way are resolved so that they stay links and the
        # file they point to gets the content (and keeps its permissions).
        _replace(real, data, stat.S_IMODE(info.st_mode))


def _same_file(path: str, info: os.stat_result) -> bool:
    try:
        other = os.stat(path)
    except OSError:
        return False
    return (other.st_dev, other.st_ino) == (info.st_dev, info.st_ino)


def _new_file_mode() -> int:
    # What open() would give a new file; mkstemp makes it 0600.
    umask = os.umask(0)
    os.umask(umask)
    return 0o666 & ~umask


def _write_in_place(path: str, data: bytes) -> None:
    with open(path, "wb") as stream:
        stream.write(data)


def _replace(target: str, data: bytes, mode: int) -> None:
    """Put a complete new file at target by renaming a temporary over it.

    The temporary sits in target's own directory: a rename is atomic only
    within one file system.
    """
    directory, name = os.path.split(target)
    handle, temporary = tempfile.mkstemp(dir=directory, prefix="." + name + ".", suffix=".tmp")
    try:
        with os.fdopen(handle, "wb") as stream:
            stream.write(data)
        os.chmod(temporary, mode)
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def write_error(error: OSError) -> str:
    # The error's own text names the file it failed on, which may be the
    # hidden temporary or a resolved link; the caller names the output as given.
    return error.strerror or str(error)


def default_output(path: str, output_format: str) -> str:
    if output_format != "bin" or path == STDIN:
        return STDIN
    return str(Path(path).with_suffix(".bin"))


def overwrites_program(program: str, output: str) -> bool:
    """Whether writing output would destroy the program's own file.

    Compared by file identity, so that a symlink or a hard link to the program
    counts too (a hard link would be written in place). Devices are left out:
    reading /dev/stdin and writing /dev/stdout on one terminal is no conflict.
    """
    if STDIN in (program, output):
        return False
    try:
        written, read = os.stat(output), os.stat(program)
    except OSError:
        return False
    return stat.S_ISREG(written.st_mode) and (written.st_dev, written.st_ino) == (
        read.st_dev, read.st_ino)


def reporter(args: argparse.Namespace, stream: IO[str]) -> Reporter:
    return Reporter(args.diagnostics_format, args.fatal_warnings, stream)


def read_error(path: str, error: OSError) -> Diagnostic:
    return Diagnostic(path=display_name(path), severity="error",
                      message="cannot read: %s" % (error.strerror or error))


def plural(count: int, noun: str) -> str:
    return "%d %s%s" % (count, noun, "" if count == 1 else "s")


# --- commands ----------------------------------------------------------------

def run_assemble(args: argparse.Namespace) -> int:
    diagnostics = reporter(args, sys.stderr)
    outputs = []
    for path in args.programs:
        name = display_name(path)
        try:
            data = read_bytes(path)
        except OSError as error:
            diagnostics.report(read_error(path, error))
            return 1
        program, undecodable = decode_program(data, name)
        for diagnostic in undecodable:
            diagnostics.report(diagnostic)
        if undecodable:
            return 1
        result = assemble(program)
        for fault in result.faults:
            diagnostics.report(fault_diagnostic(name, program, fault))
        if result.code is None:
            return 1
        code = result.code
        if args.format == "bin":
            output_data = code
        elif args.format == "hex":
            output_data = format_hex(code).encode()
        else:
            output_data = format_listing(program, code).encode()
        output = args.output or default_output(path, args.format)
        if overwrites_program(path, output):
            diagnostics.report_file_error(path, "output would overwrite the program")
            return 1
        outputs.append((path, output, output_data))
    # Nothing is written until every program has assembled.
    several = sum(1 for _, output, _ in outputs if output == STDIN) > 1
    for path, output, output_data in outputs:
        if several and output == STDIN:
            sys.stdout.write("==> %s <==\n" % printable(display_name(path)))
            sys.stdout.flush()
        try:
            write_output(output, output_data)
        except OSError as error:
            diagnostics.report_file_error(output, "cannot write: %s" % write_error(error))
            return 1
    return 0


def run_check(args: argparse.Namespace) -> int:
    diagnostics = reporter(args, sys.stdout)
    faulty_files = 0
    for path in args.programs:
        name = display_name(path)
        errors_before = diagnostics.errors
        try:
            data = read_bytes(path)
        except OSError as error:
            diagnostics.report(read_error(path, error))
            faulty_files += 1
            continue
        program, undecodable = decode_program(data, name)
        found = list(undecodable)
        if not undecodable:
            found += [fault_diagnostic(name, program, fault)
                      for fault in assemble(program, all_faults=True).faults]
            found += label_warnings(name, program)
        found.sort(key=lambda diagnostic: diagnostic.line)
        for diagnostic in found:
            diagnostics.report(diagnostic)
        faulty_files += 1 if diagnostics.errors > errors_before else 0
    files = len(args.programs)
    warnings = ", %s" % plural(diagnostics.warnings, "warning") if diagnostics.warnings else ""
    if diagnostics.errors:
        diagnostics.summary("%s in %d of %s%s" % (
            plural(diagnostics.errors, "error"), faulty_files, plural(files, "file"), warnings))
        return 1
    diagnostics.summary("no errors in %s%s" % (plural(files, "file"), warnings))
    return 0


def run_disasm(args: argparse.Namespace) -> int:
    from .disassembly import disassemble

    diagnostics = reporter(args, sys.stderr)
    path = args.file
    try:
        data = read_bytes(path)
    except OSError as error:
        diagnostics.report(read_error(path, error))
        return 1
    try:
        result = disassemble(data)
    except ValueError as error:
        diagnostics.report(Diagnostic(path=display_name(path), severity="error", message=printable(str(error))))
        return 1
    if args.format == "text":
        sys.stdout.write(result.text if result.text.endswith("\n") or not result.text
                         else result.text + "\n")
    else:
        for line in result.lines:
            first = "%016x" % line.words[0] if line.words else ""
            print("%6d 0x%04x  %16s  %s" % (line.address, line.address, first, line.text))
            # Further words of the line on rows of their own keep the columns.
            for offset, word in enumerate(line.words[1:], 1):
                address = line.address + offset
                print("%6d 0x%04x  %016x" % (address, address, word))
    sys.stdout.flush()
    for warning in result.warnings:
        diagnostics.report(Diagnostic(path=display_name(path), severity="warning", message=printable(warning)))
    if diagnostics.warnings:
        diagnostics.summary(plural(diagnostics.warnings, "warning"))
    if diagnostics.errors:
        diagnostics.summary(plural(diagnostics.errors, "error"))
    return 1 if diagnostics.errors else 0


def add_diagnostic_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--diagnostics-format", choices=("text", "json"), default="text",
                        help="text: FILE:LINE:COLUMN: SEVERITY: MESSAGE with the source line; "
                             "json: one object a line with file, line, column, end_column, "
                             "severity and message (default: text)")
    parser.add_argument("--fatal-warnings", action="store_true",
                        help="report warnings as errors, and fail when there is one")


def assemble_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG, usage=USAGE,
        description="Assemble sequencer programs into machine code: 64-bit\n"
                    "little-endian words, the three header words first.",
        epilog="commands:\n"
               "  check PROGRAM...   report every faulty line of every program\n"
               "  disasm FILE.bin    turn machine code back into program text\n"
               "\n"
               "Errors are reported as PROGRAM:LINE:COLUMN: error: REASON, with the\n"
               "assembler's message as a note, then the source line and a caret.\n"
               "Exit status: 0 success, 1 assembly error, 2 usage error.",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", action="version", version="%(prog)s " + __version__)
    parser.add_argument("programs", nargs="+", metavar="PROGRAM",
                        help="program text; - for standard input")
    parser.add_argument("-o", dest="output", metavar="OUT",
                        help="output file; - for standard output (default: PROGRAM with the "
                             "suffix .bin for bin, standard output for hex and listing)")
    parser.add_argument("--format", choices=("bin", "hex", "listing"), default="bin",
                        help="bin: machine code; hex: one word per line as 16 hex digits; "
                             "listing: lines with addresses and words, then the labels "
                             "(default: bin)")
    add_diagnostic_options(parser)
    return parser


def check_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG + " check",
        description="Report every faulty line of every program, and every label "
                    "defined twice, then the count.")
    parser.add_argument("programs", nargs="+", metavar="PROGRAM",
                        help="program text; - for standard input")
    add_diagnostic_options(parser)
    return parser


def disasm_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG + " disasm",
        description="Turn machine code back into program text.")
    parser.add_argument("file", metavar="FILE.bin", help="machine code; - for standard input")
    parser.add_argument("--format", choices=("text", "listing"), default="text",
                        help="text: the program text; listing: address, words and text "
                             "per instruction (default: text)")
    add_diagnostic_options(parser)
    return parser


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments = list(sys.argv[1:] if argv is None else argv)
    if arguments and arguments[0] == "check":
        return run_check(check_parser().parse_args(arguments[1:]))
    if arguments and arguments[0] == "disasm":
        return run_disasm(disasm_parser().parse_args(arguments[1:]))
    args = assemble_parser().parse_args(arguments)
    if args.output is not None and len(args.programs) > 1:
        assemble_parser().error("-o takes exactly one PROGRAM")
    return run_assemble(args)


if __name__ == "__main__":
    sys.exit(main())
