"""Program assembly that reports its faults as values, each placed in the caller's text.

The assembler marks every failure of program text it raises with where the
failure lies (the line, the token at fault and the reason); ``assemble``
turns that into a ``Fault`` and never reads a message to find it.
"""

from __future__ import annotations

from orrery.compiler.assembler import Abi, AsmSyntaxError, CommentFlag, SectionFlag
from orrery.compiler.assembler import _compile_own_labels
from orrery.compiler.assembler import _section_labels as _labels_of
from orrery.compiler.source import tokens

TYPE_CHECKING = False
if TYPE_CHECKING:
    from dataclasses import dataclass, field
    from typing import Dict, List, Optional, Tuple
else:
    from orrery.compiler.records import dataclass, field

__all__ = ["Assembly", "Fault", "assemble"]


@dataclass(frozen=True)
class Fault:
    """One faulty line of a program.

    ``line`` is 1-based in the caller's text (the header lines that the
    assembler puts in front are not counted). ``column`` and ``end_column``
    are 1-based and count characters of that line; ``end_column`` is one past
    the last character, so ``end_column - column`` is the width. They span the
    operand text at fault; the mnemonic when no operand is: an unknown
    mnemonic, too few operand texts, an unsupported instruction, a section
    marker line without a label, a value that no single operand gave, and a
    failure that host code raised without naming an operand. A failure that
    host code raised outside any line is reported on line 0.

    ``reason`` is the reason line of the message (or the packing text);
    ``message`` is exactly the message ``Abi.compile`` raises for this fault.

    ``kind`` says what failed: ``"mnemonic"`` (not registered),
    ``"operand_count"`` (too few operand texts), ``"register"``, ``"event"``,
    ``"immediate"``, ``"cache_address"``, ``"jump_target"`` (an operand text
    that cannot be resolved as one), ``"packing"`` (a value that does not fit
    its field), ``"unsupported"``, ``"section_label"`` (a ``sectionflag``
    line without a label), or ``"other"`` for a failure that host code raised.

    ``explanation`` is the fault in plain words, as the command line and the
    editor show it; it may hold the program's own characters (a tab, a control
    character), which whoever shows it escapes.
    """

    line: int
    column: int
    end_column: int
    reason: str
    message: str
    kind: str = "other"
    explanation: str = ""


@dataclass(frozen=True)
class Assembly:
    """The outcome of ``assemble``.

    ``code`` is the machine code, or None when there is a fault. ``faults``
    holds the faults in line order. ``labels`` holds the section labels that
    ``Abi.jump_symbol`` holds after the assembly, with their word addresses
    (a copy, whether or not the table was written).
    """

    code: Optional[bytes]
    faults: Tuple[Fault, ...]
    labels: Dict[str, int]
    # The program text, which the notebook listing shows; not part of the outcome.
    source: str = field(default="", repr=False, compare=False)

    def _repr_html_(self) -> str:
        """A listing for notebooks: addresses, words and source, with the faults marked."""
        from orrery.compiler.listing_html import listing_html
        return listing_html(self)


def assemble(program: str, *, all_faults: bool = False, record_labels: bool = True) -> Assembly:
    """Assemble ``program`` as ``Abi.compile`` does, reporting faults instead of raising them.

    The program is assembled by ``Abi.compile`` itself, so the label table
    ``Abi.jump_symbol`` is written the same way, and a program that compiles
    gives the same bytes. Programs that use host-derived instruction classes
    are assembled like any other.

    With ``record_labels`` false, ``Abi.jump_symbol`` is left as it was: the
    program is assembled on a label table of its own, which gives the same
    bytes, faults and labels. A program that only ``Abi.compile`` can
    assemble (one with a line of a host-derived class, say), or one with a
    fault, is assembled as above and the table's entries are put back
    afterwards; host code that runs meanwhile sees the table written.

    Without ``all_faults`` the one fault is the failure ``Abi.compile``
    raises. With it, every faulty line is reported: lines are parsed one by
    one, a line that does not parse is then taken as an empty line, the rest
    of the program is assembled once so that its labels are recorded, and
    every instruction is encoded against that label table, which is the one
    left behind.

    Faults are ``AsmSyntaxError`` and the two other failures the assembler
    raises for program text (a ``RuntimeError`` for an instruction that is
    not supported, an ``IndexError`` for a section marker line without a
    label). Any other exception, such as a ``TypeError`` for a program that
    is not a str, or one that host code raises, is raised.
    """
    if record_labels:
        return _assemble(program, all_faults)
    try:
        compiled = _compile_own_labels(program)
    except Exception:
        # Assembled again below, so that the failure is met and reported
        # exactly as it is with the table written.
        compiled = None
    if compiled is not None:
        code, labels = compiled
        return Assembly(code=code, faults=(), labels=labels, source=program)
    table = Abi.jump_symbol
    try:
        saved = dict(table)
    except Exception:
        # No table that can be copied, nor one Abi.compile can write: its
        # own failure is the one to report.
        return _assemble(program, all_faults)
    try:
        return _assemble(program, all_faults)
    finally:
        table.clear()
        table.update(saved)


def _assemble(program: str, all_faults: bool) -> Assembly:
    try:
        code = Abi.compile(program)
    except Exception as error:
        if _site(error) is None and not isinstance(error, AsmSyntaxError):
            raise
        placer = _Placer(program)
        faults = _every_fault(program, placer) if all_faults else []
        if not faults:
            fault = placer.fault_of(error)
            # Host code may raise an AsmSyntaxError that nothing placed:
            # found again line by line, or else on no line at all.
            faults = [fault] if fault is not None else _every_fault(program, placer)[:1]
            if not faults:
                faults = [Fault(line=0, column=1, end_column=1, reason=str(error), message=str(error),
                                explanation=_explain("other", "", str(error), True))]
        return Assembly(code=None, faults=tuple(faults), labels=_section_labels(), source=program)
    return Assembly(code=code, faults=(), labels=_section_labels(), source=program)


def _section_labels() -> Dict[str, int]:
    table = Abi.jump_symbol
    if type(table) is dict:
        return _labels_of(table)
    return {key: value for key, value in table.items() if isinstance(key, str) and not key.startswith("$")}


def _header_lines() -> int:
    return Abi.add_header("").replace("\r", "").count("\n")


def _site(error: BaseException) -> Optional[Tuple[Optional[str], int, int, Optional[str]]]:
    """(kind, line, token, reason) as the assembler marked `error`, or None."""
    site = getattr(error, "_fault_site", None)
    if isinstance(site, tuple) and len(site) == 4 and isinstance(site[1], int):
        return site
    return None


class _Placer:
    """Turns a failure into a Fault, with the caller's lines split once for the whole program."""

    def __init__(self, program: str) -> None:
        self.header = _header_lines()
        self.caller_lines = program.split("\n")

    def fault_of(self, error: BaseException, line: Optional[int] = None) -> Optional[Fault]:
        """The fault `error` stands for, or None when it is not a fault of program text.

        `line` is the line being parsed or encoded when the caller knows it.
        """
        site = _site(error)
        if site is None and not (line is not None and isinstance(error, AsmSyntaxError)):
            return None
        message = str(error)
        kind, number, token, reason = site if site is not None else (None, line, -1, None)
        assert number is not None
        index = number - self.header
        text = self.caller_lines[index] if 0 <= index < len(self.caller_lines) else ""
        spans = tokens(text)
        chosen = spans[token] if 0 <= token < len(spans) else spans[0] if spans else None
        at_mnemonic = chosen is None or chosen is spans[0]
        column, end_column = (chosen.start + 1, chosen.end + 1) if chosen is not None else (1, 1)
        kind = kind if kind is not None else "other"
        reason = reason if reason is not None else message
        words = _explain(kind, chosen.text if chosen is not None else "", reason, at_mnemonic)
        return Fault(line=index + 1, column=column, end_column=end_column, reason=reason, message=message,
                     kind=kind, explanation=words)


def _every_fault(program: str, placer: "_Placer") -> List[Fault]:
    lines = Abi.add_header(program).replace("\r", "").split("\n")
    faults: List[Fault] = []
    instructions: List[int] = []
    parse = Abi.parse
    markers = (CommentFlag, SectionFlag)
    for number, text in enumerate(lines):
        try:
            item = parse(text, number)
        except Exception as error:
            fault = placer.fault_of(error, number)
            if fault is None:
                raise
            faults.append(fault)
            lines[number] = ""
            continue
        if not isinstance(item, markers):
            instructions.append(number)
    try:
        # Only its label table is wanted: every failure of encoding is met
        # again below, one line at a time.
        Abi.compile("\n".join(lines[placer.header:]))
    except Exception as error:
        if _site(error) is None and not isinstance(error, AsmSyntaxError):
            raise
    # Each line is parsed again rather than kept from above: an instruction
    # object holds its own register and event tables, and a long program's
    # worth of them costs more in memory traffic than parsing twice.
    for number in instructions:
        try:
            bytes(parse(lines[number], number))
        except Exception as error:
            fault = placer.fault_of(error, number)
            if fault is None:
                raise
            faults.append(fault)
    faults.sort(key=lambda fault: fault.line)
    return faults


_explain_fault = None


def _explain(kind: str, text: str, reason: str, at_mnemonic: bool) -> str:
    # The checks word every diagnostic for people; they build on this module,
    # so they are imported when the first fault is worded.
    global _explain_fault
    if _explain_fault is None:
        from orrery.compiler.checks import explain_fault
        _explain_fault = explain_fault
    return _explain_fault(kind, text, reason, at_mnemonic)
