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
from .source_window import printable

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Optional, Sequence

    from .arguments import Arguments

INTERRUPTED_STATUS = 130  # 128 + SIGINT, as the shell reports a process Ctrl-C ended
# The statuses that stand for a signal, and the signal's number.
_SIGNALLED = {INTERRUPTED_STATUS: 2, streams.BROKEN_PIPE_STATUS: 13}


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Run the command line on argv; return the exit status.

    Without argv this is the process itself (sys.argv is read): after a
    Ctrl-C or a broken pipe it ends by that signal, as the shell's own tools
    do, so that a script running it stops too. Given argv, it returns 130 or
    141 for them instead.
    """
    status = _main(sys.argv[1:] if argv is None else argv)
    if argv is None and status in _SIGNALLED:
        _end_by_signal(_SIGNALLED[status])
    return status


def _end_by_signal(number: int) -> None:
    import os
    import signal

    signal.signal(number, signal.SIG_DFL)
    os.kill(os.getpid(), number)  # returns only if the signal is blocked


def _main(argv: Sequence[str]) -> int:
    from .arguments import UsageError, parse
    from .outputs import OutputClash

    try:
        return _run(parse(argv))
    except streams.BrokenPipe:
        return streams.BROKEN_PIPE_STATUS
    except streams.StreamError as error:
        return _fail(str(error), 1)
    except UsageError as error:
        return _fail(str(error), 2)
    except OutputClash as clash:
        output = "standard output" if clash.given == "-" else printable(clash.given)
        return _fail("output %s would overwrite the program %s; nothing written"
                     % (output, printable(clash.program)), 2)
    except KeyboardInterrupt:
        return INTERRUPTED_STATUS
    except MemoryError:
        return _fail("out of memory", 1)
    except Exception as error:  # a fault of the command line itself: one line, no traceback
        return _fail("internal error: %s: %s" % (type(error).__name__, printable(str(error))), 1)


def _run(args: Arguments) -> int:
    command = args.command
    if command == "fmt":
        from ..formatter import run_fmt

        return run_fmt(args.programs, check=args.check, diff=args.diff)
    if command == "lsp":
        from ..lsp import run_server

        return run_server()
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


def _fail(message: str, status: int) -> int:
    try:
        streams.stderr.write_text("%s: error: %s\n" % (PROG, message))
    except (streams.StreamError, streams.BrokenPipe):
        pass  # standard error itself is gone: the status is all that is left
    return status
