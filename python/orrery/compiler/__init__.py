"""Compiler stage of the sequencer's tool chain.

``orrery.compiler.assembler`` is the assembler: ``Abi.compile(program)`` turns
program text into machine code, and its classes are the instructions.
``assemble(program)`` assembles the same way but reports faults as values,
each placed at its line and columns in the caller's text.
``disassemble(machine_code)`` turns machine code back into program text, and
``python -m orrery.compiler`` is the ``orrery-asm`` command line. The language
is described in docs/language.md.
"""

# The package's one version number; pyproject.toml reads it from this line.
__version__ = "0.1.0"

__all__ = ["Assembly", "DisassembledLine", "Disassembly", "Fault", "assemble", "disassemble"]

# The names below are loaded when first asked for: a process that only
# imports orrery.compiler.assembler does not pay for dataclasses and typing.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from orrery.compiler.assembly import Assembly as Assembly, Fault as Fault, assemble as assemble
    from orrery.compiler.disassembly import (
        DisassembledLine as DisassembledLine, Disassembly as Disassembly, disassemble as disassemble)
else:
    _SUBMODULE = {"Assembly": "assembly", "Fault": "assembly", "assemble": "assembly",
                  "DisassembledLine": "disassembly", "Disassembly": "disassembly", "disassemble": "disassembly"}

    def __getattr__(name):
        if name not in _SUBMODULE:
            raise AttributeError("module %r has no attribute %r" % (__name__, name))
        from importlib import import_module
        value = getattr(import_module("orrery.compiler." + _SUBMODULE[name]), name)
        globals()[name] = value
        return value

    def __dir__():
        return sorted(set(globals()) | set(__all__))
