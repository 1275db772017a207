"""What an operand text is, read the way the assembler reads it, for hover, completion and colour.

The assembler itself decides whether a line assembles; this module only
tells people and editors what a token looks like: a register, an event
expression, a number, a data-cache address or a jump target, and which
operand of its instruction it stands for.
"""

import re
from typing import Optional, Tuple

from orrery.compiler import facts
from orrery.compiler.assembler import AsmSyntaxError, NopAbi
from orrery.compiler.source import SourceLine

__all__ = ["number_value", "operand_facts", "shape"]

# A range as the facts word it: "0..255", or "0..65535 alone; ..." with a further condition.
_RANGE = re.compile(r"\s*(-?\d+)\s*\.\.\s*(-?\d+)\b")
_MASKED = re.compile(r"masked to (\d+) bits?")


# An instruction whose resolvers read numbers as the assembler does; made when first needed.
_reader: Optional[NopAbi] = None


def number_value(text: str) -> Optional[int]:
    """The value of a number as the assembler's own reader takes it, or None when it is none."""
    global _reader
    if _reader is None:
        _reader = NopAbi()
    try:
        return _reader.get_real_value(text)
    except AsmSyntaxError:
        return None


def shape(text: str) -> Optional[str]:
    """What an operand text looks like: the kind of operand it would be read as, or None."""
    if text.startswith("%"):
        return "register"
    if text.startswith("!"):
        return "event"
    if text.startswith("&"):
        return "cache_address"
    if text.startswith((".", "$")):
        return "jump_target"
    if number_value(text) is not None:
        return "immediate"
    return None


def operand_facts(line: SourceLine, index: int) -> Optional[facts.OperandFacts]:
    """The operand that token `index` of an instruction line stands for (1 the first operand)."""
    if line.kind != "instruction" or index < 1:
        return None
    found = facts.instructions().get(line.tokens[0].text.lower())
    if found is None or index > len(found.operands):
        return None
    return found.operands[index - 1]


def fits(value: int, operand: facts.OperandFacts) -> Tuple[Optional[bool], str]:
    """Whether `value` fits the operand's field, and in what words; None when the range says no number."""
    bounds = _RANGE.match(operand.range)
    if bounds is not None:
        low, high = int(bounds.group(1)), int(bounds.group(2))
        if low <= value <= high:
            return True, "fits `%s` (%s)" % (operand.name, operand.range)
        return False, "does not fit `%s` (%s)" % (operand.name, operand.range)
    masked = _MASKED.search(operand.range)
    if masked is not None:
        bits = int(masked.group(1))
        kept = value & ((1 << bits) - 1)
        if kept == value:
            return True, "fits `%s` (%s)" % (operand.name, operand.range)
        return False, "`%s` keeps its low %d bits: %d (0x%X)" % (operand.name, bits, kept, kept)
    return None, ""
