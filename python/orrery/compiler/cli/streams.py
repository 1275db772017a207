"""The standard streams as file descriptors: read to their end, written whole or not at all.

Python's text and buffered layers drop the count a raw write returns (with
``-u`` or a non-blocking pipe a write may take only part of the bytes), and
their read() of a non-blocking pipe ends at the first moment it is empty; so
every byte the command line prints goes through ``write_all``, and standard
input is read by ``read_all``.
"""

from __future__ import annotations

import errno
import os
import sys

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import BinaryIO, List, Optional, TextIO

# The exit status of a process that SIGPIPE ended, as the shell reports it:
# what the shell's own tools give when the reader of their output went away.
BROKEN_PIPE_STATUS = 128 + 13


class BrokenPipe(Exception):
    """The reader of a standard stream is gone: the run ends quietly, as coreutils do."""


def write_all(fd: int, data: bytes) -> None:
    """Write every byte of data to fd, or raise the OSError that stopped it.

    A write that takes part of the bytes is continued. On a non-blocking file
    that is full for now, the process sleeps in poll() until it can take more
    rather than spinning.
    """
    view = memoryview(data)
    while view:
        try:
            written = os.write(fd, view)
        except BlockingIOError:
            _wait_writable(fd)
            continue
        view = view[written:]


def read_all(fd: int) -> bytes:
    """Every byte of fd up to its end, also when it is a non-blocking pipe that is empty for now."""
    chunks: List[bytes] = []
    while True:
        try:
            chunk = os.read(fd, 1 << 20)
        except BlockingIOError:
            _wait(fd, readable=True)
            continue
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def _wait_writable(fd: int) -> None:
    _wait(fd, readable=False)


def _wait(fd: int, readable: bool) -> None:
    import select

    poller = select.poll()
    poller.register(fd, select.POLLIN if readable else select.POLLOUT)
    poller.poll()  # POLLERR and POLLHUP wake it too; the next read or write reports them


class Sink:
    """One standard stream: text is encoded the way the stream would, then written whole.

    In-process callers (tests, notebooks) may have replaced sys.stdout with an
    object that has no file descriptor; its binary buffer is written then.
    """

    def __init__(self, name: str) -> None:
        self.name = name  # "stdout" or "stderr"

    def _stream(self) -> Optional[TextIO]:
        stream: Optional[TextIO] = getattr(sys, self.name)
        return stream

    def encoding(self) -> str:
        return getattr(self._stream(), "encoding", None) or "utf-8"

    def file_status(self) -> Optional[os.stat_result]:
        """What the stream's file descriptor is open on; None when it has none."""
        stream = self._stream()
        try:
            return os.fstat(stream.fileno()) if stream is not None else None
        except (OSError, ValueError):
            return None

    def is_terminal(self) -> bool:
        stream = self._stream()
        try:
            return stream is not None and stream.isatty()
        except ValueError:  # closed
            return False

    def write_text(self, text: str) -> None:
        self._write(text.encode(self.encoding(), "backslashreplace"), text)

    def write(self, data: bytes) -> None:
        """Write data whole, or raise StreamError (BrokenPipe when the reader is gone)."""
        self._write(data, None)

    def _write(self, data: bytes, text: Optional[str]) -> None:
        stream = self._stream()
        if stream is None:  # closed when the process began
            raise StreamError(self.name, os.strerror(errno.EBADF))
        try:
            try:
                fd = stream.fileno()
            except (OSError, ValueError):  # io.UnsupportedOperation is both
                _write_object(stream, data, text)
                return
            stream.flush()  # text printed earlier goes first
            write_all(fd, data)
        except BrokenPipeError:
            _silence(stream)
            raise BrokenPipe() from None
        except OSError as error:
            raise StreamError(self.name, error.strerror or str(error)) from None


def _write_object(stream: TextIO, data: bytes, text: Optional[str]) -> None:
    """A stream object without a file descriptor: its binary buffer, or text alone."""
    buffer: Optional[BinaryIO] = getattr(stream, "buffer", None)
    if buffer is not None:
        buffer.write(data)
        buffer.flush()
    elif text is not None:
        stream.write(text)
        stream.flush()
    else:
        raise OSError(errno.EINVAL, "it takes text only, not machine code")


class StreamError(Exception):
    """A standard stream that cannot be written: one line on standard error, exit 1."""

    def __init__(self, name: str, reason: str) -> None:
        super().__init__("cannot write standard %s: %s" % ("output" if name == "stdout" else "error", reason))
        self.name = name


def _silence(stream: TextIO) -> None:
    # The interpreter flushes the stream once more at exit; pointed at
    # /dev/null, that flush cannot fail and print "Exception ignored".
    try:
        fd = stream.fileno()
        null = os.open(os.devnull, os.O_WRONLY)
    except (OSError, ValueError):
        return
    os.dup2(null, fd)
    os.close(null)


stdout = Sink("stdout")
stderr = Sink("stderr")
