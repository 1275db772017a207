"""The checks' diagnostics as the protocol carries them, and their fixes as quick fixes.

The words are the checks' own; this module only places them in the
client's positions and says which fix goes with which diagnostic.
"""

from typing import Iterable, List, Tuple

from lsprotocol import types

from orrery.compiler import checks
from orrery.compiler.lsp.analysis import DocumentAnalysis
from orrery.compiler.lsp.positions import Places

__all__ = ["SOURCE", "code_actions", "protocol_diagnostics"]

SOURCE = "orrery-asm"

_SEVERITY = {
    "error": types.DiagnosticSeverity.Error,
    "warning": types.DiagnosticSeverity.Warning,
    "note": types.DiagnosticSeverity.Information,
}


def protocol_diagnostics(analysis: DocumentAnalysis, places: Places) -> List[types.Diagnostic]:
    return [_protocol_diagnostic(found, places) for found in analysis.diagnostics]


def _protocol_diagnostic(found: checks.Diagnostic, places: Places) -> types.Diagnostic:
    related = [types.DiagnosticRelatedInformation(
        location=types.Location(uri="", range=places.checked_range(r.line, r.column, r.end_column)),
        message=r.message) for r in found.related]
    message = found.message
    if found.exact is not None:
        message += "\n\nassembler: " + found.exact
    return types.Diagnostic(
        range=places.checked_range(found.line, found.column, found.end_column),
        severity=_SEVERITY.get(found.severity, types.DiagnosticSeverity.Error),
        code=found.code,
        source=SOURCE,
        message=message,
        related_information=related or None,
    )


def with_uri(diagnostics: Iterable[types.Diagnostic], uri: str) -> List[types.Diagnostic]:
    """`diagnostics` with their related places in the document `uri`."""
    for diagnostic in diagnostics:
        for related in diagnostic.related_information or ():
            related.location.uri = uri
    return list(diagnostics)


def code_actions(analysis: DocumentAnalysis, places: Places, uri: str,
                 wanted: types.Range) -> List[types.CodeAction]:
    """A quick fix for every diagnostic with a fix whose range meets `wanted`."""
    actions = []
    for found in analysis.diagnostics:
        fix = found.fix
        if fix is None:
            continue
        shown = places.checked_range(found.line, found.column, found.end_column)
        if not _meets(shown, wanted):
            continue
        edit = types.TextEdit(range=places.checked_range(fix.line, fix.column, fix.end_column),
                              new_text=fix.replacement)
        diagnostic = _protocol_diagnostic(found, places)
        actions.append(types.CodeAction(
            title=fix.title,
            kind=types.CodeActionKind.QuickFix,
            diagnostics=with_uri([diagnostic], uri),
            is_preferred=True,
            edit=types.WorkspaceEdit(changes={uri: [edit]}),
        ))
    return actions


def _meets(shown: types.Range, wanted: types.Range) -> bool:
    def key(position: types.Position) -> Tuple[int, int]:
        return position.line, position.character
    return key(shown.start) <= key(wanted.end) and key(wanted.start) <= key(shown.end)
