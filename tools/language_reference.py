"""Write docs/language.md, the reference of the assembler's language.

Everything the reference states about instructions, registers, events, the
header, numbers, messages and diagnostics is read from the built package
(orrery.compiler.facts, the extension, the checks) or obtained by running
it, command line included, so the reference says what the assembler does;
the prose around it lives here. Run it after changing the instruction
table, a message or a check:

    python tools/language_reference.py          # rewrite docs/language.md
    python tools/language_reference.py --check  # exit 1 when it is stale
"""

import json
import os
import subprocess
import sys
import tempfile
from collections import OrderedDict
from pathlib import Path
from typing import Callable, Dict, List, Sequence, Tuple

import orrery.compiler.assembler as asm
from orrery.compiler import facts

TARGET = Path(__file__).resolve().parent.parent / "docs" / "language.md"
REGENERATE = "python tools/language_reference.py"
FENCE = "orrery-asm"  # the name of the language's lexer, for code fences

Section = Callable[[], List[str]]

WORD_NAMES = ["no", "one", "two", "three"]


def joined(items: Sequence[str]) -> str:
    return ", ".join(items[:-1]) + " and " + items[-1] if len(items) > 1 else "".join(items)


def code_block(text: str, language: str = "") -> List[str]:
    return ["```" + language] + text.rstrip("\n").split("\n") + ["```"]


def word_hex(word: int) -> str:
    """A word's value as 16 hex digits, most significant first: the docs' one convention."""
    return "%016x" % word


def words_of(code: bytes) -> List[int]:
    return [int.from_bytes(code[i:i + 8], "little") for i in range(0, len(code), 8)]


def program_words(program: str) -> str:
    """The words of a program after the header, as the listing shows them."""
    code = asm.Abi.compile(program)[8 * len(asm.Abi.header_instructions):]
    return " ".join(word_hex(w) for w in words_of(code))


def failure(program: str) -> Tuple[str, str]:
    """The exception type and message that Abi.compile raises for program."""
    try:
        asm.Abi.compile(program)
    except Exception as error:  # noqa: BLE001 - every type is documented
        return type(error).__name__, str(error)
    raise AssertionError("%r assembles" % program)


def number_value(text: str) -> str:
    try:
        return "`%d`" % asm.BaseAbi().get_real_value(text)
    except asm.AsmSyntaxError:
        return "not a number"


def run_command_line(files: Dict[str, str], *arguments: str) -> str:
    """What `orrery-asm ARGUMENTS` prints, with FILES written in a fresh
    directory that is its working directory: standard output, then
    standard error."""
    with tempfile.TemporaryDirectory() as directory:
        for name, text in files.items():
            Path(directory, name).write_text(text, encoding="utf-8")
        env = dict(os.environ, COLUMNS="80")
        env.pop("NO_COLOR", None)
        result = subprocess.run([sys.executable, "-m", "orrery.compiler"] + list(arguments),
                                cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return (result.stdout + result.stderr).decode("utf-8")


# --- sections ---------------------------------------------------------------

def introduction() -> List[str]:
    return [
        "# The sequencer's assembly language",
        "",
        "<!-- Written by %s from the built package; do not edit by hand. -->" % REGENERATE,
        "",
        "A program is text. Every line is an instruction, a comment, an empty line or a section line;",
        "`Abi.compile` turns the whole text into machine code, and `orrery-asm` does the same for files.",
        "Every instruction takes one, two or three machine words of 8 bytes; the machine code is the",
        "words of the header, then the words of the program's instructions in order.",
        "",
        "**Hex in this reference** is always a word's value, most significant byte first, as the",
        "listing and `--format hex` print it: `%s` is `stop`, whose byte 7 is 0xff. In the" % word_hex(
            words_of(asm.Abi.compile("stop"))[-1]),
        "machine code each word is stored little-endian, byte 0 (the least significant) first, so",
        "`stop` is the bytes `00 00 00 00 00 00 00 ff` in the file. Bytes are numbered 0 to 7 from the",
        "least significant.",
        "",
        "Contents: [a first program](#a-first-program), [lines and tokens](#lines-and-tokens),",
        "[the header](#the-header), [registers](#registers), [events](#events), [numbers](#numbers),",
        "[labels and jump targets](#labels-and-jump-targets), [instructions](#instructions) with",
        "[an index](#index-of-mnemonics), [messages](#messages) and",
        "[the command line's diagnostics](#diagnostics-of-the-command-line).",
        "",
    ]


TUTORIAL_PROGRAM = """\
# count to ten, then stop
movi %A1, 0
.loop
addi %A1, %A1, 1
lopi 10, .loop
stop
"""
TUTORIAL_FAULTY = TUTORIAL_PROGRAM.replace("addi %A1, %A1, 1", "addi %A1, %a1, 1")


def tutorial() -> List[str]:
    hex_output = run_command_line({"count.seq": TUTORIAL_PROGRAM}, "--format", "hex", "count.seq")
    listing = run_command_line({"count.seq": TUTORIAL_PROGRAM}, "--format", "listing", "count.seq")
    check = run_command_line({"count.seq": TUTORIAL_FAULTY}, "check", "count.seq")
    fixed = run_command_line({"count.seq": TUTORIAL_PROGRAM}, "check", "count.seq")
    lopi = facts.instructions()["lopi"]
    words = words_of(asm.Abi.compile(TUTORIAL_PROGRAM))
    loop = asm.Abi.jump_symbol[".loop"]
    return [
        "## A first program",
        "",
        "Write a program into `count.seq`: register `%A1` counts from 0, `lopi` runs the loop from",
        "`.loop` ten times, and `stop` ends it.",
        "",
    ] + code_block(TUTORIAL_PROGRAM, FENCE) + [
        "",
        "`orrery-asm count.seq` assembles it into `count.bin`, the machine code. To see the words",
        "instead, one a line:",
        "",
        "```console",
        "$ orrery-asm --format hex count.seq",
    ] + hex_output.rstrip("\n").split("\n") + [
        "```",
        "",
        "The first three words are the [header](#the-header), which every program gets. The listing",
        "puts each word beside the line it came from:",
        "",
        "```console",
        "$ orrery-asm --format listing count.seq",
    ] + listing.rstrip("\n").split("\n") + [
        "```",
        "",
        "`line` is the line of the file (`-` for the header), `address` the word address in decimal",
        "and hex, and `words` the words the line assembles to. A section line takes no word: `.loop`",
        "names address %d, the `addi` after it. In `lopi`'s word `%s` the layout of" % (
            loop, word_hex(words[loop + 1])),
        "[`lopi`](#lopi) shows byte 7 as its operation 0x%02x, bytes 4-5 as `addr`, the label's" % lopi.op_code,
        "address, and bytes 0-3 as `value`, the count.",
        "",
        "A mistake is reported at its line and column. Here the `addi` line has `%a1` for `%A1`:",
        "",
        "```console",
        "$ orrery-asm check count.seq",
    ] + check.rstrip("\n").split("\n") + [
        "```",
        "",
        "The first line says where and what: line 4, column 11, an error in plain words; then the",
        "line with a caret under the operand at fault, and under it the text that fixes it. Register",
        "names are upper case (only `mov`, `movi` and `dbg` accept any case). With the line written",
        "`addi %A1, %A1, 1` again:",
        "",
        "```console",
        "$ orrery-asm check count.seq",
    ] + fixed.rstrip("\n").split("\n") + [
        "```",
        "",
        "and the program assembles. [The diagnostics](#diagnostics-of-the-command-line) lists every",
        "error and warning the command line reports.",
        "",
    ]


def lines_and_tokens() -> List[str]:
    _, tab_message = failure("\tnop")
    return [
        "## Lines and tokens",
        "",
        "Lines end at line feeds; carriage returns are removed wherever they are, so CRLF files read like",
        "LF files. A line is split into tokens at blanks and commas, and a run of them separates like one:",
        "`addi %A1, %A2, 1`, `addi %A1 %A2 1` and `ADDI %A1,%A2,1` are the same line. No other character",
        "separates; a tab is part of the token it touches:",
        "",
    ] + code_block(tab_message) + [
        "",
        "The first token decides what the line is:",
        "",
        "- none, or one that starts with `#`: a **comment** line, which is skipped;",
        "- one that starts with `.`: a **section line**, which defines a label (below); the rest of the",
        "  line is dropped;",
        "- anything else: the **mnemonic** of an instruction, in any case; the other tokens are its",
        "  operands, in order.",
        "",
        "The registry's own keys are mnemonics as well: `none` is an instruction of no words,",
        "`commentflag` starts a comment line, and `sectionflag x` defines the label `x`, without a",
        "dot, which no jump target can name.",
        "",
        "A `#` after an instruction starts no comment: its tokens are operands. Where the instruction",
        "has all its operands they are surplus and ignored (`mov %A1, %A2 # copy` assembles), where it",
        "lacks one they are read as operands. An instruction given more operands than it names ignores",
        "the rest; one given fewer fails with its operand listing. A comment takes a line of its own.",
        "",
    ]


def header() -> List[str]:
    lines = asm.Abi.header_instructions
    words = words_of(asm.Abi.compile(""))
    rows = ["| Address | Line | Word |", "|---|---|---|"]
    for address, line in enumerate(lines):
        rows.append("| %d | `%s` | `%s` |" % (address, line, word_hex(words[address])))
    return [
        "## The header",
        "",
        "The assembler puts the lines of `Abi.header_instructions` in front of every program, joined",
        "with line feeds (`Abi.add_header(program)` gives that text). They are %d [`caps`](#caps)" % len(lines),
        "lines, one word each, so the machine code always starts with their words and the program's",
        "first instruction has word address %d:" % len(lines),
        "",
    ] + rows + [
        "",
        "`Abi.header_instructions` is a live list: the header is what it holds when a program is",
        "compiled. Messages count lines from 0 over the header-prefixed text: with the header of %d" % len(lines),
        "lines the program's first line is line %d, its line k is line k + %d. The command line and" % (
            len(lines), len(lines) - 1),
        "`orrery.compiler.assemble` report the program's own line numbers, from 1.",
        "",
    ]


def registers() -> List[str]:
    table = facts.registers()
    rows = ["| Register | Number |", "|---|---|"]
    rows += ["| `%s` | %d |" % item for item in table.items()]
    any_case = ["`%s`" % m for m in facts.instructions() if m in facts.lower_case_register_mnemonics()]
    return [
        "## Registers",
        "",
        "A register operand is one of these names, written exactly: `%a1` is no register, and neither is",
        "`%A8`. Only " + joined(any_case) + " upper-case their register operands first, so there `%a1` is",
        "`%A1`. A register's number takes 4 bits of its field.",
        "",
    ] + rows + [""]


def events() -> List[str]:
    table = facts.events()
    rows = ["| Event | Mask |", "|---|---|"]
    rows += ["| `%s` | 0x%04x |" % item for item in table.items()]
    return [
        "## Events",
        "",
        "An event expression is one or more event names joined by `|`, such as `!E0|!E3`; its value is",
        "the OR of their masks (here 0x%04x). Every term must be one of these names, written exactly." % (
            asm.BaseAbi().get_event_id("!E0|!E3")),
        "Blanks are removed from an expression, but in a program a blank ends the operand, so write",
        "none. An immediate that starts with `!` is read as an event expression too.",
        "",
    ] + rows + [""]


NUMBER_EXAMPLES = ["10", "-10", "+10", "007", "1_000", "0x1F", "0x1f", "0x_FF", "0o17", "0b101",
                   "0X1F", "-0x10", "0x", "1__0", "1_", "1.5", "0b102"]


def numbers() -> List[str]:
    rows = ["| Text | Value |", "|---|---|"]
    rows += ["| `%s` | %s |" % (text, number_value(text)) for text in NUMBER_EXAMPLES]
    return [
        "## Numbers",
        "",
        "Immediates, and data-cache addresses after their `&`, are integers written in one of four",
        "notations, chosen by how the text begins; the prefixes are lower case only:",
        "",
        "- `0x` hexadecimal (digits and `a`-`f` in either case), `0o` octal, `0b` binary;",
        "- anything else is decimal, with an optional `+` or `-`. Leading zeros mean nothing.",
        "",
        "A single underscore may stand between two digits, and after a prefix. A sign goes with decimal",
        "only, so negative values are written in decimal.",
        "",
    ] + rows + [
        "",
        "Reading a number sets no limit to its size; the field it goes to does. Each operand's range",
        "is given with its instruction: a range such as `0..255` is what its field holds, and a value",
        "outside it fails the line (see [Messages](#messages)); an operand \"masked to N bits\" keeps",
        "only its low N bits and never fails. A field's letter in the class's `bytes_fmt` says its",
        "width:",
        "",
        "| Letter | Bytes | Values |",
        "|---|---|---|",
        "| `i` | 4 | -2147483648..2147483647 |",
        "| `I` | 4 | 0..4294967295 |",
        "| `H` | 2 | 0..65535 |",
        "| `B` | 1 | 0..255 |",
        "",
        "A data-cache address is `&` and a number: `&16`, `&0x10`.",
        "",
    ]


def labels() -> List[str]:
    loop = ".loop\naddi %A1, %A1, 1\nlopi 10, .loop"
    loop_words = program_words(loop)
    loop_address = asm.Abi.jump_symbol[".loop"]
    header_words = len(asm.Abi.header_instructions)
    targets = ["$%d" % n for n in range(5)]
    positions = "plyi 1, 2, 3, 4, 5, 6, 7\nnop\n" + "\n".join("jali " + t for t in targets)
    position_words = words_of(asm.Abi.compile(positions))
    rows = ["| Target | Word address |", "|---|---|"]
    for n, target in enumerate(targets):
        rows.append("| `%s` | %d |" % (target, (position_words[header_words + 3 + n] >> 32) & 0xFFFF))
    return [
        "## Labels and jump targets",
        "",
        "A section line `.name` defines the label `.name` as the word address of the instruction after",
        "it (or the program's word count when none follows). Labels are compared in lower case:",
        "`.Loop` and `.LOOP` are one label, and when two section lines define it the later one counts.",
        "A label may be used before the line that defines it, and only in the program that defines it.",
        "",
    ] + code_block(loop, FENCE) + [
        "",
        "assembles, after the header, to `%s`: `lopi` jumps to word %d." % (loop_words, loop_address),
        "",
        "A jump target is a label or `$n`, n in decimal without leading zeros. `$n` counts",
        "**positions**: every instruction line takes the next position, from 0, the %d header lines" % header_words,
        "first; comment lines, empty lines and section lines take none, and a `none` line takes one",
        "but no word. `$n` is the word address of position n plus %d, the header's length. So while" % header_words,
        "every instruction takes one word, `$0` is the program's first instruction, `$1` its second,",
        "and so on; a two- or three-word instruction before position n makes the counts differ. In",
        "",
    ] + code_block(positions, FENCE) + [
        "",
        "`plyi` takes words 3 and 4, `nop` word 5 and the jumps words 6 to 10; their targets are:",
        "",
    ] + rows + [""]


def _cell(text: str) -> str:
    return text.replace("|", "\\|")


def _anchor(mnemonic: str) -> str:
    return "#" + mnemonic


def index() -> List[str]:
    rows = ["| Mnemonic | Family | Usage |", "|---|---|---|"]
    for mnemonic in sorted(facts.instructions()):
        fact = facts.instructions()[mnemonic]
        rows.append("| [`%s`](%s) | %s | `%s` |" % (mnemonic, _anchor(mnemonic), fact.family, fact.usage))
    return [
        "## Instructions",
        "",
        "The instructions by family, each with its usage, what it does, its operands with their kinds",
        "and ranges, its word layout and an example with its machine code. The class named with each",
        "is its class in `orrery.compiler.assembler`, whose docstring says the same in short. A",
        "refused instruction is known but cannot be assembled: a line of it fails with `RuntimeError`.",
        "",
        "A layout gives each field of each word: its bytes (0 the least significant), its letter in",
        "the class's `bytes_fmt` and its value, an expression of the operands, the class's constants",
        "and numbers, as the assembler computes it (`&` masks, `<<` and `>>` shift). The operation is",
        "the value of byte 7 of the first word with every operand 0; the class constant `op_code` of",
        "the arithmetic classes is another field, byte 5.",
        "",
        "### Index of mnemonics",
        "",
    ] + rows + [""]


def _layout_rows(fact: facts.InstructionFacts) -> List[str]:
    rows = ["| Word | Bytes | Letter | Value |", "|---|---|---|---|"]
    last = fact.words
    while last > 1 and all(f.value == "0" for f in fact.fields if f.word == last):
        last -= 1
    for field in fact.fields:
        if field.word <= last:
            span = str(field.first_byte) if field.first_byte == field.last_byte else "%d-%d" % (
                field.first_byte, field.last_byte)
            rows.append("| %d | %s | `%s` | `%s` |" % (field.word, span, field.letter, _cell(field.value)))
    if last < fact.words:
        rows.append("| %s | 0-7 | | all zero |" % (
            str(fact.words) if last + 1 == fact.words else "%d-%d" % (last + 1, fact.words)))
    return rows


def instruction(fact: facts.InstructionFacts) -> List[str]:
    out = ["#### `%s`" % fact.mnemonic, "", "`%s`: `%s`, %s." % (
        fact.usage, fact.class_name,
        "refused" if fact.refused else "%s word%s" % (WORD_NAMES[fact.words], "" if fact.words == 1 else "s")),
        ""]
    if fact.mnemonic in facts.INSTRUCTION_PURPOSE:
        out += [facts.INSTRUCTION_PURPOSE[fact.mnemonic], ""]
    if fact.operands:
        out += ["| Operand | Kind | Range | Meaning |", "|---|---|---|---|"]
        for operand in fact.operands:
            kind = operand.kind.replace("_", " ") + (", any case" if operand.any_case else "")
            out.append("| `%s` | %s | %s | %s |" % (operand.name, kind, _cell(operand.range), operand.role))
        out.append("")
    if fact.refused:
        kind, message = failure(fact.example)
        out += ["`%s` fails with %s:" % (fact.example, kind), ""] + code_block(message) + [""]
        return out
    out += _layout_rows(fact) + [""]
    operation = "Operation 0x%02x in byte 7 of word 1." % fact.op_code if fact.op_code is not None else ""
    out += ["%s Example: `%s` is `%s`." % (operation, fact.example,
                                          " ".join(word_hex(w) for w in fact.example_words)), ""]
    return out


def families() -> List[str]:
    grouped = OrderedDict((family, []) for family in facts.FAMILY_PURPOSE)  # type: Dict[str, List[str]]
    for fact in facts.instructions().values():
        if fact.family not in grouped:
            raise SystemExit("tools/language_reference.py: no purpose in facts.py for the family %r"
                             % fact.family)
        grouped[fact.family] += instruction(fact)
    out = []  # type: List[str]
    for family, text in grouped.items():
        out += ["### " + family, "", facts.FAMILY_PURPOSE[family], ""] + text
    return out


MESSAGE_EXAMPLES = [
    ("An unknown mnemonic; the line is quoted as written", "frob %A1"),
    ("Too few operands: the operand listing", "add %A1, %A2"),
    ("An unknown register", "mov %A2, %A9"),
    ("An unknown event, or a term without `!`", "eclr !E0|E1"),
    ("An immediate that is no number (the reason says `reg`)", "movi %A1, 0X1F"),
    ("A data-cache address without `&`, or with no number after it", "lw %A3, 16"),
    ("A jump target that is no label of the program, or no `$n`", "jali .nowhere"),
    ("A value outside its field's range: one line, the operand and its range after the operands",
     "capi 256, 1, 1, 1, 1"),
    ("A refused instruction", "cse %A1"),
]


def messages() -> List[str]:
    out = [
        "## Messages",
        "",
        "`Abi.compile` stops at the first fault. Its message starts with the line diagnostic:",
        "`in line N: `, the instruction's mnemonic and its operand texts joined with `, `. Then, after",
        "a blank and a line feed, the reason. These are the messages for one-line programs (line %d," % len(
            asm.Abi.header_instructions),
        "after the header):",
        "",
    ]
    for what, program in MESSAGE_EXAMPLES:
        kind, message = failure(program)
        out += ["%s, `%s` (%s):" % (what, program, kind), ""] + code_block(message) + [""]
    out += [
        "A program that is not a `str` raises `TypeError`. A line `sectionflag` without an operand",
        "raises `IndexError`. `orrery.compiler.assemble(program, all_faults=True)` reports every",
        "faulty line instead of the first, each with its place in the caller's text, the plain words",
        "the command line prints and this exact message.",
        "",
    ]
    return out


def _indented(output: str) -> List[str]:
    """JSON lines shown indented, to fit the page."""
    return "\n".join(json.dumps(json.loads(line), indent=2, ensure_ascii=False)
                     for line in output.rstrip("\n").split("\n")).split("\n")


WARNED_PROGRAM = """\
nop # done
capi 2, 300, 200, 100, 1, 7
.loop nop
lopi 10, .loop
"""


def diagnostics() -> List[str]:
    try:
        from orrery.compiler.checks import CHECKS
    except ImportError:
        return []
    rows = ["| Code | Name | Severity | On by default | Reports |", "|---|---|---|---|---|"]
    for check in CHECKS:
        where = [w for w, on in (("command line", check.on_in_cli), ("editor", check.on_in_editor)) if on]
        rows.append("| `%s` | `%s` | %s | %s | %s |" % (
            check.code, check.name, check.severity, " and ".join(where) or "no", _cell(check.summary)))
    return [
        "## Diagnostics of the command line",
        "",
        "`orrery-asm` and the editor support report each fault and warning with a code and a name,",
        "at its line and column: `FILE:LINE:COLUMN: severity: TEXT`, then the line with a caret, and",
        "where a fix is known the text that replaces what the caret marks. `--diagnostics-format json`",
        "prints one JSON object a line instead, with its `code` and `name`. A build and `check` both",
        "report every error and every warning that is on. Warnings are turned on with `-W NAME` (or",
        "`--warn NAME`) and off with `-Wno-NAME` (`--no-warn NAME`), the code working as the name, and",
        "`--fatal-warnings` makes them errors.",
        "",
    ] + rows + [
        "",
        "The tutorial's mistake in JSON, one line for each diagnostic (shown indented here):",
        "",
        "```console",
        "$ orrery-asm check --diagnostics-format json count.seq",
    ] + _indented(run_command_line({"count.seq": TUTORIAL_FAULTY}, "check", "--diagnostics-format", "json",
                                 "count.seq")) + [
        "```",
        "",
        "Lines that assemble but do not mean what they seem are warned of:",
        "",
    ] + code_block(WARNED_PROGRAM, FENCE) + [
        "",
        "```console",
        "$ orrery-asm check warned.seq",
    ] + run_command_line({"warned.seq": WARNED_PROGRAM}, "check", "warned.seq").rstrip("\n").split("\n") + [
        "```",
        "",
    ]


SECTIONS = [introduction, tutorial, lines_and_tokens, header, registers, events, numbers, labels, index,
            families, messages, diagnostics]  # type: List[Section]


def reference() -> str:
    lines = []  # type: List[str]
    for section in SECTIONS:
        lines += section()
    return "\n".join(lines).rstrip("\n") + "\n"


def main(argv: List[str]) -> int:
    # Run as a script only, so its folder is on the path.
    from generated_file import write_or_check
    return write_or_check(argv, TARGET, reference(), __doc__ or "")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
