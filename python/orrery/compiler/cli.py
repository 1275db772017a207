"""Command line of the assembler, ``orrery-asm``.

    orrery-asm PROGRAM... [-o OUT] [--format bin|hex|listing]
    orrery-asm check PROGRAM...
    orrery-asm disasm FILE.bin [--format text|listing]

Assembly errors are reported the way compilers report them, with the line and
column in the caller's file; the assembler's own messages count lines over the
header-prefixed text, which nobody has in an editor.
"""

from __future__ import annotations

import argparse
import os
import re
import stat
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import IO, List, Optional, Sequence, Tuple

from . import __version__
from .assembler import Abi, AsmSyntaxError, BaseAbi, CommentFlag, SectionFlag

PROG = "orrery-asm"
WORD_BYTES = 8
STDIN = "-"
STDIN_NAME = "<stdin>"

USAGE = """\
%(prog)s [-h] [-o OUT] [--format {bin,hex,listing}] PROGRAM [PROGRAM ...]
       %(prog)s check [-h] PROGRAM [PROGRAM ...]
       %(prog)s disasm [-h] [--format {text,listing}] FILE.bin"""

_LINE_NUMBER = re.compile(r"in line (-?\d+): ")
_TOKEN = re.compile(r"[^ ,]+")  # the line parser splits at blanks and commas only
# Reason lines of the operand resolvers, with the operand text they name.
_REG = re.compile(r"reg (.*) con`t be (?:found|format)", re.S)
_EVENT = re.compile(r"event (.*) con`t be found", re.S)
_CACHE = re.compile(r"cache addr (.*) con`t be format", re.S)
_TARGET = re.compile(r"abi addr (.*) con`t be format", re.S)


# --- where a fault sits in the caller's file --------------------------------

@dataclass(frozen=True)
class Fault:
    """One faulty line, placed in the caller's file (line and column 1-based)."""

    path: str
    line: int
    column: int
    width: int
    reason: str
    source: str
    message: str

    def render(self) -> str:
        # Tabs are copied into the caret line so that the caret stays under
        # the fault in a terminal.
        pad = "".join("\t" if c == "\t" else " " for c in self.source[:self.column - 1])
        caret = "^" + "~" * (self.width - 1)
        return "%s:%d:%d: error: %s\n%s\n%s%s\n%s" % (
            self.path, self.line, self.column, self.reason,
            self.source, pad, caret, self.message)


class AssemblyFailed(Exception):
    def __init__(self, fault: Fault) -> None:
        super().__init__(fault.render())
        self.fault = fault


def numbered_lines(program: str) -> List[str]:
    """The lines as the assembler numbers them: header first, from 0."""
    return Abi.add_header(program).replace("\r", "").split("\n")


def header_length() -> int:
    return len(Abi.header_instructions)


def tokens(line: str) -> List[Tuple[int, str]]:
    """(0-based column, text) of each token; the first one is the mnemonic."""
    return [(m.start(), m.group()) for m in _TOKEN.finditer(line)]


def error_text(error: BaseException) -> str:
    if isinstance(error, AsmSyntaxError):
        return str(error)
    return "%s: %s" % (type(error).__name__, error)


def reason_of(error: BaseException, instruction: Optional[BaseAbi]) -> str:
    message = str(error)
    if " \n" in message:
        return message.split(" \n", 1)[1]
    if instruction is not None and isinstance(error, AsmSyntaxError):
        # A packing failure follows the line diagnostic on the same line.
        diagnostic = "in line %d: %s %s " % (
            instruction.line_num, type(instruction).mnemonic, ", ".join(instruction.abi_param))
        if message.startswith(diagnostic):
            return message[len(diagnostic):]
    return error_text(error)


def _find_token(operands: List[Tuple[int, str]], wanted: str,
                accepts: Sequence[str] = ()) -> Optional[Tuple[int, int]]:
    # Exact text first; then ignoring case, since mov, movi and dbg upper-case
    # their register operands before resolving them.
    for fold in (False, True):
        for column, text in operands:
            candidates = [wanted, *accepts]
            if fold:
                text, candidates = text.upper(), [c.upper() for c in candidates]
            if text in candidates:
                return column, len(text)
    return None


def _find_term(operands: List[Tuple[int, str]], term: str) -> Optional[Tuple[int, int]]:
    """Place a failing term of an event expression inside its operand."""
    for fold in (False, True):
        for column, text in operands:
            offset = 0
            for piece in text.split("|"):
                if piece == term or (fold and piece.upper() == term.upper()):
                    # An empty term has no character of its own: point at the
                    # bar next to it.
                    start = min(offset, len(text) - 1)
                    return column + start, max(len(piece), 1)
                offset += len(piece) + 1
    return None


def _overflowing_operand(instruction: BaseAbi) -> Optional[int]:
    """Index of the one operand whose value does not fit its field, if that is clear.

    Each numeric operand in turn is replaced by zero; when exactly one such
    replacement makes the instruction encode, that operand is the culprit.
    """
    params = list(instruction.abi_param)
    culprits = []
    for index, text in enumerate(params):
        if text[:1] == "&":
            zero = "&0"
        elif text[:1].isdigit() or text[:1] in "+-":
            zero = "0"
        else:
            continue
        trial = params[:index] + [zero] + params[index + 1:]
        try:
            bytes(type(instruction)(*trial, line_num=instruction.line_num))
        except Exception:
            continue
        culprits.append(index)
    return culprits[0] if len(culprits) == 1 else None


def locate(source: str, error: BaseException,
           instruction: Optional[BaseAbi]) -> Tuple[int, int]:
    """0-based column and width of the text at fault in the source line."""
    found = tokens(source)
    if not found:
        return 0, 1
    mnemonic = found[0][0], len(found[0][1])
    operands = found[1:]
    message = str(error)
    reason = message.split(" \n", 1)[1] if " \n" in message else ""
    spot: Optional[Tuple[int, int]] = None
    whole = _REG.fullmatch(reason) or _TARGET.fullmatch(reason)
    event, cache = _EVENT.fullmatch(reason), _CACHE.fullmatch(reason)
    if whole:
        spot = _find_token(operands, whole.group(1))
    elif event:
        spot = _find_term(operands, event.group(1))
    elif cache:
        spot = _find_token(operands, cache.group(1), ("&" + cache.group(1),))
    elif (not reason and instruction is not None and isinstance(error, AsmSyntaxError)
            and len(instruction.abi_param) == len(operands)):
        index = _overflowing_operand(instruction)
        if index is not None:
            spot = operands[index][0], len(operands[index][1])
    return spot or mnemonic


def fault_at(path: str, line_num: int, source: str, error: BaseException,
             instruction: Optional[BaseAbi] = None) -> Fault:
    column, width = locate(source, error, instruction)
    return Fault(path=path, line=line_num - header_length() + 1, column=column + 1,
                 width=width, reason=reason_of(error, instruction), source=source,
                 message=error_text(error))


def find_faults(program: str, path: str) -> List[Fault]:
    """Every faulty line of a program, not only the first one.

    Lines are parsed one by one. The program without its unparsable lines is
    then assembled once so that its first pass fills the label table, and each
    instruction is encoded on its own against that table.
    """
    lines = numbered_lines(program)
    faults = []
    parsed: List[Tuple[int, BaseAbi]] = []
    kept = list(lines)
    for line_num, source in enumerate(lines):
        try:
            parsed.append((line_num, Abi.parse(source, line_num)))
        except Exception as error:
            faults.append(fault_at(path, line_num, source, error))
            kept[line_num] = ""
    try:
        Abi.compile("\n".join(kept[header_length():]))
    except Exception:
        pass  # its encoding errors are found again below, one per line
    for line_num, instruction in parsed:
        if isinstance(instruction, (CommentFlag, SectionFlag)):
            continue
        try:
            bytes(instruction)
        except Exception as error:
            faults.append(fault_at(path, line_num, lines[line_num], error, instruction))
    faults.sort(key=lambda fault: fault.line)
    return faults


def first_fault(program: str, path: str, error: BaseException) -> Fault:
    """Place the error with which a whole assembly of the program failed."""
    lines = numbered_lines(program)
    match = _LINE_NUMBER.match(str(error))
    if match and 0 <= int(match.group(1)) < len(lines):
        line_num = int(match.group(1))
        source = lines[line_num]
        instruction: Optional[BaseAbi]
        try:
            instruction = Abi.parse(source, line_num)
        except Exception:
            instruction = None
        return fault_at(path, line_num, source, error, instruction)
    # Errors that do not name their line (the index error of a bare
    # "sectionflag" line) are found by checking line by line.
    faults = find_faults(program, path)
    if faults:
        return faults[0]
    return Fault(path=path, line=0, column=1, width=1, reason=error_text(error),
                 source="", message=error_text(error))


def assemble(program: str, path: str) -> bytes:
    try:
        return Abi.compile(program)
    except Exception as error:
        raise AssemblyFailed(first_fault(program, path, error)) from error


# --- output formats ----------------------------------------------------------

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


# --- files -------------------------------------------------------------------

def display_name(path: str) -> str:
    return STDIN_NAME if path == STDIN else path


def read_program(path: str) -> str:
    # Bytes are decoded as they are: the assembler itself removes carriage
    # returns, and universal newlines would turn a lone one into a line break.
    data = sys.stdin.buffer.read() if path == STDIN else Path(path).read_bytes()
    return data.decode("utf-8")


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


def report(message: str, stream: Optional[IO[str]] = None) -> None:
    print(message, file=stream if stream is not None else sys.stderr)


# --- commands ----------------------------------------------------------------

def run_assemble(args: argparse.Namespace) -> int:
    outputs = []
    for path in args.programs:
        try:
            program = read_program(path)
        except (OSError, UnicodeDecodeError) as error:
            report("%s: %s: error: cannot read: %s" % (PROG, display_name(path), error))
            return 1
        try:
            code = assemble(program, display_name(path))
        except AssemblyFailed as failure:
            report(failure.fault.render())
            return 1
        if args.format == "bin":
            data = code
        elif args.format == "hex":
            data = format_hex(code).encode()
        else:
            data = format_listing(program, code).encode()
        output = args.output or default_output(path, args.format)
        if overwrites_program(path, output):
            report("%s: %s: error: output would overwrite the program" % (PROG, path))
            return 1
        outputs.append((path, output, data))
    # Nothing is written until every program has assembled.
    several = sum(1 for _, output, _ in outputs if output == STDIN) > 1
    for path, output, data in outputs:
        if several and output == STDIN:
            sys.stdout.write("==> %s <==\n" % display_name(path))
            sys.stdout.flush()
        try:
            write_output(output, data)
        except OSError as error:
            report("%s: %s: error: cannot write: %s" % (PROG, output, write_error(error)))
            return 1
    return 0


def run_check(args: argparse.Namespace) -> int:
    total = 0
    faulty_files = 0
    for path in args.programs:
        try:
            program = read_program(path)
        except (OSError, UnicodeDecodeError) as error:
            report("%s: error: cannot read: %s" % (display_name(path), error), sys.stdout)
            total += 1
            faulty_files += 1
            continue
        faults = find_faults(program, display_name(path))
        for fault in faults:
            report(fault.render(), sys.stdout)
        total += len(faults)
        faulty_files += 1 if faults else 0
    files = len(args.programs)
    if total:
        report("%d error%s in %d of %d file%s" % (
            total, "" if total == 1 else "s", faulty_files, files, "" if files == 1 else "s"),
            sys.stdout)
        return 1
    report("no errors in %d file%s" % (files, "" if files == 1 else "s"), sys.stdout)
    return 0


def run_disasm(args: argparse.Namespace) -> int:
    from .disassembly import disassemble

    path = args.file
    try:
        data = sys.stdin.buffer.read() if path == STDIN else Path(path).read_bytes()
    except OSError as error:
        report("%s: %s: error: cannot read: %s" % (PROG, display_name(path), error))
        return 1
    try:
        result = disassemble(data)
    except ValueError as error:
        report("%s: error: %s" % (display_name(path), error))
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
    for warning in result.warnings:
        report("%s: warning: %s" % (display_name(path), warning))
    if result.warnings:
        count = len(result.warnings)
        report("%d warning%s" % (count, "" if count == 1 else "s"))
    return 0


def assemble_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG, usage=USAGE,
        description="Assemble sequencer programs into machine code: 64-bit\n"
                    "little-endian words, the three header words first.",
        epilog="commands:\n"
               "  check PROGRAM...   report every faulty line of every program\n"
               "  disasm FILE.bin    turn machine code back into program text\n"
               "\n"
               "Errors are reported as PROGRAM:LINE:COLUMN: error: REASON.\n"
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
    return parser


def check_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG + " check",
        description="Report every faulty line of every program, then the count.")
    parser.add_argument("programs", nargs="+", metavar="PROGRAM",
                        help="program text; - for standard input")
    return parser


def disasm_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG + " disasm",
        description="Turn machine code back into program text.")
    parser.add_argument("file", metavar="FILE.bin", help="machine code; - for standard input")
    parser.add_argument("--format", choices=("text", "listing"), default="text",
                        help="text: the program text; listing: address, words and text "
                             "per instruction (default: text)")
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
