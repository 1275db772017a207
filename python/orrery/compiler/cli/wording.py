"""Faults and warnings of a program worded for people, at their place in the caller's file."""

from __future__ import annotations

from ..assembler import Abi, SectionFlag
from .report import Diagnostic, Note
from .source_window import printable

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Dict, List, Sequence, Tuple

    from ..assembly import Fault


def _operand_words(fault: Fault, source: str) -> str:
    return printable(source[fault.column - 1:fault.end_column - 1])


def worded_for_people(fault: Fault, source: str) -> str:
    """The fault's reason in plain words; the assembler's own message follows as a note."""
    text = _operand_words(fault, source)
    if fault.kind == "mnemonic":
        return "unknown instruction '%s'" % text
    if fault.kind == "operand_count":
        return "too few operands for '%s'; it takes: %s" % (text, printable(fault.reason))
    if fault.kind == "register":
        return "'%s' is not a register name" % text
    if fault.kind == "event":
        return "'%s' is not an expression of known events" % text
    if fault.kind == "immediate":
        return "'%s' is not a number" % text
    if fault.kind == "cache_address":
        return "'%s' is not a data-cache address ('&' and a number)" % text
    if fault.kind == "jump_target":
        return "'%s' is not a defined label or instruction position" % text
    if fault.kind == "packing":
        if fault.column - 1 == len(source) - len(source.lstrip(" ,")):  # no operand is at fault
            return "a field value does not fit its field (%s)" % printable(fault.reason)
        return "the value of '%s' does not fit its field (%s)" % (text, printable(fault.reason))
    if fault.kind == "unsupported":
        return "'%s' is not supported by the assembler" % text
    if fault.kind == "section_label":
        return "'%s' needs a label" % text
    return printable(fault.reason)


def fault_diagnostic(path: str, lines: Sequence[str], fault: Fault) -> Diagnostic:
    """`lines` is the program split at line feeds."""
    source = lines[fault.line - 1] if 0 < fault.line <= len(lines) else None
    if source is None:
        return Diagnostic(path=path, severity="error", message=fault.message)
    note = Note(fault.line, fault.column, fault.end_column, "assembler message: " + fault.message)
    return Diagnostic(path=path, severity="error", message=worded_for_people(fault, source),
                      line=fault.line, column=fault.column, end_column=fault.end_column,
                      source=source, notes=(note,))


def label_warnings(path: str, lines: Sequence[str]) -> List[Diagnostic]:
    """A warning for every label defined again, naming where it was first defined.

    Labels are case-insensitive, and the last definition is the one jumps go to.
    """
    first: Dict[str, Tuple[int, int, int]] = {}
    warnings = []
    for index, source in enumerate(lines):
        try:
            item = Abi.parse(source.replace("\r", ""))
        except Exception:
            continue  # reported as a fault
        if not isinstance(item, SectionFlag) or not isinstance(item.flag, str):
            continue
        label = item.flag.lower()
        column, end_column = _label_columns(source, item.flag)
        place = (index + 1, column, end_column)
        if label not in first:
            first[label] = place
            continue
        line, first_column, first_end = first[label]
        warnings.append(Diagnostic(
            path=path, severity="warning",
            message="label '%s' is defined again; jumps to it go here" % label,
            line=index + 1, column=column, end_column=end_column, source=source,
            notes=(Note(line, first_column, first_end, "first defined here"),)))
    return warnings


def _label_columns(source: str, flag: str) -> Tuple[int, int]:
    """Columns of the label's token: the section line's first one, or the one after "sectionflag"."""
    lead = len(source) - len(source.lstrip(" ,"))
    start = lead
    if not source.startswith(flag, lead):
        first_end = min([i for i in (source.find(" ", lead), source.find(",", lead)) if i >= 0],
                        default=len(source))
        start = source.find(flag, first_end)
    if start < 0:
        return lead + 1, lead + 2
    return start + 1, start + 1 + len(flag)
