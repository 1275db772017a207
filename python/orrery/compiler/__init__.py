"""Compiler stage of the sequencer: the assembler extension lives here as ``assembler``."""

from orrery.compiler.disassembly import DisassembledLine, Disassembly, disassemble

# The package's one version number; pyproject.toml reads it from this line.
__version__ = "0.1.0"

__all__ = ["DisassembledLine", "Disassembly", "disassemble"]
