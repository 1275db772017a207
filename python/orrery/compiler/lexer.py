"""Pygments lexer of sequencer programs: ``orrery-asm``, for ``*.seq`` files.

Pygments finds it through the ``pygments.lexers`` entry point, so Sphinx,
MkDocs and notebooks colour a code block marked ``orrery-asm``. Its words
come from the instruction facts (through orrery.compiler.vocabulary).

Lines are read as the assembler reads them: the first token makes a line a
comment, a section line or an instruction. A mnemonic the assembler does not
know is the one error token. Operands are coloured by their notation alone;
an operand that fits none (a stray word, or a register in lower case where
the instruction reads registers exactly) is plain text, since the line may
still assemble: surplus operands are ignored.
"""

from typing import Any, List, Tuple

from pygments.lexer import RegexLexer
from pygments.token import Comment, Error, Keyword, Name, Number, Operator, Punctuation, Text, Whitespace

from orrery.compiler import vocabulary as v

__all__ = ["SequencerLexer"]

_END = v.BOUNDARY
Rule = Tuple[Any, ...]
_NUMBER_TOKENS = {"hex": Number.Hex, "bin": Number.Bin, "oct": Number.Oct, "integer": Number.Integer}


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
            (v.choice(v.comment_markers(), any_case=True) + _END + r".*?$", Comment.Single),
            (v.choice(v.section_markers(), any_case=True) + _END, Keyword.Pseudo, "section label"),
            (v.choice(v.other_markers(), any_case=True) + _END, Keyword.Pseudo, "operands"),
            (v.choice(v.any_case_mnemonics(), any_case=True) + _END, Keyword, "any-case operands"),
            (v.choice(v.mnemonics(), any_case=True) + _END, Keyword, "operands"),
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
        "any-case operands": _operands(v.choice(v.register_names(), any_case=True)),
    }
