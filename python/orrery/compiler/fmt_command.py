"""``orrery-asm fmt``: files laid out in place, or standard input to standard output.

Files are read and written as bytes: text that is not UTF-8 comes back as it
was (the formatter leaves such lines alone), and a byte-order mark stays.
Reading, writing and messages go through the command line's own streams and
outputs, so that fmt fails as the build does: a file is put in place whole,
with its permissions, owner and group, and a file without write permission
is left alone.
"""

import os
import warnings
from typing import Dict, List, Sequence

from orrery.compiler.cli import outputs, streams
from orrery.compiler.cli.arguments import PROG
from orrery.compiler.cli.reading import BYTE_ORDER_MARK, STDIN, display_name, read_failure, read_input
from orrery.compiler.cli.source_window import printable
from orrery.compiler.format_settings import FormatSettings, SettingsError, SettingsUnread, load_settings
from orrery.compiler.formatter import format_program

# Exit statuses beside 0: a file that would change (--check) or that could
# not be written is 1, as for the build; a file that cannot be read or has
# bad settings is 2.
CHANGED = WRITE_FAILED = 1
UNREADABLE = 2


def run(paths: Sequence[str], *, check: bool, diff: bool) -> int:
    status = 0
    settings_of: Dict[str, FormatSettings] = {}
    for path in paths:
        name = display_name(path)
        try:
            data, _ = read_input(path)
        except OSError as error:
            _say("%s: %s" % (name, read_failure(error)))
            status = UNREADABLE
            continue
        try:
            settings = _settings(path, settings_of)
        except SettingsError as error:
            _say(str(error))
            status = UNREADABLE
            continue
        text = data.decode("utf-8", "surrogateescape")
        mark = BYTE_ORDER_MARK if text.startswith(BYTE_ORDER_MARK) else ""
        formatted = mark + format_program(text[len(mark):], settings)
        changed = formatted != text
        if diff and changed:
            _write_stdout(_unified_diff(text, formatted, name))
        if check:
            if changed:
                _say("%s: would be reformatted" % name)
                status = max(status, CHANGED)
        elif path == STDIN and not diff:
            _write_stdout(formatted)
        elif changed and not diff:
            try:
                target = outputs.plan(path, [])
                target.data = _encode(formatted)
                outputs.write_outputs([target])
            except outputs.OutputError as error:
                _say("%s: cannot write: %s" % (name, error.reason))
                status = max(status, WRITE_FAILED)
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


def _unified_diff(old: str, new: str, name: str) -> str:
    import difflib  # only --diff pays for it

    lines: List[str] = []
    for line in difflib.unified_diff(old.splitlines(True), new.splitlines(True),
                                     name, name + " (formatted)"):
        lines.append(line)
        if not line.endswith("\n"):
            lines.append("\n\\ No newline at end of file\n")
    return "".join(lines)


def _encode(text: str) -> bytes:
    return text.encode("utf-8", "surrogateescape")


def _write_stdout(text: str) -> None:
    # A broken pipe or a failing stream ends the run in cli._main, as for the build.
    streams.stdout.write(_encode(text))


def _say(message: str) -> None:
    # Names and settings come from the user's files: a terminal is never sent their controls.
    streams.stderr.write_text("%s fmt: %s\n" % (PROG, printable(message)))
