"""Write docs/language.md, the reference of the assembler's language.

Everything the reference states about instructions, registers, events, the
header, numbers and messages is read from the built extension or obtained by
running it, so the reference says what the assembler does; the prose around
it lives here. Run it after changing the instruction table:

    python tools/language_reference.py          # rewrite docs/language.md
    python tools/language_reference.py --check  # exit 1 when it is stale
"""

import sys
from collections import OrderedDict
from pathlib import Path
from typing import Callable, Dict, List, Tuple

import orrery.compiler.assembler as asm

TARGET = Path(__file__).resolve().parent.parent / "docs" / "language.md"
REGENERATE = "python tools/language_reference.py"

MARKERS = "Line markers"  # the family of BaseAbi, CommentFlag and SectionFlag

# What each family does, in the order the reference lists them; a family the
# table gains needs a line here.
FAMILY_PROSE = {
    "Basic and data movement": "Doing nothing, stopping, moving values into registers, debugging and resets.",
    "Arithmetic and logic": (
        "Register arithmetic and logic. The register forms take two source registers, the `i` forms a "
        "source register and an immediate; the target register receives the result."),
    "Data cache and event registers": (
        "Loading and storing registers and immediates at data-cache addresses, and reading and clearing "
        "event registers."),
    "Jumps and branches": (
        "Jumps, calls and branches to jump targets or to addresses held in registers. `jr`, `j`, `jj` "
        "and `jji` take three words: the word of their one-word base, then two zero words."),
    "Loops and waits": (
        "Loops over one of four loop counters (`lop`, `lopd`, `lopt`, `lopq` and their `i` forms), "
        "and waits for triggers, counts and events."),
    "Capture set-up": "Capture settings; the header of every program is three of them.",
    "Readout processing": "Thresholds and rotations of the readout channels.",
    "Frequency synthesis": "Frequency and phase of the synthesisers.",
    "Playback": "Playing stored waveforms.",
    "DDR playback": "Playing and loading waveforms held in the board's DDR memory.",
    "Capture": "Capturing input signals on a channel.",
}

Section = Callable[[], List[str]]


def joined(items: List[str]) -> str:
    return ", ".join(items[:-1]) + " and " + items[-1] if len(items) > 1 else "".join(items)


def code_block(text: str, language: str = "") -> List[str]:
    return ["```" + language] + text.split("\n") + ["```"]


def words_hex(code: bytes) -> str:
    """The words of machine code as their 16 hex digits (bytes in memory order)."""
    return " ".join(code[i:i + 8].hex() for i in range(0, len(code), 8))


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


# --- sections ---------------------------------------------------------------

def introduction() -> List[str]:
    return [
        "# The sequencer's assembly language",
        "",
        "<!-- Written by %s from the built extension; do not edit by hand. -->" % REGENERATE,
        "",
        "A program is text. Every line is an instruction, a comment, an empty line or a section line;",
        "`Abi.compile` turns the whole text into machine code, and `orrery-asm` does the same for files.",
        "Every instruction takes one, two or three machine words of 8 bytes, stored little-endian; the",
        "machine code is the words of the header, then the words of the program's instructions in order.",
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
        "the rest; one given fewer fails with its operand listing.",
        "",
    ]


def header() -> List[str]:
    lines = asm.Abi.header_instructions
    code = asm.Abi.compile("")
    rows = ["| Address | Line | Word |", "|---|---|---|"]
    for address, line in enumerate(lines):
        rows.append("| %d | `%s` | `%s` |" % (address, line, code[8 * address:8 * address + 8].hex()))
    return [
        "## The header",
        "",
        "The assembler puts %d lines in front of every program, so the machine code always starts with" % len(lines),
        "their words, and the program's first instruction has word address %d:" % len(lines),
        "",
    ] + rows + [
        "",
        "Messages count lines from 0 over this header-prefixed text: the program's first line is line",
        "%d, its line k is line k + %d." % (len(lines), len(lines) - 1),
        "",
    ]


def registers() -> List[str]:
    table = asm.NopAbi().reg_symbol
    rows = ["| Register | Number |", "|---|---|"]
    rows += ["| `%s` | %d |" % item for item in table.items()]
    upper = sorted({
        "`%s`" % asm.Abi.abi_map[_key(name)].mnemonic
        for name, _, operands in asm._instruction_facts()
        for operand in operands if operand[2]})
    return [
        "## Registers",
        "",
        "A register operand is one of these names, written exactly: `%a1` is no register, and neither is",
        "`%A8`. Only " + joined(upper) + " upper-case their register operands first, so there `%a1` is",
        "`%A1`.",
        "",
    ] + rows + [""]


def events() -> List[str]:
    table = asm.NopAbi().event_symbol
    rows = ["| Event | Mask |", "|---|---|"]
    rows += ["| `%s` | 0x%04X |" % item for item in table.items()]
    return [
        "## Events",
        "",
        "An event expression is one or more event names joined by `|`, such as `!E0|!E3`; its value is",
        "the OR of their masks (here 0x%04X). Every term must be one of these names, written exactly." % (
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
        "Reading a number sets no limit to its size; the field it goes to does. Some fields keep only",
        "the value's low bits, as many as they hold; the others take the whole value, which must then",
        "lie in the range of the field's letter in the class's `bytes_fmt`:",
        "",
        "| Letter | Bytes | Values |",
        "|---|---|---|",
        "| `i` | 4 | -2147483648 to 2147483647 |",
        "| `I` | 4 | 0 to 4294967295 |",
        "| `H` | 2 | 0 to 65535 |",
        "| `B` | 1 | 0 to 255 |",
        "",
        "A value outside its range fails the line (see [Messages](#messages)). A data-cache address is",
        "`&` and a number: `&16`, `&0x10`.",
        "",
    ]


def labels() -> List[str]:
    loop = ".loop\naddi %A1, %A1, 1\nlopi 10, .loop"
    loop_code = asm.Abi.compile(loop)
    loop_address = asm.Abi.jump_symbol[".loop"]
    header_words = len(asm.Abi.header_instructions)
    targets = ["$%d" % n for n in range(5)]
    positions = "plyi 1, 2, 3, 4, 5, 6, 7\nnop\n" + "\n".join("jali " + t for t in targets)
    position_code = asm.Abi.compile(positions)
    rows = ["| Target | Word address |", "|---|---|"]
    for n, target in enumerate(targets):
        word = position_code[8 * (header_words + 3 + n):]
        rows.append("| `%s` | %d |" % (target, int.from_bytes(word[4:6], "little")))
    return [
        "## Labels and jump targets",
        "",
        "A section line `.name` defines the label `.name` as the word address of the instruction after",
        "it (or the program's word count when none follows). Labels are compared in lower case:",
        "`.Loop` and `.LOOP` are one label, and when two section lines define it the later one counts.",
        "A label may be used before the line that defines it, and only in the program that defines it.",
        "",
    ] + code_block(loop) + [
        "",
        "assembles, after the header, to `%s`: `lopi` jumps to word %d." % (
            words_hex(loop_code[8 * header_words:]), loop_address),
        "",
        "A jump target is a label or `$n`, n in decimal without leading zeros. `$n` counts the objects",
        "of the whole program from 0, the %d header instructions first, and gives the word address of" % header_words,
        "object n plus %d. While every instruction takes one word, `$0` is the program's first" % header_words,
        "instruction, `$1` its second, and so on; a two- or three-word instruction makes the counts",
        "differ. In",
        "",
    ] + code_block(positions) + [
        "",
        "`plyi` takes words 3 and 4, `nop` word 5 and the jumps words 6 to 10; their targets are:",
        "",
    ] + rows + [""]


def _key(class_name: str) -> str:
    own = vars(getattr(asm, class_name)).get("mnemonic", class_name)
    return own.lower()


def instructions() -> List[str]:
    families = OrderedDict((family, []) for family in FAMILY_PROSE)  # type: Dict[str, List[str]]
    for name, family, operands in asm._instruction_facts():
        cls = getattr(asm, name)
        if family == MARKERS:
            continue  # the root and the line markers, described above
        if family not in FAMILY_PROSE:
            raise SystemExit("tools/language_reference.py: no prose for the family %r" % family)
        refused = _refused(cls)
        written = ", ".join(
            "`%s` %s%s" % (operand, kind or "(never read)", " (any case)" if upper else "")
            for operand, kind, upper in operands) or "none"
        words = "refused" if refused else str(cls.abi_count)
        families.setdefault(family, []).append("| `%s` | %s | %s | `%s` |" % (cls.mnemonic, written, words, name))
    out = [
        "## Instructions",
        "",
        "Each family's instructions, with their operands in order and the words each takes. The class",
        "column names the instruction's class in `orrery.compiler.assembler`, whose docstring says the",
        "same. A refused instruction is known but cannot be assembled: a line of it fails with",
        "`RuntimeError`.",
        "",
    ]
    for family, rows in families.items():
        out += ["### " + family, "", FAMILY_PROSE[family], "",
                "| Mnemonic | Operands | Words | Class |", "|---|---|---|---|"] + rows + [""]
    return out


def _refused(cls: type) -> bool:
    try:
        cls(*("0" for _ in range(16)))
    except RuntimeError:
        return True
    except Exception:  # noqa: BLE001 - any other fault is the operands', not the class's
        return False
    return False


MESSAGE_EXAMPLES = [
    ("An unknown mnemonic; the line is quoted as written", "frob %A1"),
    ("Too few operands: the operand listing", "add %A1, %A2"),
    ("An unknown register", "mov %A2, %A9"),
    ("An unknown event, or a term without `!`", "eclr !E0|E1"),
    ("An immediate that is no number (the reason says `reg`)", "movi %A1, 0X1F"),
    ("A data-cache address without `&`, or with no number after it", "lw %A3, 16"),
    ("A jump target that is no label of the program, or no `$n`", "jali .nowhere"),
    ("A value outside its field's range: one line, the packing text after the operands",
     "movi %A1, 0x100000000"),
    ("A refused instruction", "cse %A1"),
]


def messages() -> List[str]:
    out = [
        "## Messages",
        "",
        "The first fault ends the assembly. Its message starts with the line diagnostic: `in line N: `,",
        "the instruction's mnemonic and its operand texts joined with `, `. Then, after a blank and a",
        "line feed, the reason. These are the messages of `Abi.compile` for one-line programs (line 3,",
        "after the header):",
        "",
    ]
    for what, program in MESSAGE_EXAMPLES:
        kind, message = failure(program)
        out += ["%s, `%s` (%s):" % (what, program, kind), ""] + code_block(message) + [""]
    out += [
        "A program that is not a `str` raises `TypeError`. A line `sectionflag` without an operand",
        "raises `IndexError`. The command line shows each fault at its line and column in the file,",
        "with its message.",
        "",
    ]
    return out


SECTIONS = [introduction, lines_and_tokens, header, registers, events, numbers, labels, instructions,
            messages]  # type: List[Section]


def reference() -> str:
    lines = []  # type: List[str]
    for section in SECTIONS:
        lines += section()
    return "\n".join(lines).rstrip("\n") + "\n"


def main(argv: List[str]) -> int:
    text = reference()
    if argv[1:] == ["--check"]:
        if TARGET.read_text(encoding="utf-8") != text:
            print("docs/language.md is stale; regenerate it with: " + REGENERATE, file=sys.stderr)
            return 1
        return 0
    if argv[1:]:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    TARGET.parent.mkdir(exist_ok=True)
    TARGET.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
