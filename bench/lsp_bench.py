"""How soon the language server's diagnostics arrive after a keystroke, against
a run of `orrery-asm check` on the same file, measured in the same run.

    python bench/lsp_bench.py [LINES] [--changes N] [--checks N]

The program is the benchmarks' own (bench/program.py, mix broad), LINES
lines long (default 20,000). The server runs as an editor starts it,
`python -m orrery.compiler lsp`, and is driven by pygls' client over
standard input and output. Each change types or deletes one character in
the middle of the program, alternately making an operand faulty and
mending it; its time runs from sending the change to receiving the
diagnostics of its version. `orrery-asm check` is timed as a whole process,
start-up included, which is what an editor without a server would run.
Medians are reported, and the ratio of the two; the goal is at most 3.
"""

import argparse
import asyncio
import importlib.util
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

from lsprotocol import types
from pygls.lsp.client import LanguageClient

HERE = pathlib.Path(__file__).resolve().parent
GOAL = 3.0


def benchmark_program(lines):
    spec = importlib.util.spec_from_file_location("bench_program", str(HERE / "program.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.make_program(lines, mix="broad")


def time_checks(path, runs):
    times = []
    for _ in range(runs):
        started = time.perf_counter()
        subprocess.run([sys.executable, "-m", "orrery.compiler", "check", path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - started)
    return times


def typing_place(text):
    """(line, column) just after the "%A" of a register operand near the middle of the program."""
    lines = text.split("\n")
    for number in range(len(lines) // 2, len(lines)):
        found = lines[number].find(" %A")
        if found >= 0 and lines[number].lstrip().lower().startswith("addi"):
            return number, found + 3
    raise SystemExit("no addi line to type in")


async def time_changes(path, text, changes):
    client = LanguageClient("orrery-asm-bench", "1")
    arrived = {}
    waiting = {}

    @client.feature(types.TEXT_DOCUMENT_PUBLISH_DIAGNOSTICS)
    def published(params: types.PublishDiagnosticsParams):
        arrived[params.version] = (time.perf_counter(), params.diagnostics)
        if params.version in waiting:
            waiting.pop(params.version).set()

    async def diagnostics_of(version):
        if version not in arrived:
            waiting[version] = asyncio.Event()
            await asyncio.wait_for(waiting[version].wait(), 120)
        return arrived[version]

    await client.start_io(sys.executable, "-m", "orrery.compiler", "lsp")
    await client.initialize_async(types.InitializeParams(capabilities=types.ClientCapabilities(), process_id=os.getpid()))
    client.initialized(types.InitializedParams())
    uri = pathlib.Path(path).as_uri()
    client.text_document_did_open(types.DidOpenTextDocumentParams(text_document=types.TextDocumentItem(
        uri=uri, language_id="orrery-asm", version=1, text=text)))
    await diagnostics_of(1)
    line, column = typing_place(text)
    times = []
    for version in range(2, changes + 2):
        faulty = version % 2 == 0
        change = types.TextDocumentContentChangePartial(
            range=types.Range(start=types.Position(line=line, character=column),
                              end=types.Position(line=line, character=column + (0 if faulty else 1))),
            text="8" if faulty else "")
        started = time.perf_counter()
        client.text_document_did_change(types.DidChangeTextDocumentParams(
            text_document=types.VersionedTextDocumentIdentifier(uri=uri, version=version),
            content_changes=[change]))
        finished, found = await diagnostics_of(version)
        times.append(finished - started)
        errors = [d for d in found if d.severity == types.DiagnosticSeverity.Error]
        if bool(errors) != faulty:
            raise SystemExit("version %d: %d errors, expected %s" % (version, len(errors), faulty))
    await client.shutdown_async(None)
    client.exit(None)
    await client.stop()
    return times


def milliseconds(seconds):
    return "%.1f ms" % (seconds * 1000)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("lines", nargs="?", type=int, default=20000)
    parser.add_argument("--changes", type=int, default=20, help="changes sent to the server (default 20)")
    parser.add_argument("--checks", type=int, default=10, help="runs of orrery-asm check (default 10)")
    args = parser.parse_args(argv)
    text = benchmark_program(args.lines)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "program.seq")
        with open(path, "w", encoding="utf-8", newline="") as stream:
            stream.write(text)
        check = statistics.median(time_checks(path, args.checks))
        change = statistics.median(asyncio.run(time_changes(path, text, args.changes)))
    ratio = change / check
    print("# orrery-asm language server: diagnostics after a one-character change")
    print("program: %d lines, %d bytes (bench/program.py, mix broad)" % (args.lines, len(text.encode())))
    print("orrery-asm check, whole process, median of %d:  %s" % (args.checks, milliseconds(check)))
    print("server, change to its diagnostics, median of %d: %s" % (args.changes, milliseconds(change)))
    print("ratio server / check: %.2f (goal: at most %.0f)" % (ratio, GOAL))
    return 0 if ratio <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
