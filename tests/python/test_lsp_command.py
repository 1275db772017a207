"""The language server's start: without its extra it names the extra and exits 2,
and with it standard output carries the protocol and nothing else."""

import json
import subprocess
import sys

import pytest

# `orrery-asm lsp`, in a process of its own.
COMMAND = "import sys; from orrery.compiler.cli import main; sys.exit(main(['lsp']))"
WITHOUT_PYGLS = "import sys; sys.modules['pygls'] = None; " + COMMAND
RUN = "import sys; from orrery.compiler.lsp import run_server; sys.exit(run_server())"
# Host code that prints while the server starts, both through sys.stdout and to descriptor 1.
NOISY = """
import os, sys
import orrery.compiler.lsp.server as server
serve = server.serve
def noisy(stdin, stdout):
    print("a print of host code")
    os.write(1, b"a write to descriptor 1\\n")
    return serve(stdin, stdout)
server.serve = noisy
""" + RUN


def run(code, stdin=b""):
    return subprocess.run([sys.executable, "-c", code], input=stdin, capture_output=True, timeout=60)


@pytest.mark.parametrize("code", [COMMAND, WITHOUT_PYGLS] if sys.version_info < (3, 9) else [WITHOUT_PYGLS])
def test_without_the_extra_it_names_the_extra_and_exits_2(code):
    result = run(code)
    assert result.returncode == 2
    assert result.stdout == b""
    (line,) = result.stderr.decode().splitlines()
    assert "pip install 'orrery-asm[lsp]'" in line and "3.9" in line


def framed(*messages):
    out = b""
    for message in messages:
        body = json.dumps(dict(message, jsonrpc="2.0")).encode()
        out += b"Content-Length: %d\r\n\r\n" % len(body) + body
    return out


def unframed(stream):
    """The messages of a protocol stream; fails on any byte that is not part of one."""
    messages = []
    while stream:
        head, separator, rest = stream.partition(b"\r\n\r\n")
        assert separator and head.startswith(b"Content-Length: "), stream[:80]
        length = int(head.split(b"\r\n")[0][len(b"Content-Length: "):])
        messages.append(json.loads(rest[:length]))
        stream = rest[length:]
    return messages


def test_standard_output_carries_only_the_protocol():
    pytest.importorskip("pygls")
    session = framed(
        {"id": 1, "method": "initialize", "params": {"processId": None, "rootUri": None, "capabilities": {}}},
        {"method": "initialized", "params": {}},
        {"method": "textDocument/didOpen", "params": {"textDocument": {
            "uri": "file:///x.seq", "languageId": "orrery-asm", "version": 1, "text": "foo\n"}}},
        {"id": 2, "method": "shutdown"},
        {"method": "exit"},
    )
    result = run(NOISY, session)
    messages = unframed(result.stdout)
    assert [m.get("id") for m in messages if "id" in m] == [1, 2]
    (published,) = [m for m in messages if m.get("method") == "textDocument/publishDiagnostics"]
    assert published["params"]["diagnostics"][0]["code"] == "E001"
    assert b"a print of host code" in result.stderr and b"a write to descriptor 1" in result.stderr
    assert result.returncode == 0
