"""Diagnostics as the command line prints them: text for people, JSON lines for tools."""

from __future__ import annotations

from . import streams
from .source_window import printable, shorten, window

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import List, Optional, Tuple

PROG = "orrery-asm"

# Diagnostics are written in batches of about this many bytes.
BATCH = 1 << 16


class Note:
    """A further line of a diagnostic, at its own place (line 0: none)."""

    def __init__(self, line: int, column: int, end_column: int, message: str) -> None:
        self.line = line
        self.column = column
        self.end_column = end_column
        self.message = message


class Diagnostic:
    """One error or warning about a file; line and columns 1-based, 0 when it has none."""

    def __init__(self, path: str, severity: str, message: str, line: int = 0, column: int = 0,
                 end_column: int = 0, source: Optional[str] = None,
                 notes: Tuple[Note, ...] = ()) -> None:
        self.path = path
        self.severity = severity
        self.message = message
        self.line = line
        self.column = column
        self.end_column = end_column
        self.source = source  # the line shown under the message, with a caret
        self.notes = notes


def _place(path: str, line: int, column: int) -> str:
    return "%s:%d:%d" % (path, line, column) if line else path


def render_text(diagnostic: Diagnostic, severity: str) -> str:
    path = printable(diagnostic.path)
    rows = ["%s: %s: %s" % (_place(path, diagnostic.line, diagnostic.column),
                            severity, shorten(diagnostic.message))]
    for note in diagnostic.notes:
        rows.append("%s: note: %s" % (_place(path, note.line, note.column), shorten(note.message)))
    if diagnostic.source is not None:
        rows.extend(window(diagnostic.source, diagnostic.column, diagnostic.end_column))
    return "\n".join(rows)


def render_json(diagnostic: Diagnostic, severity: str) -> str:
    """One JSON object a line: the diagnostic, then each of its notes.

    Positions that a diagnostic does not have (a whole file, a disassembler
    warning) are null.
    """
    import json

    def record(severity: str, line: int, column: int, end_column: int, message: str) -> str:
        return json.dumps({
            "file": diagnostic.path,
            "line": line or None,
            "column": column or None,
            "end_column": end_column or None,
            "severity": severity,
            "message": message,
        }, ensure_ascii=True)
    rows = [record(severity, diagnostic.line, diagnostic.column, diagnostic.end_column,
                   diagnostic.message)]
    rows += [record("note", n.line, n.column, n.end_column, n.message) for n in diagnostic.notes]
    return "\n".join(rows)


class Reporter:
    """Prints diagnostics in the chosen format to one standard stream, and counts them."""

    def __init__(self, diagnostics_format: str, fatal_warnings: bool, sink: streams.Sink) -> None:
        self.json = diagnostics_format == "json"
        self.fatal_warnings = fatal_warnings
        self.sink = sink
        self.errors = 0
        self.warnings = 0
        self._pending: List[str] = []
        self._size = 0

    def report(self, diagnostic: Diagnostic) -> None:
        severity = diagnostic.severity
        if severity == "warning" and self.fatal_warnings:
            severity = "error"
        if severity == "error":
            self.errors += 1
        else:
            self.warnings += 1
        self._print(render_json(diagnostic, severity) if self.json
                    else render_text(diagnostic, severity))

    def report_file_error(self, path: str, message: str) -> None:
        """An error about a file as a whole, in text named by the command as well."""
        if self.json:
            self.report(Diagnostic(path=path, severity="error", message=message))
            return
        self.errors += 1
        self._print("%s: %s: error: %s" % (PROG, printable(path), shorten(message)))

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
