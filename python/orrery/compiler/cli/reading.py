"""Reading the files a run names, and program text from their bytes."""

from __future__ import annotations

import errno
import os
import sys

from .outputs import identity
from .report import Diagnostic
from .source_window import printable

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import List, Optional, Tuple


STDIN = "-"
STDIN_NAME = "<stdin>"
BYTE_ORDER_MARK = "\ufeff"


def display_name(path: str) -> str:
    return STDIN_NAME if path == STDIN else path


def read_input(path: str) -> Tuple[bytes, Optional[Tuple[int, int]]]:
    """The bytes of a file (- for standard input), and the identity of the file read.

    Raises OSError; a standard input that was closed when the process began is EBADF.
    """
    if path != STDIN:
        with open(path, "rb") as stream:
            return stream.read(), identity(os.fstat(stream.fileno()))
    if sys.stdin is None:
        raise OSError(errno.EBADF, os.strerror(errno.EBADF))
    data = sys.stdin.buffer.read()
    try:
        info = os.fstat(sys.stdin.fileno())
    except (OSError, ValueError):  # replaced by an object without a file descriptor
        return data, None
    return data, identity(info)


def read_error(path: str, error: OSError) -> Diagnostic:
    return Diagnostic(path=display_name(path), severity="error",
                      message="cannot read: %s" % (error.strerror or error))


def decode_program(data: bytes, path: str) -> Tuple[str, List[Diagnostic]]:
    """The program text, and an error for each line with bytes that are not UTF-8.

    Bytes are decoded as they are: the assembler itself removes carriage
    returns, and universal newlines would turn a lone one into a line break.
    A byte-order mark at the start is dropped.
    """
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("utf-8", "surrogateescape")
        if text.startswith(BYTE_ORDER_MARK):
            text = text[len(BYTE_ORDER_MARK):]
        return text, _undecodable(text, path)
    if text.startswith(BYTE_ORDER_MARK):
        text = text[len(BYTE_ORDER_MARK):]
    return text, []


def _undecodable(text: str, path: str) -> List[Diagnostic]:
    """An error at each line's first run of bytes that are not UTF-8 (lone surrogates here)."""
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
    return errors
