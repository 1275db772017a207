"""What runs natively: every valid golden line of an unchanged built-in class
is read by the native reader, never handed to host objects, and a compile
runs on the calling thread alone.

Host code that changes a built-in class, even if it changes it back, sends
that class's lines to host objects from then on, so the check runs in a
fresh interpreter, where no other test has touched a class."""

import json
import pathlib
import re
import subprocess
import sys

from golden import load_valid

# Lines the host finishes by design: values beyond what the core holds
# exactly (more than 64 bits of magnitude, or very long decimals).
_EXACT = re.compile(r"(?<![0-9A-Za-z_])[-+]?(0x[0-9a-fA-F_]{17,}|0b[01_]{65,}|0o[0-7_]{23,}|[0-9_]{20,})")

_CHILD = r"""
import json, sys
from orrery.compiler import assembler
from orrery.compiler.assembler import Abi
cases = json.loads(sys.stdin.read())
declined, wrong = [], []
for source, code in cases:
    before = assembler._host_lines()
    if Abi.compile(source)[24:].hex() != code:
        wrong.append(source)
    if assembler._host_lines() != before:
        declined.append(source)
before = assembler._host_lines()
Abi.compile("movi %A1, 1\nnop # gr\u00fc\u00dfe")
print(json.dumps({"declined": declined, "wrong": wrong, "counted": assembler._host_lines() > before}))
"""


def test_every_valid_line_is_read_natively():
    cases = [(c.source, c.code.hex()) for c in load_valid()
             if c.source.isascii() and not _EXACT.search(c.source)]
    assert len(cases) > 150
    child = subprocess.run([sys.executable, "-c", _CHILD], input=json.dumps(cases), capture_output=True,
                           text=True, cwd=str(pathlib.Path(__file__).parent), check=True)
    result = json.loads(child.stdout)
    assert result["wrong"] == []
    assert result["declined"] == [], "the native reader handed these lines to host objects"
    # A line beyond ASCII goes to the host and is counted: else this test could never fail.
    assert result["counted"]


def _threads():
    with open("/proc/self/status") as status:
        return int(next(line for line in status if line.startswith("Threads:")).split()[1])


def test_compile_starts_no_thread():
    from orrery.compiler.assembler import Abi

    program = "\n".join(["addi %A1, %A2, 3", ".l", "jali .l"] * 20000)
    before = _threads()
    Abi.compile(program)
    assert _threads() == before
