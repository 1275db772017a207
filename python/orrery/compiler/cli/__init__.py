"""Command line of the assembler, ``orrery-asm``; ``main`` is its entry point.

    orrery-asm PROGRAM... [-o OUT] [--format bin|hex|listing]
    orrery-asm check PROGRAM...
    orrery-asm disasm FILE.bin [-o OUT] [--format text|listing]
    orrery-asm fmt [--check] [--diff] FILE...
    orrery-asm lsp

Every run ends with a documented exit status and at most one line about a
failure of its own; see ``arguments.EPILOG``. Each module imports only what
its command needs, so that a run pays for nothing else.
"""

from __future__ import annotations

import sys

from . import streams
from .arguments import PROG

TYPE_CHECKING = False
if TYPE_CHECKING:
    import argparse
    from typing import Any, Optional, Sequence

INTERRUPTED_STATUS = 130  # 128 + SIGINT, as the shell reports a process Ctrl-C ended


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Run the command line on argv (default: sys.argv[1:]); return the exit status."""
    from .arguments import UsageError, parse
    from .outputs import OutputClash

    try:
        args = parse(sys.argv[1:] if argv is None else argv)
        return _run(args)
    except streams.BrokenPipe:
        return streams.BROKEN_PIPE_STATUS
    except streams.StreamError as error:
        return _fail(str(error), 1)
    except UsageError as error:
        return _fail(str(error), 2)
    except OutputClash as clash:
        output = "standard output" if clash.given == "-" else _shown(clash.given)
        return _fail("output %s would overwrite the program %s; nothing written"
                     % (output, _shown(clash.program)), 2)
    except KeyboardInterrupt:
        return INTERRUPTED_STATUS
    except MemoryError:
        return _fail("out of memory", 1)


def _run(args: argparse.Namespace) -> int:
    command = args.command
    if command == "fmt":
        status: int = _tool("formatter").run_fmt(args.programs, check=bool(args.check),
                                                 diff=bool(args.diff))
        return status
    if command == "lsp":
        served: int = _tool("lsp").run_server()
        return served
    from .report import Reporter

    sink = streams.stdout if command == "check" else streams.stderr
    diagnostics = Reporter(args.diagnostics_format, args.fatal_warnings, sink)
    if command == "check":
        from .check import run_check

        status = run_check(args, diagnostics)
    elif command == "disasm":
        from .disasm import run_disasm

        status = run_disasm(args, diagnostics)
    else:
        from .build import run_build

        status = run_build(args, diagnostics)
    diagnostics.flush()
    return status


def _tool(name: str) -> Any:
    """The module of a command that lives beside the command line, imported only for it."""
    from importlib import import_module

    return import_module("orrery.compiler." + name)


def _shown(name: str) -> str:
    from .source_window import printable

    return printable(name)


def _fail(message: str, status: int) -> int:
    try:
        streams.stderr.write_text("%s: error: %s\n" % (PROG, message))
    except (streams.StreamError, streams.BrokenPipe):
        pass  # standard error itself is gone: the status is all that is left
    return status
