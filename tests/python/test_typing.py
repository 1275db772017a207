"""The typed surface: stubs installed with the package, checked against the module."""

import re
import runpy
import subprocess
import sys
from pathlib import Path

import pytest

import orrery.compiler
import orrery.compiler.assembler as assembler

pytest.importorskip("mypy")

CLIENTS = Path(__file__).parent / "typing_client"

try:
    import pygls  # noqa: F401
except ImportError:
    # The language server's modules need pygls, which needs Python 3.9: where
    # it is missing they are left out (the newest CPython's run checks them).
    WITHOUT_SERVER = True
else:
    WITHOUT_SERVER = False
SERVER_MODULES = "orrery.compiler.lsp.*"


def server_left_out(cwd):
    """mypy and stubtest arguments that leave out the server's modules where pygls is missing."""
    if not WITHOUT_SERVER:
        return []
    config = cwd / "without-server.ini"
    config.write_text("[mypy]\n[mypy-%s]\nignore_errors = True\n" % SERVER_MODULES)
    return ["--config-file", str(config)]


def mypy(*args, cwd):
    # Run away from the source tree, so that only the installed package is seen.
    return subprocess.run([sys.executable, "-m", "mypy", "--cache-dir", str(cwd / ".mypy"), *args],
                          cwd=str(cwd), capture_output=True, text=True)


def test_stub_lists_every_instruction_class_of_the_table():
    generator = runpy.run_path(str(Path(__file__).resolve().parents[2] / "tools" / "assembler_stub.py"))
    if generator["TARGET"].read_text(encoding="utf-8") != generator["stub"]():
        pytest.fail("assembler.pyi is stale; regenerate it with: python tools/assembler_stub.py")


def test_stubs_are_installed_beside_the_modules():
    # The package's own directory: in a wheel the extensions' too; in an
    # editable install the source tree, the extensions staying in the build.
    package = Path(orrery.compiler.__file__).parent
    assert (package / "assembler.pyi").is_file()
    assert (package / "_disassembler.pyi").is_file()
    assert (package.parent / "py.typed").is_file()  # where mypy looks: the top package


def test_stubs_match_the_modules(tmp_path):
    # The whole package: both extensions' stubs and the inline-typed modules.
    left_out = []
    if WITHOUT_SERVER:
        allowlist = tmp_path / "without-server.txt"
        allowlist.write_text(SERVER_MODULES.replace(".", "\\.").replace("\\.*", "(\\..*)?") + "\n")
        left_out = ["--allowlist", str(allowlist),
                    "--mypy-config-file", server_left_out(tmp_path)[1]]
    result = subprocess.run([sys.executable, "-m", "mypy.stubtest", "orrery",
                             "--allowlist", str(CLIENTS / "stubtest_allowlist.txt"),
                             "--ignore-unused-allowlist", *left_out],
                            cwd=str(tmp_path), capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.parametrize("target", [
    [str(CLIENTS / "client.py")],
    ["-p", "orrery"],   # the package's own annotations, as installed
])
def test_strict_checking_passes(tmp_path, target):
    result = mypy("--strict", *server_left_out(tmp_path), *target, cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


def test_misuse_is_refused(tmp_path):
    """Each line of misuse.py names the error code it must get, and no other."""
    source = CLIENTS / "misuse.py"
    expected = {}
    for number, line in enumerate(source.read_text().splitlines(), 1):
        if "  # " in line and not line.startswith('"'):
            expected[number] = line.rsplit("# ", 1)[1].split(":")[0].strip()
    result = mypy("--strict", "--show-error-codes", str(source), cwd=tmp_path)
    reported = {int(m.group(1)): m.group(2) for m in
                re.finditer(r"misuse\.py:(\d+): error: .*\[([a-z-]+)\]$", result.stdout, re.M)}
    assert expected and reported == expected, result.stdout
