"""What each built-in instruction is, for people and for tools.

The facts come from the assembler itself: the instruction table behind
``orrery.compiler.assembler`` (operands, how each is read, the range its
field leaves it, the word layout), the classes' attributes and the register
and event tables. This module adds the prose those cannot hold: what each
family does and what each operand means. The language reference, the
editor support and the language server all read these facts, so a new
instruction reaches them all.

Everything is computed on first use and kept.
"""

from collections import OrderedDict
from typing import Any, Dict, FrozenSet, Optional, Tuple

from dataclasses import dataclass

import orrery.compiler.assembler as _asm

__all__ = ["InstructionFacts", "OperandFacts", "WordField", "event_names", "events", "instructions",
           "lower_case_register_mnemonics", "register_names", "registers"]

# The operand kinds, by the assembler's own word for each.
_KINDS = {"register": "register", "event expression": "event", "immediate": "immediate",
          "cache address": "cache_address", "jump target": "jump_target"}

# The root and the two line markers belong to this family; they are no instructions.
_MARKERS = "Line markers"


@dataclass(frozen=True)
class OperandFacts:
    """One named operand of an instruction, in the order a line gives them.

    ``kind`` is "register", "event", "immediate", "cache_address" or
    "jump_target"; ``range`` the values its field takes ("0..255", "masked
    to 4 bits", the register names); ``role`` what it means to the sequencer.
    """

    name: str
    kind: str
    range: str
    role: str = ""
    # The operand's text is upper-cased before it is read, so a register may
    # be written in any case.
    any_case: bool = False


@dataclass(frozen=True)
class WordField:
    """One field of an instruction's words: word ``word`` (from 1), bytes
    ``first_byte`` to ``last_byte`` of it (0 the least significant), laid
    out by ``letter`` of ``bytes_fmt``, holding ``value``, an expression of
    operands, class constants and numbers such as "(mode & 0xF) + 0xB0"."""

    word: int
    first_byte: int
    last_byte: int
    letter: str
    value: str

    @property
    def bytes(self) -> str:
        if self.first_byte == self.last_byte:
            return "byte %d" % self.first_byte
        return "bytes %d-%d" % (self.first_byte, self.last_byte)


@dataclass(frozen=True)
class InstructionFacts:
    """One built-in instruction.

    ``usage`` is its line as written in a program; ``words`` its machine
    words; ``layout`` which bytes of which word hold which field, one line
    a field group; ``op_code`` the operation in byte 7 of its first word
    (None where no fixed value stands there); ``example`` one line of it and
    ``example_words`` that line's machine words as values, most significant
    byte first (empty for a refused instruction, which no line can
    assemble).
    """

    mnemonic: str
    class_name: str
    family: str
    usage: str
    purpose: str
    operands: Tuple[OperandFacts, ...]
    words: int
    layout: str
    op_code: Optional[int]
    example: str
    example_words: Tuple[int, ...]
    refused: bool = False
    fields: Tuple[WordField, ...] = ()


# What each family does, in the sequencer's terms; the reference lists the
# families in this order. A family the table gains needs a line here.
FAMILY_PURPOSE = OrderedDict([
    ("Basic and data movement",
     "Doing nothing, stopping, moving values into registers, debugging and resets."),
    ("Arithmetic and logic",
     "Register arithmetic and logic: the register forms combine two source registers, the `i` "
     "forms a source register and an immediate, and the target register receives the result."),
    ("Data cache and event registers",
     "Loading and storing registers and immediates at data-cache addresses, and reading and "
     "clearing the event registers."),
    ("Jumps and branches",
     "Jumps, calls and branches to jump targets or to addresses held in registers. The "
     "three-word forms are the word of their one-word base, then two zero words."),
    ("Loops and waits",
     "Loops on one of four loop registers, and waits for triggers, counts and events."),
    ("Capture set-up",
     "Writing a capture setting of the signal-capture path; every program starts with three."),
    ("Readout processing", "Setting how the board processes a captured readout channel."),
    ("Frequency synthesis", "Programming the frequency and phase of a synthesiser."),
    ("Playback", "Playing a stored waveform on the signal output."),
    ("DDR playback", "Playing and loading waveforms held in the board's DDR memory."),
    ("Capture", "Starting a capture of input signals on a channel."),
])

# What an instruction does beyond its family's purpose, where the sequencer's
# terms say more.
INSTRUCTION_PURPOSE = {
    "nop": "An all-zero word: does nothing.",
    "stop": "Stops the sequencer.",
    "mov": "Copies register `src` into register `target`.",
    "movi": "Puts an immediate into register `target`.",
    "frst": "A reset.",
    "drst": "A reset.",
    "add": "`target` = `src_a` + `src_b`.",
    "addi": "`target` = `src` + `value`.",
    "sub": "`target` = `src_a` - `src_b`.",
    "subi": "`target` = `src` - `value`.",
    "mul": "`target` = `src_a` * `src_b`.",
    "muli": "`target` = `src` * `value`.",
    "sll": "`target` = `src_a` shifted left by `src_b`.",
    "slli": "`target` = `src` shifted left by `value`.",
    "srl": "`target` = `src_a` shifted right (logical) by `src_b`.",
    "srli": "`target` = `src` shifted right (logical) by `value`.",
    "not": "`target` = the bitwise complement of `src`.",
    "and": "`target` = `src_a` AND `src_b`, bitwise.",
    "andi": "`target` = `src` AND `value`, bitwise.",
    "or": "`target` = `src_a` OR `src_b`, bitwise.",
    "ori": "`target` = `src` OR `value`, bitwise.",
    "xor": "`target` = `src_a` XOR `src_b`, bitwise.",
    "xori": "`target` = `src` XOR `value`, bitwise.",
    "eq": "`target` = whether `src_a` equals `src_b`.",
    "eqi": "`target` = whether `src` equals `value`.",
    "sltu": "`target` = whether `src_a` < `src_b`, unsigned.",
    "sltiu": "`target` = whether `src` < `value`, unsigned.",
    "swi": "Stores an immediate at a data-cache address.",
    "sw": "Stores a register at a data-cache address.",
    "lw": "Loads a register from a data-cache address.",
    "elw": "Reads the event register into a register.",
    "eclr": "Clears the events of an event expression.",
    "jr": "The three-word form of `jal`.",
    "j": "The three-word form of `jali`.",
    "jj": "The three-word form of `jeq`.",
    "jji": "The three-word form of `jali`; encodes exactly like `j`.",
    "cse": "Registered but refused: use `csei`.",
    "wtg": "Waits for a trigger.",
    "wit": "Waits; encodes exactly like `witi 1`.",
    "witi": "Waits for a count.",
    "lop": "A loop over loop register 0, with registers.",
    "lopd": "A loop over loop register 1, with registers; encodes like `lop`.",
    "lopt": "A loop over loop register 2, with registers; encodes like `lop`.",
    "lopq": "A loop over loop register 3, with registers; encodes like `lop`.",
    "lopi": "A loop over loop register 0: `value` times, back to `addr`.",
    "lopid": "A loop over loop register 1: `value` times, back to `addr`.",
    "lopit": "A loop over loop register 2: `value` times, back to `addr`.",
    "lopiq": "A loop over loop register 3: `value` times, back to `addr`.",
    "caps": "Setting `mode` takes the value of register `reg`.",
    "pth": "Sets the threshold of readout channel `chnl`.",
    "prot": "Sets the rotation of readout channel `chnl` by its I and Q components.",
    "fms": "Registered but refused: use `fmsi`.",
    "fma": "Registered but refused: use `fmai`.",
    "ply": "Registered but refused: use `plyi`.",
    "plyi": "Plays the waveform stored at `addr`.",
    "plyic": "Plays the waveform stored at `addr`; differs from `plyi` in its operation only.",
    "plyiddr": "Plays from DDR memory.",
    "lodiddr": "Loads into DDR memory: `plyiddr` with the load flag set and delay, mode, has-load "
               "flag and trigger source 0.",
    "cap": "A capture on channel `chnl` in mode `mode`.",
    "capj": "As `cap`, with judgement enabled on the class (`enable_judg` 1); same word.",
    "capi": "A capture on channel `chnl` with its delay, capture length and play length.",
    "capij": "As `capi`, with judgement enabled on the class (`enable_judg` 1); same word.",
    "capi16": "As `capi`, with 10-bit lengths and a 16-bit channel.",
}

# What each operand means, by its name; a few names mean more in one
# instruction, keyed (mnemonic, name).
OPERAND_ROLE = {
    "target": "the register that receives the result",
    "src": "the source register",
    "src_a": "the first source register",
    "src_b": "the second source register",
    "value": "the immediate operand",
    "offset": "the data-cache address",
    "mask": "the events",
    "reg": "the register",
    "reg_a": "the first register compared",
    "reg_b": "the second register compared",
    "reg_c": "the register holding the branch address",
    "imm": "the value compared with",
    "addr": "the jump target",
    "addr_reg": "the register holding the jump address",
    "num": "the count to wait",
    "threshold": "the threshold register",
    "mode": "the mode",
    "chnl": "the channel",
    "dds_id": "the synthesiser selector, 32 bits",
    "freq": "the frequency word",
    "phase": "the phase word",
    "frame": "the frame number",
    "length": "the waveform's length",
    "amp": "the amplitude",
    "bias": "the bias",
    "last_page": "the last page",
    "times": "the repeat count",
    "delay": "the delay",
    "fifo": "the FIFO selection",
    "has_load": "the has-load flag",
    "trig_source": "the trigger source",
    "cap_len": "the capture length",
    "ply_len": "the play length",
    "rot_i": "the rotation's I component",
    "rot_q": "the rotation's Q component",
}
OPERAND_ROLE_IN = {
    ("mov", "target"): "the destination register",
    ("movi", "target"): "the register that receives the immediate",
    ("movi", "src"): "the immediate",
    ("dbg", "target"): "the register to debug",
    ("swi", "value"): "the value stored",
    ("sw", "target"): "the register stored",
    ("lw", "target"): "the register loaded",
    ("elw", "target"): "the register that receives the event register",
    ("eclr", "mask"): "the events to clear",
    ("nlw", "target"): "the register loaded",
    ("nsw", "src"): "the register stored",
    ("jal", "reg"): "the register holding the jump address",
    ("jr", "reg"): "the register holding the jump address",
    ("jeq", "reg"): "the register tested",
    ("jj", "reg"): "the register tested",
    ("jeqi", "value"): "the value compared with",
    ("csei", "value"): "the value compared with",
    ("jmov", "target"): "the register that receives the address",
    ("lop", "addr"): "the register holding the loop's start address",
    ("lopi", "value"): "the number of times round the loop",
    ("lopi", "addr"): "where the loop starts again",
    ("caps", "mode"): "the number of the capture setting",
    ("caps", "reg"): "the register that supplies the setting's value",
    ("pth", "chnl"): "the readout channel",
    ("pth", "threshold"): "the threshold, 64 bits in two halves",
    ("prot", "chnl"): "the readout channel",
    ("plyi", "addr"): "the waveform-memory address",
    ("plyiddr", "addr"): "the DDR start address",
    ("cap", "chnl"): "the capture channel",
    ("cap", "mode"): "the capture mode; its low 4 bits reach the word",
    ("capi", "mode"): "the capture mode; its low 4 bits reach the word",
}
# Derived instructions that mean what their family's first one means.
_ROLE_LIKE = {"lopd": "lop", "lopt": "lop", "lopq": "lop", "lopid": "lopi", "lopit": "lopi",
              "lopiq": "lopi", "plyic": "plyi", "lodiddr": "plyiddr", "capj": "cap", "capij": "capi",
              "capi16": "capi"}

# One line of each instruction, for the reference and for hover text. A jump
# target of `$0` names the program's first instruction, so each line
# assembles on its own.
EXAMPLES = {
    "nop": "nop", "stop": "stop", "mov": "mov %A1, %A2", "movi": "movi %A3, 100", "dbg": "dbg %A5",
    "frst": "frst", "drst": "drst",
    "add": "add %A0, %A1, %A2", "addi": "addi %A1, %A2, 10", "sub": "sub %A3, %A4, %A5",
    "subi": "subi %A1, %A1, 1", "mul": "mul %A1, %A2, %A3", "muli": "muli %A1, %A2, 3",
    "sll": "sll %A1, %A2, %A3", "slli": "slli %A0, %A1, 3", "srl": "srl %A1, %A2, %A3",
    "srli": "srli %A0, %A1, 3", "not": "not %A5, %WA", "and": "and %A1, %A2, %A3",
    "andi": "andi %A2, %A2, 255", "or": "or %A1, %A2, %A3", "ori": "ori %A2, %A2, 0x10",
    "xor": "xor %WA, %WP, %S0", "xori": "xori %A2, %A2, 0xFF", "eq": "eq %A1, %A2, %A3",
    "eqi": "eqi %A1, %A2, 7", "sltu": "sltu %A7, %A0, %A1", "sltiu": "sltiu %A1, %A2, 100",
    "swi": "swi 7, &16", "sw": "sw %A2, &16", "lw": "lw %A1, &16", "elw": "elw %A4",
    "eclr": "eclr !E0|!E3", "nlw": "nlw %A5", "nsw": "nsw %A6",
    "jal": "jal %A3", "jali": "jali $0", "jr": "jr %A3", "j": "j $0", "blt": "blt %A1, %A2, %A3",
    "blti": "blti %A1, 7, $0", "beq": "beq %A1, %A2, %A3", "beqi": "beqi %A1, 7, $0",
    "bnqi": "bnqi %A1, 7, $0", "jeq": "jeq %A2, %A4", "jeqi": "jeqi 10, $0", "jj": "jj %A2, %A4",
    "jji": "jji $0", "cse": "cse %A1", "csei": "csei 10, $0", "jsw": "jsw %A3", "jmov": "jmov %A6",
    "wtg": "wtg", "wit": "wit", "witi": "witi 1000", "wnt": "wnt", "lop": "lop %A1, %A2",
    "lopi": "lopi 100, $0", "lopd": "lopd %A1, %A2", "lopid": "lopid 100, $0",
    "lopt": "lopt %A1, %A2", "lopit": "lopit 100, $0", "lopq": "lopq %A1, %A2",
    "lopiq": "lopiq 100, $0", "wjr": "wjr",
    "caps": "caps 1, %PCD",
    "pth": "pth 2, -2", "prot": "prot 1, 1000, -1000",
    "fms": "fms 1", "fmsi": "fmsi 0x30002, 1000000, 0x4000", "fma": "fma 1",
    "fmai": "fmai 0x30002, 1000000, 0x4000",
    "ply": "ply", "plyi": "plyi 1, 0x1234, 100, 0x2000, 3, 1000000, 90",
    "plyic": "plyic 1, 0x1234, 100, 0x2000, 3, 1000000, 90",
    "plyiddr": "plyiddr 0x1000, 3, 0x0102, 10, 2, 1, 1, 2", "lodiddr": "lodiddr 0x1000, 3, 0x0102, 1",
    "cap": "cap 3, 2", "capi": "capi 5, 300, 200, 100, 1", "capi16": "capi16 0x1234, 2, 1, 1023, 5",
    "capj": "capj 3, 2", "capij": "capij 5, 300, 200, 100, 1",
}

# A stand-in operand text of each kind, for an instruction without an example.
_STAND_IN = {"register": "%A1", "event": "!E0", "immediate": "1", "cache_address": "&16",
             "jump_target": "$0"}

_cache = {}  # type: Dict[str, object]


def _role(mnemonic: str, operand: str) -> str:
    for key in (mnemonic, _ROLE_LIKE.get(mnemonic, mnemonic)):
        if (key, operand) in OPERAND_ROLE_IN:
            return OPERAND_ROLE_IN[key, operand]
    return OPERAND_ROLE.get(operand, "")


def _words(code: bytes) -> Tuple[int, ...]:
    return tuple(int.from_bytes(code[i:i + 8], "little") for i in range(0, len(code), 8))


def _example(line: str) -> Tuple[Tuple[int, ...], bool]:
    """The words of one line after the header, and whether the line is refused."""
    header = 8 * len(_asm.Abi.header_instructions)
    saved = dict(_asm.Abi.jump_symbol)
    try:
        return _words(_asm.Abi.compile(line)[header:]), False
    except RuntimeError:
        return (), True
    finally:
        _asm.Abi.jump_symbol.clear()
        _asm.Abi.jump_symbol.update(saved)


def _kind_in_family(rows: Tuple[Any, ...], family: str, operand: str) -> str:
    """The kind a family gives an operand name elsewhere: what a refused
    instruction's operand would be."""
    for _, row_family, operands in (row[:3] for row in rows):
        if row_family == family:
            for found in operands:
                if found[0] == operand and found[1]:
                    return _KINDS[found[1]]
    return ""


def _layout_text(fields: Tuple[WordField, ...], words: int) -> str:
    """A line a word: its fields from byte 0 up; trailing words of zeros together."""
    lines = []
    last = words
    while last > 1 and all(f.value == "0" for f in fields if f.word == last):
        last -= 1
    for word in range(1, last + 1 if fields else 1):
        lines.append("word %d: %s" % (word, " | ".join(
            "%s %s" % (f.bytes, f.value) for f in fields if f.word == word)))
    if fields and last < words:
        lines.append("word %d: zero" % words if last + 1 == words else "words %d-%d: zero" % (last + 1, words))
    return "\n".join(lines)


def _build() -> "OrderedDict[str, InstructionFacts]":
    rows = _asm._instruction_facts()
    table = OrderedDict()  # type: OrderedDict[str, InstructionFacts]
    for row in rows:
        name, family, operands = row[:3]
        if family == _MARKERS:
            continue
        cls = getattr(_asm, name)
        mnemonic = cls.mnemonic
        fields = tuple(WordField(word + 1, first, last, letter, value)
                       for word, first, last, letter, value in row[3])
        facts = []
        for operand in operands:
            kind = _KINDS[operand[1]] if operand[1] else _kind_in_family(rows, family, operand[0])
            facts.append(OperandFacts(
                name=operand[0], kind=kind,
                range=operand[3],
                role=_role(mnemonic, operand[0]),
                any_case=bool(operand[2])))
        usage = mnemonic + "".join((", " if i else " ") + o.name for i, o in enumerate(facts))
        example = EXAMPLES.get(mnemonic) or " ".join(
            [mnemonic] + [", ".join(_STAND_IN.get(o.kind, "1") for o in facts)]).strip()
        example_words, refused = _example(example)
        purpose = FAMILY_PURPOSE.get(family, "")
        if mnemonic in INSTRUCTION_PURPOSE:
            purpose = INSTRUCTION_PURPOSE[mnemonic] + " " + purpose
        table[mnemonic] = InstructionFacts(
            mnemonic=mnemonic, class_name=name, family=family, usage=usage, purpose=purpose,
            operands=tuple(facts), words=0 if refused else cls.abi_count,
            layout=_layout_text(fields, cls.abi_count), op_code=row[4],
            example=example, example_words=example_words, refused=refused, fields=fields)
    return table


def instructions() -> Dict[str, InstructionFacts]:
    """Every built-in instruction by mnemonic, in definition order."""
    if "instructions" not in _cache:
        _cache["instructions"] = _build()
    return _cache["instructions"]  # type: ignore[return-value]


def registers() -> Dict[str, int]:
    """Every register name the assembler accepts, as written, with its number, in number order.

    The instruction objects' own table, copied once; not to be changed.
    """
    if "registers" not in _cache:
        _cache["registers"] = dict(_asm.NopAbi().reg_symbol)
    return _cache["registers"]  # type: ignore[return-value]


def events() -> Dict[str, int]:
    """Every event name an event expression may join, as written, with its mask; not to be changed."""
    if "events" not in _cache:
        _cache["events"] = dict(_asm.NopAbi().event_symbol)
    return _cache["events"]  # type: ignore[return-value]


def register_names() -> Tuple[str, ...]:
    """Every register name the assembler accepts, as written, by number."""
    return tuple(registers())


def event_names() -> Tuple[str, ...]:
    """Every event name an event expression may join, as written."""
    return tuple(events())


def lower_case_register_mnemonics() -> FrozenSet[str]:
    """The mnemonics whose register operands may be written in any case."""
    return frozenset(m for m, facts in instructions().items()
                     if any(o.any_case and o.kind == "register" for o in facts.operands))
