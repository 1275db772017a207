"""Write editors/orrery-asm.tmLanguage.json, the TextMate grammar of sequencer programs.

The grammar's words and notations are those of orrery.compiler.vocabulary,
read from the instruction facts of the built extension, and its rules
colour lines as the Pygments lexer does. Run it after changing the
instruction table:

    python tools/editor_grammar.py          # rewrite the grammar
    python tools/editor_grammar.py --check  # exit 1 when it is stale
"""

import json
import sys
from pathlib import Path
from typing import Any, Dict, List

from orrery.compiler import vocabulary as v

TARGET = Path(__file__).resolve().parent.parent / "editors" / "orrery-asm.tmLanguage.json"
REGENERATE = "python tools/editor_grammar.py"
SCOPE = "orrery-asm"

Rule = Dict[str, Any]


def line_start(pattern: str) -> str:
    """`pattern` as the first token of a line, after any blanks and commas."""
    return r"^[ ,]*(" + pattern + ")" + v.BOUNDARY


def scoped(name: str) -> str:
    return name + "." + SCOPE


def instruction(mnemonic: str, scope: str, operands: str) -> Rule:
    """A line of `mnemonic` (a pattern) and its operands, coloured by the rules `operands`."""
    return {
        "begin": line_start(mnemonic),
        "beginCaptures": {"1": {"name": scoped(scope)}},
        "end": "$",
        "patterns": [{"include": "#" + operands}],
    }


def operands(registers: str) -> List[Rule]:
    return [
        {"match": "#.*$", "name": scoped("comment.line.number-sign")},
        {"match": r"(?<![^ ,])" + registers + v.BOUNDARY, "name": scoped("variable.language.register")},
        {"match": r"(?<![^ ,|])" + v.choice(v.event_names()) + r"(?=[ ,|]|$)",
         "name": scoped("constant.language.event")},
        {"match": r"\|", "name": scoped("keyword.operator.event")},
        {"match": r"(?<![^ ,])&", "name": scoped("keyword.operator.cache-address")},
        {"match": r"(?<![^ ,])\$[0-9]+" + v.BOUNDARY, "name": scoped("entity.name.label.position")},
        {"match": r"(?<![^ ,])\.[^ ,]*", "name": scoped("entity.name.label")},
    ] + [
        {"match": r"(?<![^ ,&])" + pattern + v.BOUNDARY, "name": scoped("constant.numeric." + kind)}
        for kind, pattern in v.NUMBERS
    ] + [
        {"match": ",", "name": scoped("punctuation.separator")},
    ]


def grammar() -> Dict[str, Any]:
    return {
        "$schema": "https://raw.githubusercontent.com/martinring/tmlanguage/master/tmlanguage.json",
        "name": "Sequencer assembly (orrery-asm)",
        "scopeName": "source." + SCOPE,
        "fileTypes": ["seq"],
        "comment": "Written by %s from the instruction facts; do not edit by hand." % REGENERATE,
        "patterns": [
            {"match": r"^[ ,]*(#.*)$", "captures": {"1": {"name": scoped("comment.line.number-sign")}}},
            # The assembler drops whatever follows the label of a section line.
            {"match": r"^[ ,]*(\.[^ ,]*)(.*)$",
             "captures": {"1": {"name": scoped("entity.name.label")}, "2": {"name": scoped("comment.line")}}},
            {"match": line_start(v.choice(v.comment_markers(), any_case=True)) + ".*$",
             "name": scoped("comment.line")},
            {"match": r"^[ ,]*(" + v.choice(v.section_markers(), any_case=True) + r")[ ,]+([^ ,]+)",
             "captures": {"1": {"name": scoped("keyword.other.marker")},
                          "2": {"name": scoped("entity.name.label")}}},
            {"match": line_start(v.choice(v.section_markers() + v.other_markers(), any_case=True)),
             "captures": {"1": {"name": scoped("keyword.other.marker")}}},
            instruction(v.choice(v.any_case_mnemonics(), any_case=True), "keyword.other.mnemonic",
                        "any-case-operands"),
            instruction(v.choice(v.mnemonics(), any_case=True), "keyword.other.mnemonic", "operands"),
            # A mnemonic the assembler does not know.
            instruction("[^ ,]+", "invalid.illegal.mnemonic", "operands"),
        ],
        "repository": {
            "operands": {"patterns": operands(v.choice(v.register_names()))},
            "any-case-operands": {"patterns": operands(v.choice(v.register_names(), any_case=True))},
        },
    }


def text() -> str:
    return json.dumps(grammar(), indent=2, ensure_ascii=False) + "\n"


def main(argv: List[str]) -> int:
    # Run as a script only, so its folder is on the path.
    from generated_file import write_or_check
    return write_or_check(argv, TARGET, text(), __doc__ or "")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
