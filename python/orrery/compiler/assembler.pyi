# Types of the assembler extension. Instruction objects keep their operands as
# the texts of the source line; the named operands below are those texts.
# Every instruction class is an instance of the metaclass Abi, so Abi's class
# methods and tables are reached through any of them as well.
import inspect as inspect
import struct as struct
from typing import Any, ClassVar, Dict, Iterator, List, Tuple, Type

class AsmSyntaxError(SyntaxError): ...

# The instruction table's rows, for orrery.compiler.facts.
def _instruction_facts() -> Tuple[Tuple[Any, ...], ...]: ...

# `inspect` is imported when first asked for; dir() lists it before that.
def __dir__() -> List[str]: ...

class Abi(type):
    abi_map: Dict[str, Type[BaseAbi]]
    comment_tag: str
    section_tag: str
    jump_symbol: Dict[str, int]
    header_instructions: List[str]
    @staticmethod
    def __new__(cls: Type[Abi], name: str, bases: Tuple[type, ...], namespace: Dict[str, Any]) -> Abi: ...
    @classmethod
    def add_header(cls, program: str) -> str: ...
    @classmethod
    def compile(cls, program: str) -> bytes: ...
    @classmethod
    def parse(cls, raw_line: str, line_num: int = 0) -> BaseAbi: ...

class BaseAbi(metaclass=Abi):
    mnemonic: ClassVar[str]
    abi_count: ClassVar[int]
    bytes_fmt: ClassVar[str]
    reg_symbol: Dict[str, int]
    event_symbol: Dict[str, int]
    abi_param: Tuple[str, ...]
    line_num: int
    def __init__(self, *args: str, line_num: int = ..., **kwargs: Any) -> None: ...
    # Hooks that instruction classes override: binding the operand texts, and
    # the field values of the machine words.
    def _init(self, *args: Any, **kwargs: Any) -> None: ...
    def _raw(self) -> List[int]: ...
    @property
    def raw(self) -> List[int]: ...
    def __bytes__(self) -> bytes: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[int]: ...
    def get_reg_id(self, reg_tag: str) -> int: ...
    def get_event_id(self, event_syx: str) -> int: ...
    def get_real_value(self, value_tag: str) -> int: ...
    def get_cache_addr(self, addr_tag: str) -> int: ...
    def get_abi_addr(self, addr_tag: str) -> int: ...

class CommentFlag(BaseAbi): ...

class SectionFlag(BaseAbi):
    flag: str
    idx: int

class NopAbi(BaseAbi): ...
class StopAbi(NopAbi): ...
class MovAbi(NopAbi):
    target: str
    src: str
class MoviAbi(NopAbi):
    target: str
    src: str
class DbgAbi(NopAbi):
    target: str
class SwiAbi(NopAbi):
    value: str
    offset: str
class SwAbi(NopAbi):
    target: str
    offset: str
class LwAbi(NopAbi):
    target: str
    offset: str
class AddAbi(NopAbi):
    op_id: ClassVar[int]
    op_code: ClassVar[int]
    target: str
    src_a: str
    src_b: str
class AddiAbi(NopAbi):
    op_id: ClassVar[int]
    op_code: ClassVar[int]
    target: str
    src: str
    value: str
class SubAbi(AddAbi): ...
class SubiAbi(AddiAbi): ...
class MulAbi(AddAbi): ...
class MuliAbi(AddiAbi): ...
class SllAbi(AddAbi): ...
class SlliAbi(AddiAbi): ...
class SrlAbi(AddAbi): ...
class SrliAbi(AddiAbi): ...
class NotAbi(NopAbi):
    target: str
    src: str
class AndAbi(AddAbi): ...
class AndiAbi(AddiAbi): ...
class OrAbi(AddAbi): ...
class OriAbi(AddiAbi): ...
class XorAbi(AddAbi): ...
class XoriAbi(AddiAbi): ...
class EqAbi(AddAbi): ...
class EqiAbi(AddiAbi): ...
class SltuAbi(AddAbi): ...
class SltiuAbi(AddiAbi): ...
class JalAbi(NopAbi):
    reg: str
class JaliAbi(NopAbi):
    addr: str
class JrAbi(JalAbi): ...
class JAbi(JaliAbi): ...
class BltAbi(NopAbi):
    op_id: ClassVar[int]
    reg_a: str
    reg_b: str
    reg_c: str
class BltiAbi(NopAbi):
    op_id: ClassVar[int]
    reg_a: str
    imm: str
    addr: str
class BeqAbi(BltAbi): ...
class BeqiAbi(BltiAbi): ...
class BnqiAbi(BltiAbi): ...
class JeqAbi(NopAbi):
    reg: str
    addr_reg: str
class JeqiAbi(NopAbi):
    value: str
    addr: str
class JjAbi(JeqAbi): ...
class JjiAbi(JaliAbi): ...
class CseAbi(NopAbi):
    reg: str
class CseiAbi(NopAbi):
    value: str
    addr: str
class JswAbi(NopAbi):
    reg: str
class WtgAbi(NopAbi): ...
class WitAbi(NopAbi): ...
class WitiAbi(NopAbi):
    num: str
class WntAbi(NopAbi): ...
class LopAbi(NopAbi):
    loop_reg: ClassVar[int]
    threshold: str
    addr: str
class LopiAbi(NopAbi):
    loop_reg: ClassVar[int]
    value: str
    addr: str
class LopdAbi(LopAbi): ...
class LopidAbi(LopiAbi): ...
class LoptAbi(LopAbi): ...
class LopitAbi(LopiAbi): ...
class LopqAbi(LopAbi): ...
class LopiqAbi(LopiAbi): ...
class JmovAbi(NopAbi):
    target: str
class ElwAbi(NopAbi):
    target: str
class EclrAbi(NopAbi):
    mask: str
class NlwAbi(NopAbi):
    target: str
class NswAbi(NopAbi):
    src: str
class WjrAbi(NopAbi): ...
class CapSetAbi(NopAbi):
    enable_judg: ClassVar[int]
    mode: str
    reg: str
class CapAbi(NopAbi):
    enable_judg: ClassVar[int]
    chnl: str
    mode: str
class CapiAbi(NopAbi):
    enable_judg: ClassVar[int]
    chnl: str
    delay: str
    cap_len: str
    ply_len: str
    mode: str
class Capi16Abi(NopAbi):
    enable_judg: ClassVar[int]
    chnl: str
    delay: str
    cap_len: str
    ply_len: str
    mode: str
class CapjAbi(CapAbi): ...
class CapijAbi(CapiAbi): ...
class PthAbi(NopAbi):
    chnl: str
    threshold: str
class ProtAbi(NopAbi):
    chnl: str
    rot_i: str
    rot_q: str
class FmsAbi(NopAbi):
    op_id: ClassVar[int]
    dds_id: str
class FmsiAbi(NopAbi):
    op_id: ClassVar[int]
    dds_id: str
    freq: str
    phase: str
class FmaAbi(FmsAbi): ...
class FmaiAbi(FmsiAbi): ...
class PlyAbi(NopAbi): ...
class PlyiAbi(NopAbi):
    op_id: ClassVar[int]
    frame: str
    addr: str
    length: str
    amp: str
    bias: str
    freq: str
    phase: str
class PlyicAbi(PlyiAbi): ...
class PlyiDDRAbi(NopAbi):
    op_id: ClassVar[int]
    addr: str
    last_page: str
    times: str
    delay: str
    mode: str
    fifo: str
    has_load: str
    trig_source: str
class LodiDDRAbi(PlyiDDRAbi):
    addr: str
    last_page: str
    times: str
    fifo: str
class FrstAbi(NopAbi): ...
class DrstAbi(NopAbi): ...
