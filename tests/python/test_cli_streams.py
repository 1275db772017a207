"""orrery-asm on odd standard streams: everything written, or one line and a documented status."""

import fcntl
import os
import signal
import subprocess
import threading
import time

import pytest

from cli_run import ENTRY, PROGRAM, big_program, workdir, write  # noqa: F401
from orrery.compiler.assembler import Abi

BIG = big_program(100_000)


@pytest.fixture
def big(workdir):
    write("big.seq", BIG)
    return Abi.compile(BIG)


def slowly_read(argv, stdin=None):
    """Run with a non-blocking pipe as unbuffered standard output, read slowly.

    The pipe fills up at once, so every large write is a short one or EAGAIN.
    """
    read_end, write_end = os.pipe()
    flags = fcntl.fcntl(write_end, fcntl.F_GETFL)
    fcntl.fcntl(write_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    child = subprocess.Popen([ENTRY, *argv], stdin=stdin, stdout=write_end, stderr=subprocess.PIPE,
                             env=dict(os.environ, PYTHONUNBUFFERED="1"))
    os.close(write_end)
    errors = []
    reader = threading.Thread(target=lambda: errors.append(child.stderr.read()))
    reader.start()
    time.sleep(0.2)
    chunks = []
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        while True:
            chunk = pipe.read(1 << 16)
            if not chunk:
                break
            chunks.append(chunk)
    reader.join()
    return child.wait(timeout=120), b"".join(chunks), errors[0]


def hex_lines(code):
    return "".join("%016x\n" % int.from_bytes(code[i:i + 8], "little")
                   for i in range(0, len(code), 8)).encode()


@pytest.mark.parametrize("argv, expected", [
    (["-o", "-", "big.seq"], lambda code: code),
    (["--format", "hex", "big.seq"], hex_lines),
])
def test_a_non_blocking_pipe_gets_every_byte(big, argv, expected):
    assert slowly_read(argv) == (0, expected(big), b"")


def test_disassembly_to_a_non_blocking_pipe(big, workdir):
    (workdir / "big.bin").write_bytes(big)
    status, text, err = slowly_read(["disasm", "big.bin"])
    assert (status, err) == (0, b"")
    assert Abi.compile(text.decode()) == big


def run_shell(command, **kwargs):
    return subprocess.run(["bash", "-c", command], capture_output=True, timeout=120,
                          env=dict(os.environ, A=ENTRY), **kwargs)


@pytest.mark.parametrize("command, error", [
    ('"$A" -o - - <&-', "<stdin>: error: cannot read: Bad file descriptor\n"),
    ('"$A" -o - count.seq >&-',
     "orrery-asm: error: cannot write standard output: Bad file descriptor\n"),
    ('"$A" check count.seq >&-',
     "orrery-asm: error: cannot write standard output: Bad file descriptor\n"),
    ('"$A" -o - count.seq >/dev/full',
     "orrery-asm: error: cannot write standard output: No space left on device\n"),
    ('"$A" check count.seq >/dev/full',
     "orrery-asm: error: cannot write standard output: No space left on device\n"),
    ('"$A" --help >/dev/full',
     "orrery-asm: error: cannot write standard output: No space left on device\n"),
    ('"$A" disasm count.bin -o /dev/full',
     "orrery-asm: /dev/full: error: cannot write: No space left on device\n"),
], ids=["closed stdin", "closed stdout", "check, closed stdout", "full device",
        "check, full device", "help, full device", "disasm -o full device"])
def test_a_stream_that_fails_is_one_line_and_exit_1(workdir, command, error):
    write("count.seq", PROGRAM)
    (workdir / "count.bin").write_bytes(Abi.compile(PROGRAM))
    done = run_shell(command, cwd=str(workdir))
    assert (done.returncode, done.stderr.decode()) == (1, error)


def test_without_standard_error_the_status_still_tells(workdir):
    write("bad.seq", "foo\n")
    assert run_shell('"$A" bad.seq 2>&-', cwd=str(workdir)).returncode == 1


@pytest.mark.parametrize("argv", [
    ["disasm", "big.bin"],
    ["--format", "hex", "big.seq"],
    ["--format", "listing", "big.seq"],
    ["check", "faults.seq"],
])
def test_a_broken_pipe_ends_the_run_as_the_shell_tools_do(big, workdir, argv):
    (workdir / "big.bin").write_bytes(big)
    write("faults.seq", "mov %A9, %A1\n" * 2_000)
    done = run_shell('"$A" %s | head -c1 >/dev/null; echo "${PIPESTATUS[0]}"' % " ".join(argv),
                     cwd=str(workdir))
    assert (done.stdout, done.stderr) == (b"%d\n" % (128 + signal.SIGPIPE), b"")


def test_ctrl_c_ends_the_process_by_sigint_without_a_traceback(workdir):
    # Waiting for standard input that never ends; the interrupt comes once it waits.
    # A suite started in the background inherits SIGINT ignored, and so would
    # the child: it gets the default disposition that a terminal gives it.
    child = subprocess.Popen([ENTRY, "-o", "out.bin", "-"], stdin=subprocess.PIPE,
                             stderr=subprocess.PIPE,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    time.sleep(1.0)
    child.send_signal(signal.SIGINT)
    _, err = child.communicate(timeout=60)
    assert (child.returncode, err) == (-signal.SIGINT, b"")
    assert not (workdir / "out.bin").exists()


def test_a_non_blocking_pipe_is_read_to_its_end(workdir):
    read_end, write_end = os.pipe()
    flags = fcntl.fcntl(read_end, fcntl.F_GETFL)
    fcntl.fcntl(read_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    child = subprocess.Popen([ENTRY, "-o", "out.bin", "-"], stdin=read_end, stderr=subprocess.PIPE)
    os.close(read_end)
    with os.fdopen(write_end, "wb", buffering=0) as pipe:
        for _ in range(3):   # the reader meets an empty pipe between the parts
            pipe.write(b"nop\n" * 1000)
            time.sleep(0.2)
        pipe.write(b"stop\n")
    assert child.wait(timeout=60) == 0 and child.stderr.read() == b""
    assert (workdir / "out.bin").read_bytes() == Abi.compile("nop\n" * 3000 + "stop\n")


UGLY = b"NOP\nmov %A1,%A2\n"

FMT_FAILURES = [
    # (command, exit status, standard error)
    ('"$A" fmt - < big.seq | true; exit "${PIPESTATUS[0]}"', 128 + signal.SIGPIPE, ""),
    ('"$A" fmt - <&-', 2, "orrery-asm fmt: <stdin>: cannot read: Bad file descriptor\n"),
    ('"$A" fmt - >&- < ugly.seq', 1, "orrery-asm: error: cannot write standard output: Bad file descriptor\n"),
    ("\"$A\" fmt --check $'ugly\\e[31m.seq'", 1,
     "orrery-asm fmt: ugly\\x1b[31m.seq: would be reformatted\n"),
    ('"$A" fmt ugly.seq read-only.seq', 1, "orrery-asm fmt: read-only.seq: cannot write: Permission denied\n"),
]


@pytest.mark.parametrize("command, status, error", FMT_FAILURES,
                         ids=["broken pipe", "closed stdin", "closed stdout", "escaped name", "read-only file"])
def test_fmt_fails_as_the_rest_of_the_command_line(workdir, command, status, error):
    write("big.seq", BIG)
    for name in ["ugly.seq", "ugly\x1b[31m.seq", "read-only.seq"]:
        (workdir / name).write_bytes(UGLY)
    (workdir / "read-only.seq").chmod(0o444)  # refused by root too
    done = run_shell(command, cwd=str(workdir))
    assert (done.returncode, done.stderr.decode()) == (status, error)
    assert (workdir / "read-only.seq").read_bytes() == UGLY
    assert os.stat(workdir / "read-only.seq").st_mode & 0o777 == 0o444
