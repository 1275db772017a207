"""Long programs are read by a few worker threads: the result is the same
after fork() (which finds no thread of ours to warn about), from several
Python threads, and with the threads turned off or set to any number."""

import importlib.util
import os
import pathlib
import subprocess
import sys
import threading
import time
import warnings

import pytest

from orrery.compiler.assembler import Abi

ROOT = pathlib.Path(__file__).resolve().parents[2]


def _sequencer_program(lines):
    spec = importlib.util.spec_from_file_location("bench_program", ROOT / "bench" / "program.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.make_program(lines)


PROGRAM = _sequencer_program(5000)


@pytest.fixture(scope="module")
def expected():
    return Abi.compile(PROGRAM), dict(Abi.jump_symbol)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork() here")
def test_a_forked_child_compiles_with_threads_of_its_own(expected):
    Abi.compile(PROGRAM)  # the parent's threads are running
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        pid = os.fork()
    if pid == 0:  # the child: no thread of the parent came along
        try:
            ok = Abi.compile(PROGRAM) == expected[0] and dict(Abi.jump_symbol) == expected[1]
        finally:
            os._exit(0 if ok else 1)
    deadline = time.monotonic() + 60
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            pytest.fail("the forked child hung")
        time.sleep(0.01)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    # The threads end before fork(): the interpreter (3.12 on) finds none to warn about.
    assert not [w for w in caught if "multi-threaded" in str(w.message)]


def test_compiles_from_several_python_threads_agree(expected):
    results = []

    def compile_some():
        for _ in range(5):
            results.append(Abi.compile(PROGRAM))

    workers = [threading.Thread(target=compile_some) for _ in range(4)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert len(results) == 20 and all(r == expected[0] for r in results)


@pytest.mark.parametrize("threads", ["1", "3", "not a number"])
def test_the_thread_count_setting_changes_no_byte(expected, threads):
    script = (
        "import sys\n"
        "from orrery.compiler.assembler import Abi\n"
        "text = sys.stdin.read()\n"
        "sys.stdout.buffer.write(Abi.compile(text))\n"
    )
    env = dict(os.environ, ORRERY_ASM_THREADS=threads)
    run = subprocess.run([sys.executable, "-c", script], input=PROGRAM.encode(), capture_output=True, env=env,
                         timeout=120)
    assert run.returncode == 0, run.stderr.decode()
    assert run.stdout == expected[0]
