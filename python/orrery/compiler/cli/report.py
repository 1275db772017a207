"""Diagnostics as the command line prints them: text for people, JSON lines for tools.

The diagnostics of a program come worded from ``orrery.compiler.checks``;
this module only places and prints them. Text is

    FILE:LINE:COLUMN: SEVERITY: TEXT
    the source line (a window of a long one)
    a caret under the span
    a fix's replacement under the text it replaces, where it fits one line
    FILE:LINE:COLUMN: note: a related place, with its own line and caret

and JSON is one object a line (see ``json_record``).
"""

from __future__ import annotations

from . import streams
from .arguments import PROG
from .source_window import printable, shorten, window

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Dict, List, Optional

    from ..checks import Diagnostic, Fix

# Diagnostics are written in batches of about this many bytes.
BATCH = 1 << 16


class ProgramLines:
    """The lines of one program, split once, when a diagnostic first needs one."""

    def __init__(self, program: str) -> None:
        self._program = program
        self._lines: Optional[List[str]] = None

    def get(self, number: int) -> Optional[str]:
        """Line `number` (1-based) without its line feed, or None."""
        if self._lines is None:
            self._lines = self._program.split("\n")
        return self._lines[number - 1] if 0 < number <= len(self._lines) else None


def _place(path: str, line: int, column: int) -> str:
    return "%s:%d:%d" % (path, line, column) if line else path


def _shown_line(line: Optional[str], column: int, end_column: int) -> List[str]:
    if line is None:
        return []
    shown, caret = window(line, column, end_column)
    return [shown, caret]


def _fix_row(fix: Optional[Fix], diagnostic: Diagnostic, line: Optional[str]) -> List[str]:
    """The replacement under what it replaces, clang's way, when that fits one row."""
    if (fix is None or line is None or fix.line != diagnostic.line or not fix.replacement
            or "\n" in fix.replacement):
        return []
    shown, caret = window(line, fix.column, fix.column)
    if window(line, diagnostic.column, diagnostic.end_column)[0] != shown:
        return []  # another window of the line: nothing to line up with
    return [" " * caret.index("^") + shorten(fix.replacement)]


def render_text(path: str, diagnostic: Diagnostic, severity: str, lines: ProgramLines) -> str:
    shown_path = printable(path)
    line = lines.get(diagnostic.line)
    rows = ["%s: %s: %s" % (_place(shown_path, diagnostic.line, diagnostic.column), severity,
                            shorten(diagnostic.message))]
    rows += _shown_line(line, diagnostic.column, diagnostic.end_column)
    rows += _fix_row(diagnostic.fix, diagnostic, line)
    for related in diagnostic.related:
        rows.append("%s: note: %s" % (_place(shown_path, related.line, related.column),
                                      shorten(related.message)))
        rows += _shown_line(lines.get(related.line), related.column, related.end_column)
    return "\n".join(rows)


def json_record(path: str, diagnostic: Diagnostic, severity: str) -> Dict[str, Any]:
    """The JSON object of a diagnostic, texts exact.

    ``text`` is the plain words the text output prints; ``message`` is the
    assembler's own message of an error (``Fault.message``), and the plain
    words when there is none. Places that a diagnostic does not have are null.
    """
    fix = diagnostic.fix
    return {
        "file": path,
        "line": diagnostic.line or None,
        "column": diagnostic.column if diagnostic.line else None,
        "end_column": diagnostic.end_column if diagnostic.line else None,
        "severity": severity,
        "code": diagnostic.code or None,
        "name": diagnostic.name or None,
        "text": diagnostic.message,
        "message": diagnostic.exact if diagnostic.exact is not None else diagnostic.message,
        "fix": None if fix is None else {
            "line": fix.line, "column": fix.column, "end_column": fix.end_column,
            "replacement": fix.replacement, "title": fix.title},
    }


def render_json(path: str, diagnostic: Diagnostic, severity: str) -> str:
    """The diagnostic's object, then one "note" object for each related place."""
    import json

    rows = [json.dumps(json_record(path, diagnostic, severity))]
    for related in diagnostic.related:
        rows.append(json.dumps({
            "file": path, "line": related.line or None, "column": related.column,
            "end_column": related.end_column, "severity": "note", "code": diagnostic.code,
            "name": diagnostic.name, "text": related.message, "message": related.message,
            "fix": None}))
    return "\n".join(rows)


class Reporter:
    """Prints diagnostics in the chosen format to one standard stream, and counts them.

    Notes are neither errors nor warnings; --fatal-warnings makes warnings errors.
    """

    def __init__(self, diagnostics_format: str, fatal_warnings: bool, sink: streams.Sink) -> None:
        self.json = diagnostics_format == "json"
        self.fatal_warnings = fatal_warnings
        self.sink = sink
        self.errors = 0
        self.warnings = 0
        self._pending: List[str] = []
        self._size = 0

    def severity(self, severity: str) -> str:
        return "error" if severity == "warning" and self.fatal_warnings else severity

    def report(self, path: str, diagnostic: Diagnostic, lines: ProgramLines) -> None:
        """One diagnostic of the program at `path` (as shown), whose lines are `lines`."""
        severity = self._count(diagnostic.severity)
        self._print(render_json(path, diagnostic, severity) if self.json
                    else render_text(path, diagnostic, severity, lines))

    def report_file(self, path: str, severity: str, message: str, *, named: bool = False) -> None:
        """A diagnostic about a file as a whole.

        `named`: in text, the command's name goes first, as for a failure of
        the run's own (a file it cannot write) rather than of the file's content.
        """
        severity = self._count(severity)
        if self.json:
            import json

            self._print(json.dumps({
                "file": path, "line": None, "column": None, "end_column": None,
                "severity": severity, "code": None, "name": None, "text": message,
                "message": message, "fix": None}))
            return
        head = "%s: " % PROG if named else ""
        self._print("%s%s: %s: %s" % (head, printable(path), severity, shorten(message)))

    def _count(self, severity: str) -> str:
        severity = self.severity(severity)
        if severity == "error":
            self.errors += 1
        elif severity == "warning":
            self.warnings += 1
        return severity

    def summary(self, text: str) -> None:
        # The JSON stream holds diagnostics only, so that every line parses.
        if not self.json:
            self._print(text)

    def _print(self, text: str) -> None:
        self._pending.append(text)
        self._size += len(text) + 1
        if self._size >= BATCH:
            self.flush()

    def flush(self) -> None:
        """Write what is pending; raise streams.StreamError or streams.BrokenPipe."""
        if self._pending:
            text = "\n".join(self._pending) + "\n"
            self._pending, self._size = [], 0
            self.sink.write_text(text)


def plural(count: int, noun: str) -> str:
    return "%d %s%s" % (count, noun, "" if count == 1 else "s")
