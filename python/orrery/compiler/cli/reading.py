"""Reading the files a run names, and program text from their bytes."""

from __future__ import annotations

import errno
import os
import sys

from . import streams
from .outputs import identity

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Optional, Tuple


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
    try:
        fd = sys.stdin.fileno()
    except (OSError, ValueError, AttributeError):  # replaced by an object without a file descriptor
        return sys.stdin.buffer.read(), None
    return streams.read_all(fd), identity(os.fstat(fd))


def decode_program(data: bytes) -> str:
    """The program text of a file's bytes.

    Bytes are decoded as they are: the assembler itself removes carriage
    returns, and universal newlines would turn a lone one into a line break.
    A byte-order mark at the start is dropped. Bytes that are not UTF-8
    become lone surrogates, which the checks report at their line and column.
    """
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("utf-8", "surrogateescape")
    return text[1:] if text.startswith(BYTE_ORDER_MARK) else text


def read_failure(error: OSError) -> str:
    return "cannot read: %s" % (error.strerror or error)
