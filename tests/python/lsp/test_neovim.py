"""A real editor: Neovim, headless, shows the server's diagnostics where assemble() puts the faults."""

import json
import os
import pathlib
import shutil
import subprocess

import pytest

from orrery.compiler import assemble

from session import SERVER


SCRIPT = pathlib.Path(__file__).with_name("neovim_diagnostics.lua")
# A character of two UTF-8 bytes and one of four before the faults: Neovim
# counts bytes, the server sends UTF-16 units, so both conversions are seen.
PROGRAM = "# é\nnop\naddi %A1, %Ä9, 1 \nstop 😀\nfoo %A1\n"

pytestmark = pytest.mark.skipif(shutil.which("nvim") is None,
                                reason="Neovim is not installed (Debian's package neovim brings it)")


def byte_column(line, column):
    return len(line[:column - 1].encode("utf-8"))


def test_neovim_shows_the_servers_diagnostics(tmp_path):
    program = tmp_path / "faulty.seq"
    program.write_text(PROGRAM, encoding="utf-8")
    out = tmp_path / "diagnostics.txt"
    env = dict(os.environ, ORRERY_PROGRAM=str(program), ORRERY_OUT=str(out), ORRERY_SERVER=json.dumps(SERVER),
               HOME=str(tmp_path), XDG_CONFIG_HOME=str(tmp_path), XDG_DATA_HOME=str(tmp_path),
               XDG_STATE_HOME=str(tmp_path))
    subprocess.run(["nvim", "--headless", "--clean", "-n", "-i", "NONE", "-c", "luafile " + str(SCRIPT)],
                   env=env, cwd=str(tmp_path), timeout=120, check=True, stdin=subprocess.DEVNULL,
                   capture_output=True)
    shown = [row.split("\t") for row in out.read_text(encoding="utf-8").splitlines()]
    lines = PROGRAM.split("\n")
    expected = [[str(f.line - 1), str(byte_column(lines[f.line - 1], f.column)), str(f.line - 1),
                 str(byte_column(lines[f.line - 1], f.end_column))]
                for f in assemble(PROGRAM, all_faults=True).faults]
    errors = [row for row in shown if row[4] == "1"]
    assert [row[:4] for row in errors] == expected
    assert [row[5] for row in errors] == ["E003", "E001"]
