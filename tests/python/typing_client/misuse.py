"""Calls that the types must refuse (each line names its expected error code)."""

from orrery.compiler.assembler import Abi, AddAbi

code: str = Abi.compile("stop")     # assignment
Abi.parse(3)                        # arg-type
AddAbi("%A0", line_num="3")         # arg-type
AddAbi.mnemonic.decode()            # attr-defined
