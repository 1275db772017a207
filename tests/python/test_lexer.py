"""Highlighting: the Pygments lexer and the editor grammar colour programs
alike, from the instruction facts, and the grammar file is current."""

import json
import re
import runpy
import sys
from pathlib import Path

import pytest

from orrery.compiler import facts

from golden import load_valid

pygments = pytest.importorskip("pygments")
from pygments.lexers import get_lexer_by_name, get_lexer_for_filename  # noqa: E402
from pygments.token import Comment, Error, Keyword, Name, Number  # noqa: E402

from orrery.compiler.lexer import SequencerLexer  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
GRAMMAR_TOOL = runpy.run_path(str(ROOT / "tools" / "editor_grammar.py"))
GRAMMAR = GRAMMAR_TOOL["grammar"]()


def lexed(line):
    """(text, kind) of the tokens of `line` that the lexer colours, in order."""
    kinds = [(Keyword.Pseudo, "marker"), (Keyword, "mnemonic"), (Name.Builtin, "register"),
             (Name.Constant, "event"), (Number, "number"), (Name.Label, "label"),
             (Comment, "comment"), (Error, "error")]
    out = []
    for token, text in SequencerLexer().get_tokens(line):
        kind = next((name for parent, name in kinds if token in parent), None)
        if kind is not None and text.strip():
            out.append((text.strip(), kind))
    return out


def scoped(line):
    """(text, kind) of the pieces of `line` the grammar scopes, by a small TextMate engine:
    at each place the rule whose pattern matches first wins, the earliest listed on a tie."""
    kinds = [("keyword.other.marker", "marker"), ("keyword.other.mnemonic", "mnemonic"),
             ("variable.language.register", "register"), ("constant.language.event", "event"),
             ("constant.numeric", "number"), ("entity.name.label", "label"), ("comment", "comment"),
             ("invalid", "error")]
    out = []

    def note(text, name):
        kind = next((k for prefix, k in kinds if name.startswith(prefix)), None)
        if kind is not None and text.strip():
            out.append((text.strip(), kind))

    def apply(match, rule, captures_key):
        if "name" in rule and captures_key == "captures":
            note(match.group(), rule["name"])
        for group, capture in sorted(rule.get(captures_key, {}).items(), key=lambda item: match.start(int(item[0]))):
            if match.group(int(group)) is not None:
                note(match.group(int(group)), capture["name"])

    def rules(patterns):
        for rule in patterns:
            if "include" in rule:
                yield from rules(GRAMMAR["repository"][rule["include"][1:]]["patterns"])
            else:
                yield rule

    def first(patterns, at):
        found = []
        for rule in rules(patterns):
            match = re.compile(rule.get("match") or rule["begin"]).search(line, at)
            if match:
                found.append((match.start(), len(found), match, rule))
        return min(found, key=lambda item: item[:2]) if found else None

    at = 0
    while at < len(line):
        hit = first(GRAMMAR["patterns"], at)
        if hit is None:
            break
        _, _, match, rule = hit
        if "match" in rule:
            apply(match, rule, "captures")
            at = max(match.end(), at + 1)
            continue
        apply(match, rule, "beginCaptures")
        at = match.end()
        while at < len(line):
            inner = first(rule["patterns"], at)
            if inner is None:
                break
            apply(inner[2], inner[3], "captures")
            at = max(inner[2].end(), at + 1)
        at = len(line)
    return out


COLOURED = [
    ("  ADDI %A1,%A1 ,0x1f # hi",
     [("ADDI", "mnemonic"), ("%A1", "register"), ("%A1", "register"), ("0x1f", "number"), ("# hi", "comment")]),
    (".Loop # top", [(".Loop", "label"), ("# top", "comment")]),
    (".Loop nop", [(".Loop", "label"), ("nop", "comment")]),
    ("   # a comment, all of it", [("# a comment, all of it", "comment")]),
    ("mov %a1, %wa", [("mov", "mnemonic"), ("%a1", "register"), ("%wa", "register")]),
    ("add %a1, %A2, %A9", [("add", "mnemonic"), ("%A2", "register")]),
    ("eclr !E0|!DRED", [("eclr", "mnemonic"), ("!E0", "event"), ("!DRED", "event")]),
    ("swi 0b1_0, &0o17", [("swi", "mnemonic"), ("0b1_0", "number"), ("0o17", "number")]),
    ("blti %A1, -7, .Loop", [("blti", "mnemonic"), ("%A1", "register"), ("-7", "number"), (".Loop", "label")]),
    ("lopi 0x_FF, $3", [("lopi", "mnemonic"), ("0x_FF", "number"), ("$3", "label")]),
    ("movi %A1, 0X1F", [("movi", "mnemonic"), ("%A1", "register")]),
    ("frob 1", [("frob", "error"), ("1", "number")]),
    ("sectionflag LBL", [("sectionflag", "marker"), ("LBL", "label")]),
    ("commentflag x, y", [("commentflag x, y", "comment")]),
    ("NONE", [("NONE", "marker")]),
]


@pytest.mark.parametrize("line, expected", COLOURED)
def test_lexer_and_grammar_colour_alike(line, expected):
    assert lexed(line) == expected
    assert scoped(line) == expected


def test_every_valid_golden_line_is_coloured_without_an_error():
    for case in load_valid():
        assert "error" not in [kind for _, kind in lexed(case.source)], case.source
        assert "error" not in [kind for _, kind in scoped(case.source)], case.source


def test_every_instruction_of_the_facts_is_a_mnemonic_in_any_case():
    for mnemonic in facts.instructions():
        for written in (mnemonic, mnemonic.upper()):
            assert lexed(written)[0] == (written, "mnemonic")
            assert scoped(written)[0] == (written, "mnemonic")


def test_pygments_finds_the_lexer_by_name_and_file_name():
    assert isinstance(get_lexer_by_name("orrery-asm"), SequencerLexer)
    assert isinstance(get_lexer_for_filename("readout.seq"), SequencerLexer)


def test_the_editor_grammar_is_current():
    written = (ROOT / "editors" / "orrery-asm.tmLanguage.json").read_text(encoding="utf-8")
    if written != GRAMMAR_TOOL["text"]():
        pytest.fail("editors/orrery-asm.tmLanguage.json is stale; regenerate it with: "
                    + GRAMMAR_TOOL["REGENERATE"])
    assert json.loads(written)["scopeName"] == "source.orrery-asm"


def fenced(language):
    """The code blocks of docs/*.md fenced as `language`."""
    for page in sorted((ROOT / "docs").glob("*.md")):
        for block in re.findall(r"^ *```%s\n(.*?)^ *```$" % re.escape(language), page.read_text(encoding="utf-8"),
                                re.M | re.S):
            yield page.name, block


def test_the_programs_of_the_docs_lex_without_an_error():
    blocks = list(fenced("orrery-asm"))
    assert blocks
    for page, block in blocks:
        assert "error" not in [kind for _, kind in lexed(block)], (page, block)


def test_the_editor_settings_of_the_docs_are_well_formed():
    toml = pytest.importorskip("tomllib" if sys.version_info >= (3, 11) else "tomli")
    snippets = [json.loads(block) for _, block in fenced("json")]
    assert {"glspc.server.command": "orrery-asm", "glspc.server.commandArguments": ["lsp"],
            "glspc.server.languageId": ["orrery-asm"]} in snippets
    grammar = next(s for s in snippets if "contributes" in s)["contributes"]["grammars"][0]
    assert grammar["scopeName"] == GRAMMAR["scopeName"]
    (helix,) = [toml.loads(block) for _, block in fenced("toml") if "language-server" in block]
    assert helix["language-server"]["orrery-asm"] == {"command": "orrery-asm", "args": ["lsp"]}
