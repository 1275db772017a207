"""``orrery-asm fmt``: files laid out in place, or standard input to standard output.

Files are read and written as bytes: text that is not UTF-8 comes back as it
was (the formatter leaves such lines alone), and a byte-order mark stays.
A file is replaced by renaming a complete temporary over it, so that a failure
never leaves half a program; files with several names are written in place.
"""

import difflib
import os
import stat
import sys
import tempfile
import warnings
from typing import Dict, List, Sequence

from orrery.compiler.format_settings import FormatSettings, SettingsError, SettingsUnread, load_settings
from orrery.compiler.formatter import format_program

STDIN = "-"
PROG = "orrery-asm fmt"
BYTE_ORDER_MARK = "\ufeff"


def run(paths: Sequence[str], *, check: bool, diff: bool) -> int:
    status = 0
    settings_of: Dict[str, FormatSettings] = {}
    for path in paths:
        try:
            data = sys.stdin.buffer.read() if path == STDIN else _read(path)
        except OSError as error:
            _say("%s: cannot read: %s" % (path, error.strerror or error))
            status = 2
            continue
        try:
            settings = _settings(path, settings_of)
        except SettingsError as error:
            _say(str(error))
            status = 2
            continue
        text = data.decode("utf-8", "surrogateescape")
        mark = BYTE_ORDER_MARK if text.startswith(BYTE_ORDER_MARK) else ""
        formatted = mark + format_program(text[len(mark):], settings)
        changed = formatted != text
        if diff and changed:
            _write_stdout(_unified_diff(text, formatted, "<stdin>" if path == STDIN else path))
        if check:
            if changed:
                _say("%s: would be reformatted" % ("<stdin>" if path == STDIN else path))
                status = max(status, 1)
        elif path == STDIN and not diff:
            _write_stdout(formatted)
        elif changed and not diff:
            try:
                _rewrite(path, formatted.encode("utf-8", "surrogateescape"))
            except OSError as error:
                _say("%s: cannot write: %s" % (path, error.strerror or error))
                status = 2
    return status


def _settings(path: str, known: Dict[str, FormatSettings]) -> FormatSettings:
    directory = os.getcwd() if path == STDIN else os.path.dirname(os.path.abspath(path))
    if directory not in known:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", SettingsUnread)
            known[directory] = load_settings(directory)
        for warning in caught:
            _say(str(warning.message))
    return known[directory]


def _read(path: str) -> bytes:
    with open(path, "rb") as stream:
        return stream.read()


def _unified_diff(old: str, new: str, name: str) -> str:
    lines: List[str] = []
    for line in difflib.unified_diff(old.splitlines(True), new.splitlines(True),
                                     name, name + " (formatted)"):
        lines.append(line)
        if not line.endswith("\n"):
            lines.append("\n\\ No newline at end of file\n")
    return "".join(lines)


def _write_stdout(text: str) -> None:
    data = text.encode("utf-8", "surrogateescape")
    sys.stdout.flush()
    stream = getattr(sys.stdout, "buffer", None)
    if stream is None:
        sys.stdout.write(data.decode("utf-8", "replace"))
    else:
        stream.write(data)
        stream.flush()


def _say(message: str) -> None:
    print("%s: %s" % (PROG, message), file=sys.stderr)


def _rewrite(path: str, data: bytes) -> None:
    real = os.path.realpath(path)
    info = os.stat(real)
    if info.st_nlink > 1 or not stat.S_ISREG(info.st_mode):
        # A rename would leave the file's other names with the old program,
        # and would put a plain file where a device or FIFO was.
        with open(real, "r+b") as stream:
            stream.write(data)
            stream.truncate()
        return
    directory, name = os.path.split(real)
    handle, temporary = tempfile.mkstemp(dir=directory, prefix="." + name + ".", suffix=".tmp")
    try:
        with os.fdopen(handle, "wb") as stream:
            stream.write(data)
        os.chmod(temporary, info.st_mode & 0o7777)
        os.replace(temporary, real)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
