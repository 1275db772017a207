"""Running the command line in tests: in-process with captured streams, or as a process."""

import io
import os
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

from orrery.compiler import cli

PROGRAM = "# count up\n.loop\naddi %A1, %A1, 1\njr %A1\nstop\n"
ENTRY = os.path.join(sysconfig.get_path("scripts"), "orrery-asm")


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def run(capsysbinary):
    """Run the command line in-process: (exit status, stdout text, stderr text)."""
    def invoke(*argv, stdin=None):
        if stdin is not None:
            sys.stdin = io.TextIOWrapper(io.BytesIO(stdin))
        try:
            status = cli.main(list(argv))
        finally:
            sys.stdin = sys.__stdin__
        out, err = capsysbinary.readouterr()
        return status, out.decode("utf-8", "surrogateescape"), err.decode("utf-8", "surrogateescape")
    return invoke


def process(*argv, **kwargs):
    """The installed command as a process; kwargs go to subprocess.run."""
    kwargs.setdefault("capture_output", "stdout" not in kwargs)
    return subprocess.run([ENTRY, *argv], timeout=120, **kwargs)


def write(path, text):
    Path(path).write_bytes(text.encode())
    return str(path)


def words_of(code):
    return [int.from_bytes(code[i:i + 8], "little") for i in range(0, len(code), 8)]


def big_program(lines):
    """A program of about `lines` lines, every one of them an instruction."""
    return "".join("movi %%A1, %d\naddi %%A1, %%A1, 1\n" % i for i in range(lines // 2))
