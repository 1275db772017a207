"""The checks: every diagnostic about a program, worded for people.

``check(program)`` reports the faults of ``assemble(program, all_faults=True)``
and the warnings about lines that assemble but do not mean what they seem,
each with a stable code and name, a severity, its span in the caller's text,
plain words and, where one exists, a fix. This is the one place that words
diagnostics; the command line and the language server present them.
"""

from __future__ import annotations

from orrery.compiler import assembler, source
from orrery.compiler.assembler import Abi, CommentFlag, SectionFlag, _screen_lines
from orrery.compiler.assembly import Assembly, Fault, assemble
from orrery.compiler.patterns import LazyPattern
from orrery.compiler.source import Label

TYPE_CHECKING = False
if TYPE_CHECKING:
    from dataclasses import dataclass, replace
    from typing import Dict, FrozenSet, Iterable, List, Optional, Sequence, Set, Tuple

    from orrery.compiler.source import SourceLine, Token

    # A hint on an error: words to add to its message, the fix, further places.
    _Hint = Tuple[str, Optional["Fix"], Tuple["Related", ...]]
else:
    from orrery.compiler.records import dataclass, replace

__all__ = ["CHECKS", "Analysis", "CheckInfo", "Diagnostic", "Fix", "Related", "check", "explain_fault",
           "select_checks"]


@dataclass(frozen=True)
class Related:
    """A further place a diagnostic points to, such as a label's first definition."""

    line: int
    column: int
    end_column: int
    message: str


@dataclass(frozen=True)
class Fix:
    """Text that replaces columns [column, end_column) of a line.

    It may break the line, with the line's own ending ("\\r\\n" in a line
    that ends in a carriage return, "\\n" otherwise).
    """

    line: int
    column: int
    end_column: int
    replacement: str
    title: str


@dataclass(frozen=True)
class Diagnostic:
    """One diagnostic: 1-based line, and 1-based character columns with the end exclusive.

    ``message`` is in plain words; for an error ``exact`` is the assembler's
    own message (``Fault.message``). Line 0 stands for no line: a failure
    that host code raised outside any line.
    """

    code: str
    name: str
    severity: str  # "error" | "warning" | "note"
    line: int
    column: int
    end_column: int
    message: str
    exact: Optional[str] = None
    fix: Optional[Fix] = None
    related: Tuple[Related, ...] = ()


@dataclass(frozen=True)
class CheckInfo:
    """One kind of diagnostic: whether it is on by default, and what it reports."""

    code: str
    name: str
    severity: str
    on_in_cli: bool
    on_in_editor: bool
    summary: str


def _error(code: str, name: str, summary: str) -> CheckInfo:
    return CheckInfo(code, name, "error", True, True, summary)


def _warning(code: str, name: str, summary: str) -> CheckInfo:
    return CheckInfo(code, name, "warning", True, True, summary)


CHECKS: Tuple[CheckInfo, ...] = (
    _error("E001", "unknown-mnemonic", "the first token of a line is no instruction"),
    _error("E002", "too-few-operands", "an instruction has fewer operands than it takes"),
    _error("E003", "bad-register", "an operand is not a register name"),
    _error("E004", "bad-event", "an operand is not an expression of known events"),
    _error("E005", "bad-immediate", "an operand is not a number"),
    _error("E006", "bad-cache-address", "an operand is not a data-cache address"),
    _error("E007", "bad-jump-target", "an operand is not a defined label or instruction position"),
    _error("E008", "value-out-of-range", "a value does not fit its field of the machine word"),
    _error("E009", "unsupported-instruction", "an instruction that the assembler cannot assemble"),
    _error("E010", "missing-label", "a sectionflag line without a label"),
    _error("E011", "host-error", "a failure that host code raised"),
    _error("E012", "not-utf-8", "bytes of the file that are not UTF-8"),
    _warning("W101", "surplus-operand", "operand texts beyond those an instruction takes are ignored"),
    _warning("W102", "comment-after-operands", "'#' after an instruction's operands is operand text, "
             "not a comment"),
    _warning("W103", "text-after-label", "text after a label on its line is dropped"),
    _warning("W104", "sectionflag-label", "a sectionflag label without '.' that no jump can name"),
    _warning("W105", "white-space-in-token", "a tab or other white space is part of a token: "
             "only blanks and commas separate"),
    _warning("W106", "duplicate-label", "a label defined again; jumps go to the last definition"),
    CheckInfo("N201", "unused-label", "note", False, True, "a label that no jump names"),
)

_BY_CODE: Dict[str, CheckInfo] = {info.code: info for info in CHECKS}
_BY_NAME: Dict[str, CheckInfo] = {info.name: info for info in CHECKS}

# The error code of each Fault.kind.
FAULT_CODES: Dict[str, str] = {
    "mnemonic": "E001", "operand_count": "E002", "register": "E003", "event": "E004",
    "immediate": "E005", "cache_address": "E006", "jump_target": "E007", "packing": "E008",
    "unsupported": "E009", "section_label": "E010", "other": "E011",
}


def select_checks(enable: Iterable[str] = (), disable: Iterable[str] = (), *,
                  editor: bool = False) -> FrozenSet[str]:
    """The codes of the checks that are on: the defaults, then `enable`, then `disable`.

    Each name is a check's name or code. Errors are always on and cannot be
    turned off.
    """
    codes = {info.code for info in CHECKS if (info.on_in_editor if editor else info.on_in_cli)}
    for name in enable:
        codes.add(_lookup(name).code)
    for name in disable:
        info = _lookup(name)
        if info.severity == "error":
            raise ValueError("error '%s' cannot be turned off" % name)
        codes.discard(info.code)
    return frozenset(codes)


def _lookup(name: str) -> CheckInfo:
    info = _BY_NAME.get(name) or _BY_CODE.get(name.upper())
    if info is None:
        raise ValueError("unknown warning '%s'" % name)
    return info


# --- faults in plain words ---------------------------------------------------

_FAULT_WORDS: Dict[str, str] = {
    "mnemonic": "unknown instruction '{text}'",
    "operand_count": "too few operands for '{text}'; it takes: {reason}",
    "register": "'{text}' is not a register name",
    "event": "'{text}' is not an expression of known events",
    "immediate": "'{text}' is not a number",
    "cache_address": "'{text}' is not a data-cache address ('&' and a number)",
    "jump_target": "'{text}' is not a defined label or instruction position",
    "packing": "the value of '{text}' does not fit its field ({reason})",
    "unsupported": "'{text}' is not supported by the assembler",
    "section_label": "'{text}' needs a label",
}


def explain_fault(kind: str, text: str, reason: str, at_mnemonic: bool) -> str:
    """A fault of `kind` in plain words, with a hint where the token alone shows one.

    `text` is the token at fault as the assembler read it, `reason` the
    reason line (or packing text), `at_mnemonic` whether the token is the
    mnemonic (an unknown one, or because no operand is at fault).
    """
    if kind == "packing" and at_mnemonic:
        return "a field value does not fit its field (%s)" % _shown(reason, _LONGEST_REASON)
    words = _FAULT_WORDS.get(kind)
    if words is None:
        return _shown(reason, _LONGEST_REASON)
    hint = _token_hint(kind, text, at_mnemonic)
    words = words.format(text=_shown(text), reason=_shown(reason, _LONGEST_REASON))
    return words if hint is None else "%s; %s" % (words, hint.words)


@dataclass(frozen=True)
class _TokenHint:
    """What the token at fault alone suggests: words, and the text to put in its place, if any."""

    words: str
    replacement: Optional[str] = None
    title: str = ""
    own_line: bool = False  # the replacement needs a line of its own


def _token_hint(kind: str, text: str, at_mnemonic: bool) -> Optional[_TokenHint]:
    comment_tag, section_tag = _tags()
    space = _INNER_SPACE.search(text)
    if space is not None:
        respaced = _respaced(text)
        return _TokenHint("%s is no separator: only blanks and commas separate" % _space_name(space.group()),
                          respaced, "separate with a blank")
    if not at_mnemonic and text.startswith(comment_tag):
        return _TokenHint("a comment takes a line of its own")
    if kind == "mnemonic":
        if len(text) > 1 and text.endswith(":"):
            label = section_tag + text[:-1]
            return _TokenHint("a label is written '%s', on a line of its own" % _shown(label), label,
                              "write the label as '%s'" % _shown(label), own_line=True)
        near = _nearest_mnemonic(text)
        if near is not None:
            return _TokenHint("did you mean '%s'?" % near, near, "change to '%s'" % near)
    elif kind in ("register", "event"):
        upper = text.upper()
        from orrery.compiler import facts  # a run without such a fault never loads the facts

        names = facts.registers() if kind == "register" else facts.events()
        if upper != text and all(term in names for term in
                                 ([upper] if kind == "register" else upper.replace(" ", "").split("|"))):
            return _TokenHint("%s names are upper case: '%s'" % (kind, _shown(upper)), upper,
                              "change to '%s'" % _shown(upper))
    return None


# --- the analysis ------------------------------------------------------------

@dataclass(frozen=True)
class Analysis:
    """What ``check`` found.

    ``diagnostics`` are sorted by (line, column); ``assembly.code`` is None
    when any of them is an error. ``definitions`` and ``references`` are the
    labels the program defines and the operands that name labels, in line
    order.
    """

    diagnostics: Tuple[Diagnostic, ...]
    assembly: Assembly
    definitions: Tuple[Label, ...] = ()
    references: Tuple[Label, ...] = ()


def check(program: str, *, enabled: Optional[FrozenSet[str]] = None, editor: bool = False,
          record_labels: bool = True) -> Analysis:
    """Every diagnostic about `program`: its faults, then the warnings and notes that are on.

    `enabled` holds the codes that are on (``select_checks``); by default
    those of the command line, or of the editor with `editor`. Errors are
    reported whatever `enabled` says. The program is assembled with
    ``assemble(program, all_faults=True, record_labels=record_labels)``,
    which writes ``Abi.jump_symbol`` unless `record_labels` is false; an
    exception that host code raises there is reported as error E011 on line
    0 (no line) rather than raised.
    """
    if not isinstance(program, str):
        raise TypeError("program must be a str, not %s" % type(program).__name__)
    if enabled is None:
        enabled = select_checks(editor=editor)
    try:
        assembly = assemble(program, all_faults=True, record_labels=record_labels)
    except Exception as error:
        # A failure of host code (a class that cannot be constructed, say)
        # is no fault of a line; an editor still needs every other finding.
        words = "%s: %s" % (type(error).__name__, error)
        fault = Fault(line=0, column=1, end_column=1, reason=words, message=words, explanation=words)
        assembly = Assembly(code=None, faults=(fault,), labels={}, source=program)
    comment_tag, section_tag = _tags()
    run = _Run(program, enabled, comment_tag, section_tag, assembly.faults)
    run.scan()
    for fault in assembly.faults:
        run.fault(fault)
    run.undecodable()
    run.labels()
    diagnostics = sorted(run.found, key=lambda d: (d.line, d.column))
    if assembly.code is not None and any(d.severity == "error" for d in diagnostics):
        assembly = replace(assembly, code=None)
    return Analysis(tuple(diagnostics), assembly, tuple(run.definitions), tuple(run.references))


def _tags() -> Tuple[str, str]:
    comment_tag, section_tag = getattr(Abi, "comment_tag", "#"), getattr(Abi, "section_tag", ".")
    return (comment_tag if isinstance(comment_tag, str) and comment_tag else source.COMMENT_TAG,
            section_tag if isinstance(section_tag, str) and section_tag else source.SECTION_TAG)


# White space other than the blank: no separator, so part of the token.
_INNER_SPACE = LazyPattern(r"[^\S ]")
_SPACE_RUN = LazyPattern(r"\s+")
_NOT_UTF_8 = LazyPattern("[\udc80-\udcff]+")
_NAMED_SPACES = {"\t": "a tab", "\v": "a vertical tab", "\f": "a form feed", "\xa0": "a no-break space"}
_POSITION_TAG = "$"


def _space_name(character: str) -> str:
    return _NAMED_SPACES.get(character, "white space (U+%04X)" % ord(character))


def _respaced(text: str) -> str:
    """`text` as the writer meant it: white space at its ends removed, inside it a blank."""
    return _SPACE_RUN.sub(" ", text.strip())


# A text of the program quoted in words is cut in its middle beyond this
# many characters: a diagnostic about a line of a million characters stays
# short. Reasons that the assembler words hold the operand text too.
_LONGEST_QUOTE = 80
_LONGEST_REASON = 200


def _shown(text: str, limit: int = _LONGEST_QUOTE) -> str:
    if len(text) <= limit:
        return text
    half = (limit - 1) // 2
    return text[:half] + "\u2026" + text[len(text) - half:]


def _line_end(line: SourceLine) -> str:
    """The line break a fix that splits `line` writes: the line's own, so CRLF text stays CRLF."""
    return "\r\n" if line.text.endswith("\r") else "\n"


def _plural(count: int, noun: str) -> str:
    return "%d %s%s" % (count, noun, "" if count == 1 else "s")


class _Run:
    """The diagnostics of one check, and the labels it met."""

    def __init__(self, program: str, enabled: FrozenSet[str], comment_tag: str, section_tag: str,
                 faults: Sequence[Fault]) -> None:
        self.program = program
        self._texts: Optional[List[str]] = None
        self.spaced: FrozenSet[int] = frozenset()  # lines with white space other than blanks, from the scan
        registry = Abi.abi_map
        self.roles = {key: _role(cls) for key, cls in registry.items() if isinstance(key, str)}
        self.enabled = enabled
        self.comment_tag = comment_tag
        self.section_tag = section_tag
        self.found: List[Diagnostic] = []
        self.definitions: List[Label] = []
        self.references: List[Label] = []
        self.first_definition: Dict[str, Label] = {}
        self.read: Dict[int, SourceLine] = {}
        # A label as another assembler writes it ("loop:") -> its first line; found when first needed.
        self.colon_lines: Optional[Dict[str, int]] = None
        # Tokens an error is about, (line, start): their hints go on the error.
        self.at_fault: Set[Tuple[int, int]] = {(fault.line, fault.column - 1) for fault in faults}

    @property
    def texts(self) -> List[str]:
        """The lines of the program, split when first needed: a clean program needs none."""
        if self._texts is None:
            self._texts = self.program.split("\n")
        return self._texts

    def line(self, number: int) -> SourceLine:
        """Line `number` (1-based) with its tokens, read when first asked for."""
        found = self.read.get(number)
        if found is None:
            found = self.read_text(number, self.texts[number - 1])
        return found

    def read_text(self, number: int, text: str) -> SourceLine:
        """Line `number`, whose text is `text`, with its tokens."""
        found = self.read[number] = source.read_line(text, number, comment_tag=self.comment_tag,
                                                     section_tag=self.section_tag)
        return found

    def add(self, code: str, line: int, start: int, end: int, message: str, fix: Optional[Fix] = None,
            related: Tuple[Related, ...] = (), exact: Optional[str] = None) -> None:
        info = _BY_CODE[code]
        if info.severity != "error" and code not in self.enabled:
            return
        self.found.append(Diagnostic(code, info.name, info.severity, line, start + 1, end + 1, message,
                                     exact, fix, related))

    # --- errors --------------------------------------------------------------

    def fault(self, fault: Fault) -> None:
        code = FAULT_CODES.get(fault.kind, "E011")
        message = fault.explanation or fault.reason
        fix: Optional[Fix] = None
        related: Tuple[Related, ...] = ()
        line = self.line(fault.line) if 0 < fault.line <= len(self.texts) else None
        token = None
        if line is not None:
            token = next((t for t in line.tokens if t.start == fault.column - 1), None)
        if token is not None and line is not None:
            # The token's own hint is in the explanation already; its fix is made here.
            hint = _token_hint(fault.kind, token.text, token is line.tokens[0])
            if hint is not None and hint.replacement is not None:
                ending = _line_end(line) if hint.own_line and len(line.tokens) > 1 else ""
                fix = self.token_fix(line, token, hint.replacement + ending, hint.title)
            elif hint is None and fault.kind == "jump_target":
                found = self.jump_target_hint(line, token)
                if found is not None:
                    words, fix, related = found
                    message = "%s; %s" % (message, words)
        self.found.append(Diagnostic(code, _BY_CODE[code].name, "error", fault.line, fault.column,
                                     fault.end_column, message, fault.message, fix, related))

    def token_fix(self, line: SourceLine, token: Token, replacement: str, title: str) -> Fix:
        return Fix(line.number, token.start + 1, token.end + 1, replacement, title)

    def jump_target_hint(self, line: SourceLine, token: Token) -> Optional[_Hint]:
        text = token.text
        key = text.lower()
        if not text.startswith((self.section_tag, _POSITION_TAG)):
            if self.section_tag + key in self.first_definition:
                named = self.section_tag + text
                return ("a jump names a label with its '%s': '%s'" % (self.section_tag, _shown(named)),
                        self.token_fix(line, token, named, "change to '%s'" % _shown(named)), ())
            return None
        if self.colon_lines is None:
            self.colon_lines = self.lines_with_colon_labels()
        colon_line = self.colon_lines.get(key)
        if colon_line is not None:
            mnemonic = self.line(colon_line).tokens[0]
            label = self.section_tag + mnemonic.text[:-1]
            return ("'%s' on line %d is no label: a label is written '%s'"
                    % (_shown(mnemonic.text), colon_line, _shown(label)),
                    Fix(colon_line, mnemonic.start + 1, mnemonic.end + 1, label,
                        "write the label as '%s'" % _shown(label)),
                    (Related(colon_line, mnemonic.start + 1, mnemonic.end + 1, "'%s' is here" % _shown(mnemonic.text)),))
        with_colon = self.first_definition.get(key + ":")
        if with_colon is not None:
            written = self.texts[with_colon.line - 1][with_colon.start:with_colon.end]
            fix = Fix(with_colon.line, with_colon.start + 1, with_colon.end + 1, written.rstrip(":"),
                      "write the label as '%s'" % _shown(written.rstrip(":")))
            return ("the label on line %d is '%s', colon included" % (with_colon.line, _shown(with_colon.key)), fix,
                    (Related(with_colon.line, with_colon.start + 1, with_colon.end + 1,
                             "'%s' is defined here" % _shown(with_colon.key)),))
        return None

    # --- lines that assemble but do not mean what they seem ------------------

    def undecodable(self) -> None:
        program = self.program
        if program.isascii() or _NOT_UTF_8.search(program) is None:
            return
        for index, text in enumerate(self.texts):
            bad = _NOT_UTF_8.search(text)
            if bad is not None:
                shown = _shown("".join("\\x%02x" % (ord(c) - 0xDC00) for c in bad.group()))
                self.add("E012", index + 1, bad.start(), bad.end(), "bytes that are not UTF-8: %s" % shown)

    def scan(self) -> None:
        """Every line, read closely only where something may be wrong.

        One native pass over the text finds the lines that may need a
        warning: an instruction with more operand texts than it takes, a
        comment tag after an operand, a sectionflag line, a label with text
        after it, anything but printable ASCII. Only those are read token by
        token; the labels of the others come from the same pass, in line
        order, and each close line's go in between where the pass says.
        """
        close, spaced, definitions, references = _screen_lines(
            self.program, self.comment_tag, self.section_tag, _limits(self.roles), Label)
        self.spaced = frozenset(spaced)
        taken_definitions = taken_references = 0
        for index, text, definitions_before, references_before in close:
            self.definitions += definitions[taken_definitions:definitions_before]
            self.references += references[taken_references:references_before]
            taken_definitions, taken_references = definitions_before, references_before
            # From its own text: a clean program's few close lines split no program.
            self.read_text(index + 1, text)
            self.closely(index + 1)
        self.definitions += definitions[taken_definitions:]
        self.references += references[taken_references:]
        first = self.first_definition.setdefault
        for label in self.definitions:
            first(label.key, label)

    def closely(self, number: int) -> None:
        """Every check of line `number`, from its tokens."""
        line = self.line(number)
        if line.kind in (source.BLANK, source.COMMENT):
            return
        if number - 1 in self.spaced:
            self.white_space(number)
        if line.kind == source.LABEL:
            self.label_line(line)
            return
        kind, taken = self.roles.get(line.tokens[0].text.lower(), (_UNKNOWN, _EVERY_OPERAND))
        self.instruction(line, kind, taken)

    def define(self, key: str, number: int, token: Token) -> None:
        self.definitions.append(_new(Label, (key, number, token.start, token.end)))

    def label_line(self, line: SourceLine) -> None:
        number = line.number
        label = line.tokens[0]
        self.define(label.text.lower(), number, label)
        rest = line.tokens[1:]
        if not rest or rest[0].text.startswith(self.comment_tag):
            return  # nothing, or a comment: dropped, as a comment is
        moved = line.text[rest[0].start:rest[-1].end]
        fix = Fix(number, label.end + 1, rest[-1].end + 1, _line_end(line) + moved,
                  "move '%s' to a line of its own" % _shown(moved))
        self.add("W103", number, rest[0].start, rest[-1].end,
                 "'%s' after the label is dropped: only the label is read from this line" % _shown(moved), fix)

    def instruction(self, line: SourceLine, kind: int, taken: int) -> None:
        number = line.number
        operands = line.tokens[1:]
        hashed = next((i for i, t in enumerate(operands) if t.text.startswith(self.comment_tag)), len(operands))
        if kind in (_UNKNOWN, _SKIPPED):
            # No instruction (an error already) or a comment line: its labels are named all the same.
            taken = _EVERY_OPERAND
        elif hashed < len(operands) and (number, operands[hashed].start) not in self.at_fault:
            self.comment_after_operands(line, operands[hashed:])
        if kind == _SECTIONFLAG:
            if operands:
                self.define(operands[0].text.lower(), number, operands[0])
                if not operands[0].text.startswith(self.section_tag):
                    self.sectionflag_label(line, operands[0])
        else:
            for token in operands[:hashed]:
                if token.text.startswith(self.section_tag):
                    self.references.append(Label(token.text.lower(), number, token.start, token.end))
        if hashed > taken:
            self.surplus(line, operands[:taken], operands[taken:hashed])

    def comment_after_operands(self, line: SourceLine, comment: Sequence[Token]) -> None:
        before = line.tokens[len(line.tokens) - len(comment) - 1]
        text = line.text[comment[0].start:comment[-1].end]
        fix = Fix(line.number, before.end + 1, comment[-1].end + 1, _line_end(line) + text,
                  "move the comment to a line of its own")
        self.add("W102", line.number, comment[0].start, comment[-1].end,
                 "'%s' is not a comment here: a comment takes a line of its own" % self.comment_tag, fix)

    def sectionflag_label(self, line: SourceLine, operand: Token) -> None:
        label = self.section_tag + operand.text
        mnemonic = line.tokens[0]
        fix = Fix(line.number, mnemonic.start + 1, operand.end + 1, label,
                  "write a section line '%s'" % _shown(label))
        self.add("W104", line.number, operand.start, operand.end,
                 "sectionflag defines the label '%s' without '%s': no jump can name it"
                 % (_shown(operand.text.lower()), self.section_tag), fix)

    def surplus(self, line: SourceLine, taken: Sequence[Token], surplus: Sequence[Token]) -> None:
        mnemonic = line.tokens[0]
        last = taken[-1] if taken else mnemonic
        ignored = ", ".join(t.text for t in surplus)
        verb = "is" if len(surplus) == 1 else "are"
        fix = Fix(line.number, last.end + 1, surplus[-1].end + 1, "",
                  "remove the surplus %s" % ("operand" if len(surplus) == 1 else "operands"))
        self.add("W101", line.number, surplus[0].start, surplus[-1].end,
                 "'%s' takes %s; '%s' %s ignored"
                 % (_shown(mnemonic.text), _plural(len(taken), "operand"), _shown(ignored), verb), fix)

    def white_space(self, number: int) -> None:
        line = self.line(number)
        for token in line.tokens:
            space = _INNER_SPACE.search(token.text)
            if space is None or (number, token.start) in self.at_fault:
                continue
            self.add("W105", number, token.start, token.end,
                     "%s inside '%s' is part of the token: only blanks and commas separate"
                     % (_space_name(space.group()), _shown(token.text)),
                     self.token_fix(line, token, _respaced(token.text), "separate with a blank"))

    def lines_with_colon_labels(self) -> Dict[str, int]:
        found: Dict[str, int] = {}
        for index in source.lines_matching("\n" + self.program, _COLON_LABEL):
            first = self.line(index + 1).tokens[0].text
            if first.endswith(":") and len(first) > 1 and self.roles.get(first.lower()) is None:
                found.setdefault(self.section_tag + first[:-1].lower(), index + 1)
        return found

    def labels(self) -> None:
        first = self.first_definition
        # As many keys as definitions: no label is defined again.
        for label in self.definitions if len(first) < len(self.definitions) else ():
            earlier = first[label.key]
            if earlier is not label:
                self.add("W106", label.line, label.start, label.end,
                         "label '%s' is defined again; jumps to it go here" % _shown(label.key),
                         related=(Related(earlier.line, earlier.start + 1, earlier.end + 1, "first defined here"),))
        if "N201" not in self.enabled:
            return
        named = {label.key for label in self.references}
        for key, label in first.items():
            if key not in named and key.startswith(self.section_tag):
                self.add("N201", label.line, label.start, label.end, "no jump names label '%s'" % _shown(key))


_new = tuple.__new__

# A first token that ends in a colon, as other assemblers write labels.
_COLON_LABEL = LazyPattern(r"\n[ ,\r]*[^ ,\r\n]+:(?=[ ,\r\n]|\Z)[^\n]*")


def _limits(roles: Dict[str, Tuple[int, int]]) -> Dict[str, int]:
    """How many operand texts each mnemonic takes before its line needs reading closely.

    A sectionflag line always does (-1); mnemonics whose class may read
    every operand text, or is no instruction, are left out.
    """
    limits: Dict[str, int] = {}
    for mnemonic, (kind, taken) in roles.items():
        if kind == _SECTIONFLAG:
            limit = -1
        elif kind == _CHECKED and taken < _EVERY_OPERAND:
            limit = taken
        else:
            continue
        key = mnemonic.lower()
        limits[key] = min(limit, limits.get(key, limit))
    return limits


# What the scan needs of a mnemonic's class: its kind, and how many operand
# texts it takes before it ignores the rest (a number beyond any line's
# where it may read them all).
_CHECKED, _SECTIONFLAG, _SKIPPED, _UNKNOWN = 0, 1, 2, 3
_EVERY_OPERAND = 1 << 30


def _role(cls: object) -> Tuple[int, int]:
    if not isinstance(cls, type):
        return _UNKNOWN, _EVERY_OPERAND  # an error already
    if issubclass(cls, CommentFlag):
        return _SKIPPED, _EVERY_OPERAND
    if issubclass(cls, SectionFlag):
        return _SECTIONFLAG, 1
    taken = _operands_taken(cls)
    return _CHECKED, taken if taken is not None else _EVERY_OPERAND


# --- facts of the instruction set -------------------------------------------

_NOT_SUGGESTED = frozenset({"none", "commentflag", "sectionflag"})


# Unknown mnemonics and the registered one nearest each, for the registry
# as large as it was: classes are added, never taken away.
_NEAREST: Dict[str, Optional[str]] = {}
_NEAREST_AMONG = [0]


def _nearest_mnemonic(text: str) -> Optional[str]:
    registry = Abi.abi_map
    if _NEAREST_AMONG[0] != len(registry):
        _NEAREST.clear()
        _NEAREST_AMONG[0] = len(registry)
    if text not in _NEAREST:
        import difflib
        keys = [key for key in registry if isinstance(key, str) and key not in _NOT_SUGGESTED]
        found = difflib.get_close_matches(text.lower(), keys, n=1, cutoff=0.75)
        _NEAREST[text] = None if not found else found[0].upper() if text.isupper() else found[0]
    return _NEAREST[text]


# The named operands of each built-in binding step, by the step itself: a
# host class that changes only constants shares its base's step.
_TAKEN: Optional[Dict[object, int]] = None
_BUILTIN_CLASSES: FrozenSet[type] = frozenset()


def _operands_taken(cls: type) -> Optional[int]:
    """How many operand texts `cls` binds, when it ignores the others; None when it may read them.

    Host code may read any operand text (``abi_param``), so a class whose
    own methods or a host base's are Python functions gets None.
    """
    global _TAKEN, _BUILTIN_CLASSES
    if _TAKEN is None:
        taken: Dict[object, int] = {}
        classes = set()
        # Each row starts with the class's name, family and operands; more may follow.
        for name, _family, operands, *_ in getattr(assembler, "_instruction_facts")():
            builtin = getattr(assembler, name)
            classes.add(builtin)
            taken.setdefault(builtin._init, len(operands))
        _TAKEN, _BUILTIN_CLASSES = taken, frozenset(classes)
    if not all(base in _BUILTIN_CLASSES or base is object or not _runs_host_code(base) for base in cls.__mro__):
        return None
    try:
        return _TAKEN.get(cls._init)  # type: ignore[attr-defined]
    except Exception:
        return None


def _runs_host_code(cls: type) -> bool:
    return any(callable(value) or isinstance(value, (staticmethod, classmethod, property))
               for value in vars(cls).values() if not isinstance(value, type))
