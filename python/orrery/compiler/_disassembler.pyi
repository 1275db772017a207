# Types of the disassembler extension; orrery.compiler.disassembly gives its
# result a named, immutable shape.
from typing import List, Tuple, Union

# (text, warnings, lines); each line is (address, words, text), the words
# as 64-bit little-endian values.
def disassemble(
    data: Union[bytes, bytearray, memoryview], /
) -> Tuple[str, List[str], List[Tuple[int, Tuple[int, ...], str]]]: ...
