"""A host program written against the typed API; mypy --strict must accept it."""

from typing import Dict, List, Optional

from orrery.compiler import __version__, disassemble
from orrery.compiler.assembler import (Abi, AddAbi, AsmSyntaxError, BaseAbi, NopAbi,
                                       SectionFlag)
from orrery.compiler.cli import main


class TwiceAbi(NopAbi):
    """A host-defined instruction: one register operand, stored twice."""

    mnemonic = "twice_client"

    def _init(self, reg: str, *args: str, **kwargs: object) -> None:
        self.reg = reg

    def _raw(self) -> List[int]:
        number = self.get_reg_id(self.reg)
        return [0, number, number, 0, 0x7E]


def assemble(program: str) -> Optional[bytes]:
    try:
        return Abi.compile(program)
    except AsmSyntaxError as error:
        print(error.args[0])
        return None


def word_counts(lines: List[str]) -> Dict[str, int]:
    counts: Dict[str, int] = {}
    for number, line in enumerate(lines):
        item: BaseAbi = Abi.parse(line, number)
        if isinstance(item, SectionFlag):
            counts[item.flag] = 0
        else:
            counts[line] = type(item).abi_count
    return counts


def fields(line: str) -> List[int]:
    add = AddAbi("%A0", "%A1", "%A2", line_num=3)
    target: str = add.target
    code: bytes = bytes(add)
    return list(add) + add.raw + [len(add), len(code), len(target), AddAbi.op_id]


def tables() -> Dict[str, int]:
    labels: Dict[str, int] = Abi.jump_symbol
    header: List[str] = NopAbi.header_instructions
    return dict(labels, header=len(header))


def check_standard_input() -> int:
    return main(["check", "-"])


def round_trip(program: str) -> str:
    result = disassemble(Abi.compile(program))
    lines: List[str] = [line.text for line in result.lines if line.words]
    return "\n".join([__version__, *result.warnings, *lines])


def first_fault(program: str) -> Optional[str]:
    from orrery.compiler import Assembly, Fault
    from orrery.compiler import assemble as assemble_located

    result: Assembly = assemble_located(program, all_faults=True)
    labels: Dict[str, int] = result.labels
    for fault in result.faults:
        located: Fault = fault
        width: int = located.end_column - located.column
        return "%d:%d+%d %s (%d labels)" % (located.line, located.column, width, located.reason, len(labels))
    return None
