# Types of the disassembler extension; orrery.compiler.disassembly gives its
# result a named, immutable shape.
from typing import Callable, List, Tuple, TypeVar, Union

_Line = TypeVar("_Line")

# (text, warnings, lines); each line is line_type(address, words, text), the
# words as 64-bit little-endian values.
def disassemble(
    data: Union[bytes, bytearray, memoryview],
    line_type: Callable[[int, Tuple[int, ...], str], _Line],
    /,
) -> Tuple[str, List[str], List[_Line]]: ...
