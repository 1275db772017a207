"""One analysis per version of a document: the checks' findings, its lines and labels.

Every feature of the server reads a document through its analysis, so a
version is split, tokenised and checked once, however many requests ask
about it. Lines and columns here are 0-based, in the assembler's lines.
"""

from bisect import bisect_right
from typing import Callable, Dict, FrozenSet, List, Optional, Tuple

from orrery.compiler import checks, source
from orrery.compiler.lsp.text import DocumentLines
from orrery.compiler.source import Label, SourceLine, Token

__all__ = ["DocumentAnalysis", "Documents", "TokenPlace"]


class TokenPlace:
    """The token under a place: its line, its index in the line (0 the first) and itself."""

    __slots__ = ("line", "index", "token")

    def __init__(self, line: SourceLine, index: int, token: Token) -> None:
        self.line = line
        self.index = index
        self.token = token


class DocumentAnalysis:
    """What the checks found in one version of one document."""

    def __init__(self, text: str, version: Optional[int], enabled: FrozenSet[str]) -> None:
        self.version = version
        self.enabled = enabled
        self.lines = DocumentLines(text)
        # The server's process-wide label table is no document's: left alone.
        self.result = checks.check(text, enabled=enabled, editor=True, record_labels=False)
        self._lines: Optional[List[SourceLine]] = None
        self._addresses: Optional[Dict[str, int]] = None
        self._definitions: Optional[Dict[str, List[Label]]] = None
        self._references: Optional[Dict[str, List[Label]]] = None

    @property
    def text(self) -> str:
        return self.lines.text

    @property
    def diagnostics(self) -> Tuple[checks.Diagnostic, ...]:
        return self.result.diagnostics

    @property
    def addresses(self) -> Dict[str, int]:
        """Each label the program defines, by its key, with its word address."""
        if self._addresses is None:
            defined = {label.key for label in self.result.definitions}
            self._addresses = {key: address for key, address in self.result.assembly.labels.items()
                               if key in defined}
        return self._addresses

    def source_lines(self) -> List[SourceLine]:
        """Every line read into tokens; read when a request first needs them."""
        if self._lines is None:
            self._lines = source.read_program(self.text)
        return self._lines

    def source_line(self, line: int) -> Optional[SourceLine]:
        lines = self.source_lines()
        return lines[line] if 0 <= line < len(lines) else None

    def token_at(self, line: int, column: int) -> Optional[TokenPlace]:
        """The token that holds character `column` of `line`, or that ends right there.

        A place just after a token counts as on it, as a cursor after a
        word is on that word.
        """
        found = self.source_line(line)
        if found is None:
            return None
        for index, token in enumerate(found.tokens):
            if token.start <= column < token.end or column == token.end:
                return TokenPlace(found, index, token)
            if token.start > column:
                break
        return None

    def tokens_before(self, line: int, column: int) -> int:
        """How many tokens of `line` end before `column` and are not under it."""
        found = self.source_line(line)
        if found is None:
            return 0
        ends = [token.end for token in found.tokens]
        return bisect_right(ends, column - 1) if ends else 0

    # --- labels --------------------------------------------------------------

    def definitions(self) -> Dict[str, List[Label]]:
        if self._definitions is None:
            self._definitions = _by_key(self.result.definitions)
        return self._definitions

    def references(self) -> Dict[str, List[Label]]:
        if self._references is None:
            self._references = _by_key(self.result.references)
        return self._references

    def label_at(self, line: int, column: int) -> Optional[Label]:
        """The label defined or named at a place: a definition first, then a reference."""
        number = line + 1
        for labels in (self.result.definitions, self.result.references):
            for label in labels:
                if label.line == number and label.start <= column <= label.end:
                    return label
        return None

    def label_text(self, label: Label) -> str:
        """The label as its line writes it."""
        found = self.source_line(label.line - 1)
        return found.text[label.start:label.end] if found is not None else label.key


def _by_key(labels: Tuple[Label, ...]) -> Dict[str, List[Label]]:
    grouped: Dict[str, List[Label]] = {}
    for label in labels:
        grouped.setdefault(label.key, []).append(label)
    return grouped


class Documents:
    """The latest analysis of every open document, made when first asked for."""

    def __init__(self) -> None:
        self._analyses: Dict[str, DocumentAnalysis] = {}
        self.enabled: FrozenSet[str] = checks.select_checks(editor=True)

    def analysis(self, uri: str, version: Optional[int], text: Callable[[], str]) -> DocumentAnalysis:
        """The analysis of `uri` at `version`, made now only when it has none for that version.

        `text` gives the document's text at `version`; it is only called
        when the analysis is made.
        """
        found = self._analyses.get(uri)
        if found is None or found.version != version or found.enabled != self.enabled or version is None:
            found = DocumentAnalysis(text(), version, self.enabled)
            self._analyses[uri] = found
        return found

    def cached(self, uri: str) -> Optional[DocumentAnalysis]:
        return self._analyses.get(uri)

    def forget(self, uri: str) -> None:
        self._analyses.pop(uri, None)
