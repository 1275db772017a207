"""What runs natively: every valid golden line of an unchanged built-in class
is read by the native reader, never handed to host objects, and a compile
runs on the calling thread alone."""

import re

import pytest

from golden import load_valid
from orrery.compiler import assembler
from orrery.compiler.assembler import Abi

# Lines the host finishes by design: values beyond what the core holds
# exactly (more than 64 bits of magnitude, or very long decimals).
_EXACT = re.compile(r"(?<![0-9A-Za-z_])[-+]?(0x[0-9a-fA-F_]{17,}|0b[01_]{65,}|0o[0-7_]{23,}|[0-9_]{20,})")


def _native_only(source):
    return source.isascii() and not _EXACT.search(source)


@pytest.mark.parametrize("case", [c for c in load_valid() if _native_only(c.source)],
                         ids=lambda c: "valid.txt:%d" % c.lineno)
def test_valid_line_is_read_natively(case):
    before = assembler._host_lines()
    assert Abi.compile(case.source)[24:] == case.code
    assert assembler._host_lines() == before, "the native reader handed this line to host objects"


def test_a_line_beyond_the_core_is_counted():
    """Else the test above could never fail."""
    before = assembler._host_lines()
    Abi.compile("movi %A1, 1\nnop # grüße")
    assert assembler._host_lines() > before


def _threads():
    with open("/proc/self/status") as status:
        return int(next(line for line in status if line.startswith("Threads:")).split()[1])


def test_compile_starts_no_thread():
    program = "\n".join(["addi %A1, %A2, 3", ".l", "jali .l"] * 20000)
    before = _threads()
    Abi.compile(program)
    assert _threads() == before
