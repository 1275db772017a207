"""Long work under limits: running out of memory is a MemoryError, and an
interrupt stops compile and disassemble; either way the interpreter, the
label table and the next call are as they should be."""

import os
import subprocess
import sys
import textwrap

import pytest

# ASan reserves terabytes of shadow memory up front, so an address-space
# limit cannot apply to a sanitized process.
UNDER_ASAN = "asan" in os.environ.get("LD_PRELOAD", "")


def run_child(script):
    child = subprocess.run([sys.executable, "-c", textwrap.dedent(script)],
                           capture_output=True, text=True, timeout=600)
    assert child.returncode == 0, child.stderr
    return child.stdout.split()


@pytest.mark.skipif(UNDER_ASAN, reason="RLIMIT_AS cannot apply under ASan")
def test_running_out_of_memory_is_a_memory_error_and_the_interpreter_goes_on():
    # Margins from a megabyte to a few hundred: the failure lands in a
    # different phase of the work each time, in the core or in the host.
    outcomes = run_child("""
        import resource
        from orrery.compiler import disassemble
        from orrery.compiler.assembler import Abi

        def address_space():
            with open("/proc/self/status") as status:
                for line in status:
                    if line.startswith("VmSize:"):
                        return int(line.split()[1]) * 1024

        machine_code = bytes(64 << 20)
        program = "nop\\n" * 4_000_000 + "jali .x\\n.x"
        works = {"disassemble": lambda: disassemble(machine_code), "compile": lambda: Abi.compile(program)}
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        for margin in (1 << 20, 16 << 20, 64 << 20, 256 << 20):
            for name, work in works.items():
                resource.setrlimit(resource.RLIMIT_AS, (address_space() + margin, hard))
                try:
                    work()
                except MemoryError:
                    outcome = "MemoryError"
                else:
                    outcome = "finished"
                resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
                print(name, outcome)
                assert Abi.compile("nop\\n.y\\njali .y")[24:] == bytes(8) + bytes.fromhex("00 00 00 00 04 00 00 20")
                assert Abi.jump_symbol == {"$0": 0, "$1": 1, "$2": 2, "$3": 3, "$4": 4, ".y": 4}
                assert disassemble(Abi.compile("stop")).text.splitlines()[-1] == "stop"
    """)
    assert outcomes == ["disassemble", "MemoryError", "compile", "MemoryError"] * 4
