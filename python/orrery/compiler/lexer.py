"""Pygments lexer of sequencer programs: ``orrery-asm``, for ``*.seq`` files.

Pygments finds it through the ``pygments.lexers`` entry point, so Sphinx,
MkDocs and notebooks colour a code block marked ``orrery-asm``. Its words
come from the instruction facts (through orrery.compiler.vocabulary).

Lines are read as the assembler reads them: the first token makes a line a
comment, a section line or an instruction. A mnemonic the assembler does not
know is the one error token. Operands are coloured by their notation alone;
an operand that fits none (a stray word, a register an instruction takes in
any case) is plain text, since the line may still assemble.
"""

from typing import Any, Iterable, List, Tuple

from pygments.lexer import RegexLexer
from pygments.token import Comment, Error, Keyword, Name, Number, Operator, Punctuation, Text, Whitespace

from orrery.compiler import vocabulary as v

__all__ = ["SequencerLexer"]

_END = r"(?=[ ,]|$)"
Rule = Tuple[Any, ...]
_NUMBER_TOKENS = {"hex": Number.Hex, "bin": Number.Bin, "oct": Number.Oct, "integer": Number.Integer}


def _ignoring_case(words: Iterable[str]) -> str:
    return "(?i:%s)" % v.choice(words)


def _operands(registers: str) -> List[Rule]:
    return [
        (r"\n", Whitespace, "#pop"),
        (r" +", Whitespace),
        (r",", Punctuation),
        # To the assembler a "#" token after the mnemonic is an operand like
        # any other, but it is written as a comment, and surplus operands are
        # ignored.
        (r"#.*?$", Comment.Single),
        (registers + _END, Name.Builtin),
        (v.choice(v.event_names()) + r"(?=[ ,|]|$)", Name.Constant),
        (r"\|", Operator),
        (r"&", Operator),
        (r"\$[0-9]+" + _END, Name.Label),
        (r"\.[^ ,\n]*", Name.Label),
    ] + [(pattern + _END, _NUMBER_TOKENS[kind]) for kind, pattern in v.NUMBERS] + [
        (r"[^ ,|\n]+", Text),
    ]


class SequencerLexer(RegexLexer):
    """Programs of the sequencer's assembly language."""

    name = "orrery-asm"
    aliases = ["orrery-asm"]
    filenames = ["*.seq"]
    mimetypes = ["text/x-orrery-asm"]

    tokens = {
        "root": [
            (r"\n", Whitespace),
            (r" +", Whitespace),
            (r",", Punctuation),
            (r"#.*?$", Comment.Single),
            (r"\.[^ ,\n]*", Name.Label, "dropped"),
            (_ignoring_case(v.comment_markers()) + r"(?=[ ,]|$).*?$", Comment.Single),
            (_ignoring_case(v.section_markers()) + _END, Keyword.Pseudo, "section label"),
            (_ignoring_case(v.other_markers()) + _END, Keyword.Pseudo, "operands"),
            (_ignoring_case(v.any_case_mnemonics()) + _END, Keyword, "any-case operands"),
            (_ignoring_case(v.mnemonics()) + _END, Keyword, "operands"),
            (r"[^ ,\n]+", Error, "operands"),
        ],
        # The assembler drops whatever follows the label of a section line.
        "dropped": [
            (r".+?$", Comment),
            (r"\n", Whitespace, "#pop"),
        ],
        "section label": [
            (r"[ ,]+", Text),
            (r"[^ ,\n]+", Name.Label, ("#pop", "operands")),
            (r"\n", Whitespace, "#pop"),
        ],
        "operands": _operands(v.choice(v.register_names())),
        "any-case operands": _operands(_ignoring_case(v.register_names())),
    }
