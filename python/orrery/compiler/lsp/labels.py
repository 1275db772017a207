"""Labels across a document: where one is defined, where it is named, and renaming it.

Labels are compared in lower case, as the assembler's label table keys
them, and when a label is defined twice jumps go to the last definition.
"""

from typing import List, NamedTuple, Optional

from orrery.compiler.lsp.analysis import DocumentAnalysis
from orrery.compiler.source import Label

__all__ = ["RenameRefused", "Section", "definition", "references", "rename", "sections"]

_SEPARATORS = (" ", ",")


class RenameRefused(Exception):
    """A rename that would change what the program means, or that no label can take."""


class Section(NamedTuple):
    """One label of the outline: its definition and the lines it heads (1-based, inclusive)."""

    label: Label
    text: str
    address: Optional[int]
    last_line: int


def definition(analysis: DocumentAnalysis, line: int, column: int) -> Optional[Label]:
    """The definition that jumps to the label at a place go to: its last one."""
    found = analysis.label_at(line, column)
    if found is None:
        return None
    defined = analysis.definitions().get(found.key)
    return defined[-1] if defined else None


def references(analysis: DocumentAnalysis, line: int, column: int, include_definitions: bool) -> List[Label]:
    found = analysis.label_at(line, column)
    if found is None:
        return []
    named = list(analysis.references().get(found.key, ()))
    if include_definitions:
        named += analysis.definitions().get(found.key, [])
    return sorted(named, key=lambda label: (label.line, label.start))


def rename(analysis: DocumentAnalysis, line: int, column: int, new_name: str) -> List[Label]:
    """Every place to write `new_name` in, to rename the label at a place.

    Refused when the name could not be read back as this label, or when
    another label already has it: the jumps to either would change.
    """
    found = analysis.label_at(line, column)
    if found is None:
        raise RenameRefused("no label here")
    dotted = found.key.startswith(".")
    if not new_name or any(c in _SEPARATORS or c.isspace() for c in new_name):
        # Other white space would stay in the token, but nobody could read it there.
        raise RenameRefused("a label is one token: no blank, comma or other white space")
    if dotted != new_name.startswith(".") or (dotted and len(new_name) == 1):
        raise RenameRefused("the label must %s with '.'" % ("begin" if dotted else "not begin"))
    if not dotted and new_name.startswith("#"):
        raise RenameRefused("a label cannot begin with '#'")
    key = new_name.lower()
    if key != found.key and key in analysis.definitions():
        raise RenameRefused("label '%s' is already defined" % key)
    return (analysis.definitions().get(found.key, []) + analysis.references().get(found.key, []))


def sections(analysis: DocumentAnalysis) -> List[Section]:
    """Every label definition in line order, each heading the lines up to the next one."""
    defined = sorted(analysis.result.definitions, key=lambda label: label.line)
    addresses = analysis.addresses
    last = max(len(analysis.source_lines()), 1)
    found = []
    for index, label in enumerate(defined):
        end = defined[index + 1].line - 1 if index + 1 < len(defined) else last
        found.append(Section(label, analysis.label_text(label), addresses.get(label.key), max(end, label.line)))
    return found
