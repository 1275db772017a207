"""Readers for the golden tables in tests/data, shared with the C++ suite.

valid.txt holds "SOURCE -> HEX" lines, errors.txt "TYPE | MOMENT | SOURCE |
MESSAGE" lines, instructions.txt one row per built-in instruction class; the
headers of the files describe the formats.
"""

from pathlib import Path
from typing import Dict, List, NamedTuple, Optional, Tuple

DATA = Path(__file__).resolve().parent.parent / "data"


class ValidLine(NamedTuple):
    lineno: int   # line of the golden file, for test ids and failure reports
    source: str
    code: bytes   # machine code after the header


class ErrorLine(NamedTuple):
    lineno: int
    error: str    # AsmSyntaxError, RuntimeError or IndexError
    moment: str   # "parse" or "encode"
    source: str
    message: str  # with real line feeds


def _case_lines(name):
    text = (DATA / name).read_text(encoding="utf-8")
    for lineno, line in enumerate(text.split("\n"), 1):
        if line.strip(" ") and not line.startswith("#"):
            yield lineno, line


def load_valid() -> List[ValidLine]:
    cases = []
    for lineno, line in _case_lines("valid.txt"):
        source, sep, hex_bytes = line.rpartition("->")
        if not sep:
            raise ValueError("valid.txt:%d: no '->' in %r" % (lineno, line))
        cases.append(ValidLine(lineno, source.strip(" "),
                               bytes.fromhex(hex_bytes.strip(" "))))
    return cases


def load_errors() -> List[ErrorLine]:
    cases = []
    for lineno, line in _case_lines("errors.txt"):
        # Sources may hold " | " (event expressions written with blanks);
        # messages never do, so the message starts after the last separator.
        head = line.split(" | ", 2)
        if len(head) != 3 or " | " not in head[2]:
            raise ValueError("errors.txt:%d: expected 4 fields in %r" % (lineno, line))
        error, moment, rest = head
        source, message = rest.rsplit(" | ", 1)
        if error not in ("AsmSyntaxError", "RuntimeError", "IndexError"):
            raise ValueError("errors.txt:%d: unknown type %r" % (lineno, error))
        if moment not in ("parse", "encode"):
            raise ValueError("errors.txt:%d: unknown moment %r" % (lineno, moment))
        cases.append(ErrorLine(lineno, error, moment, source,
                               message.replace("\\n", "\n")))
    return cases


CONSTANT_NAMES = ("op_id", "op_code", "loop_reg", "enable_judg")


class InstructionRow(NamedTuple):
    lineno: int
    name: str                 # class name in the module
    base: Optional[str]       # None for the root
    key: str                  # key in Abi.abi_map
    mnemonic: str
    words: int                # abi_count
    bytes_fmt: str
    refused: bool             # construction raises "<mnemonic> is not supported"
    constants: Dict[str, int]  # set in the class's own namespace
    operands: Tuple[str, ...]  # named operands of _init, in binding order
    kinds: Tuple[str, ...]     # how each is read: reg, imm, event, cache, target; none if never


def load_instructions() -> List[InstructionRow]:
    rows = []
    for lineno, line in _case_lines("instructions.txt"):
        fields = [field.strip(" ") for field in line.split("|")]
        if len(fields) != 10:
            raise ValueError("instructions.txt:%d: expected 10 fields in %r" % (lineno, line))
        name, base, key, mnemonic, words, bytes_fmt, builds, constants, operands, kinds = fields
        if builds not in ("yes", "refused"):
            raise ValueError("instructions.txt:%d: BUILDS is %r" % (lineno, builds))
        values = {}
        for item in constants.split() if constants != "-" else ():
            constant, sep, value = item.partition("=")
            if not sep or constant not in CONSTANT_NAMES or constant in values:
                raise ValueError("instructions.txt:%d: bad constant %r" % (lineno, item))
            values[constant] = int(value, 0)
        rows.append(InstructionRow(
            lineno, name, None if base == "-" else base, key, mnemonic, int(words), bytes_fmt,
            builds == "refused", values, tuple(operands.split()) if operands != "-" else (),
            tuple(kinds.split()) if kinds != "-" else ()))
    return rows
