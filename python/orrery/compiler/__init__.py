"""Compiler stage of the sequencer: the assembler extension lives here as ``assembler``."""

from orrery.compiler.disassembly import disassemble  # noqa: F401  (public API)
