"""Compiler stage of the sequencer: the assembler extension lives here as ``assembler``."""
