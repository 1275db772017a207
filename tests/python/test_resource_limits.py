"""Long work under limits: running out of memory is a MemoryError, and an
interrupt stops compile and disassemble; either way the interpreter, the
label table and the next call are as they should be."""

import gc
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from orrery.compiler import assembler, disassemble
from orrery.compiler.assembler import Abi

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

        machine_code = bytearray(64 << 20)  # resizable only while no buffer of it is held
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
                machine_code.append(0)
                del machine_code[-1]
                assert Abi.compile("nop\\n.y\\njali .y")[24:] == bytes(8) + bytes.fromhex("00 00 00 00 04 00 00 20")
                assert Abi.jump_symbol == {"$0": 0, "$1": 1, "$2": 2, "$3": 3, "$4": 4, ".y": 4}
                assert disassemble(Abi.compile("stop")).text.splitlines()[-1] == "stop"
    """)
    assert outcomes == ["disassemble", "MemoryError", "compile", "MemoryError"] * 4


# --- interrupts -------------------------------------------------------------------------------

class Interrupted(Exception):
    pass


# How soon after the signal the handler must run: a few polls' work; a
# call that never polled would run it only at its end, seconds later.
LATENCY = 1.0 if UNDER_ASAN else 0.3
DELAY = 0.02
JUMPS = ".x\n" + "jali .x\n" * 2_000_000


def compile_on_the_object_path():
    assembler._set_test_switches(True)
    try:
        Abi.compile(JUMPS[:len(".x\n") + len("jali .x\n") * 400_000])
    finally:
        assembler._set_test_switches(False)


def label_writes(count):
    """The first `count` entries of JUMPS's label table, in order of writing."""
    writes = [("$0", 0), ("$1", 1), ("$2", 2), ("$3", 3), (".x", 3)]
    writes += [("$%d" % n, n) for n in range(4, count)]
    return writes[:count]


@pytest.fixture(scope="module")
def jump_code():
    return Abi.compile(JUMPS[:len(".x\n") + len("jali .x\n") * 1_000_000])


@pytest.mark.parametrize("work", ["compile", "object path", "own labels", "disassemble"])
def test_an_interrupt_stops_long_work_soon_and_leaves_the_state_clean(work, jump_code):
    run = {"compile": lambda: Abi.compile(JUMPS), "object path": compile_on_the_object_path,
           "own labels": lambda: assembler._compile_own_labels(JUMPS),
           "disassemble": lambda: disassemble(jump_code)}[work]
    Abi.compile(".before\nstop")
    before = list(Abi.jump_symbol.items())
    ran = []

    def handler(signum, frame):
        ran.append(time.perf_counter())
        raise Interrupted

    # A finalizer that a collection runs mid-call could run the handler
    # itself, and the interpreter ignores what a finalizer raises.
    gc.collect()
    gc.disable()
    previous = signal.signal(signal.SIGALRM, handler)
    try:
        start = time.perf_counter()
        signal.setitimer(signal.ITIMER_REAL, DELAY)
        with pytest.raises(Interrupted):
            run()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
        gc.enable()
    assert ran[0] - (start + DELAY) < LATENCY

    table = list(Abi.jump_symbol.items())
    if work in ("own labels", "disassemble"):
        assert table == before
    else:
        assert table == label_writes(len(table))
    assert Abi.compile(".y\nnop\njali .y")[24:] == bytes(8) + bytes.fromhex("00 00 00 00 03 00 00 20")
    assert Abi.jump_symbol == {"$0": 0, "$1": 1, "$2": 2, "$3": 3, ".y": 3, "$4": 4}
    assert disassemble(Abi.compile("stop")).text.splitlines()[-1] == "stop"


def test_a_handler_that_changes_a_class_mid_compile_leaves_the_bytes_right():
    # The handler runs at the first poll of the encoding, once the timer
    # fired; from there on the native lines read Abi.jump_symbol, which must
    # hold this program's labels, not the earlier program's ".end".
    outcomes = run_child("""
        import signal
        from orrery.compiler import assembler
        from orrery.compiler.assembler import Abi, AddiAbi

        program = ".end\\n" + "j .end\\n" * 140_000 + "nop\\n"
        assembler._set_test_switches(True)
        expected = Abi.compile(program)
        assembler._set_test_switches(False)
        Abi.compile("nop\\nnop\\nnop\\n.end\\nnop\\n")  # .end at 6
        ran = []

        def handler(signum, frame):
            ran.append(1)
            AddiAbi.marker = 1  # a built-in class changed: host code from here on

        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.0005)
        found = Abi.compile(program)
        signal.setitimer(signal.ITIMER_REAL, 0)
        print(bool(ran), found == expected)
    """)
    assert outcomes == ["True", "True"]
