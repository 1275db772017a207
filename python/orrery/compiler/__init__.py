"""Compiler stage of the sequencer's tool chain.

``orrery.compiler.assembler`` is the assembler: ``Abi.compile(program)`` turns
program text into machine code, and its classes are the instructions.
``assemble(program)`` assembles the same way but reports faults as values,
each placed at its line and columns in the caller's text.
``disassemble(machine_code)`` turns machine code back into program text, and
``python -m orrery.compiler`` is the ``orrery-asm`` command line. The language
is described in docs/language.md.
"""

from orrery.compiler.disassembly import DisassembledLine, Disassembly, disassemble
# Second, so that importing the package loads the disassembler before the assembler.
from orrery.compiler.assembly import Assembly, Fault, assemble

# The package's one version number; pyproject.toml reads it from this line.
__version__ = "0.1.0"

__all__ = ["Assembly", "DisassembledLine", "Disassembly", "Fault", "assemble", "disassemble"]
