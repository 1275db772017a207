"""Readers for the golden tables in tests/data, shared with the C++ suite.

valid.txt holds "SOURCE -> HEX" lines, errors.txt "TYPE | MOMENT | SOURCE |
MESSAGE" lines; the headers of the two files describe the formats.
"""

from pathlib import Path
from typing import List, NamedTuple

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
