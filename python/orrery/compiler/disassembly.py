"""Machine code back to program text that ``Abi.compile`` assembles again.

The work is done by the extension ``orrery.compiler._disassembler``, which
makes each line as it goes; this module gives the result a typed, immutable
shape.
"""

from dataclasses import dataclass
from typing import Tuple

from orrery.compiler import _disassembler

__all__ = ["DisassembledLine", "Disassembly", "disassemble"]


@dataclass(frozen=True)
class DisassembledLine:
    """One line of the program text and the input words it stands for.

    ``address`` is the word address in the input, counted from its first
    word; ``words`` are 64-bit little-endian values (empty for a label line
    and for the note on a trailing partial word).
    """

    address: int
    words: Tuple[int, ...]
    text: str


@dataclass(frozen=True)
class Disassembly:
    """Program text, one warning per thing it could not express, and its lines."""

    text: str
    warnings: Tuple[str, ...]
    lines: Tuple[DisassembledLine, ...]


def disassemble(machine_code: bytes) -> Disassembly:
    """Disassemble machine code; never raises for any byte string.

    Without warnings, ``Abi.compile(result.text)`` gives back ``machine_code``.
    """
    text, warnings, lines = _disassembler.disassemble(machine_code, DisassembledLine)
    return Disassembly(text=text, warnings=tuple(warnings), lines=tuple(lines))
