"""``orrery-asm PROGRAM...``: machine code, hex or a listing of every program, or nothing."""

from __future__ import annotations

from . import outputs, streams
from .arguments import UsageError
from .formats import format_hex, format_listing
from .reading import STDIN, decode_program, display_name, read_failure, read_input
from .report import ProgramLines, Reporter
from .source_window import printable

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Dict, List, Tuple

    from .arguments import Arguments


def default_output(path: str, output_format: str) -> str:
    """PROGRAM with the suffix .bin for machine code; standard output otherwise."""
    if output_format != "bin" or path == STDIN:
        return outputs.STDOUT
    stem, dot, suffix = path.rpartition(".")
    if dot and "/" not in suffix and stem and not stem.endswith("/"):
        return stem + ".bin"
    return path + ".bin"


def run_build(args: Arguments, diagnostics: Reporter) -> int:
    """Every diagnostic of every program; the outputs only when none is an error.

    A file that cannot be read is an error like any other: the programs that
    could be read are still checked, and nothing is written.
    """
    programs: List[Tuple[str, bytes]] = []
    inputs: List[Tuple[str, Tuple[int, int]]] = []
    for path in args.programs:
        try:
            data, found = read_input(path)
        except OSError as error:
            diagnostics.report_file(display_name(path), "error", read_failure(error))
            continue
        programs.append((path, data))
        if found is not None:
            inputs.append((display_name(path), found))
    try:
        targets = [outputs.plan(args.output or default_output(path, args.format), inputs)
                   for path, _ in programs]
    except outputs.OutputError as error:
        diagnostics.report_file(error.given, "error", "cannot write: %s" % error.reason, named=True)
        return 1
    _refuse_shared_outputs([path for path, _ in programs], targets)
    if args.format == "bin" and streams.stdout.is_terminal() and any(
            target.method == outputs.TO_STDOUT for target in targets):
        raise UsageError("refusing to write machine code to a terminal; use -o FILE or --format hex")
    from ..checks import check

    for (path, data), target in zip(programs, targets):
        name = display_name(path)
        program = decode_program(data)
        analysis = check(program, enabled=args.enabled, record_labels=False)
        lines = ProgramLines(program)
        for diagnostic in analysis.diagnostics:
            diagnostics.report(name, diagnostic, lines)
        code = analysis.assembly.code
        if code is None or diagnostics.errors:
            continue
        if args.format == "bin":
            target.data = code
        elif args.format == "hex":
            target.data = format_hex(code).encode()
        else:
            target.data = format_listing(program, code, analysis.assembly.labels).encode()
    if diagnostics.errors:
        return 1
    # Nothing is written until every program has assembled.
    if sum(1 for target in targets if target.method == outputs.TO_STDOUT) > 1:
        for (path, _), target in zip(programs, targets):
            if target.method == outputs.TO_STDOUT:
                target.header = printable(display_name(path))
    diagnostics.flush()
    try:
        outputs.write_outputs(targets)
    except outputs.OutputError as error:
        diagnostics.report_file(error.given, "error", "cannot write: %s" % error.reason, named=True)
        return 1
    return 0


def _refuse_shared_outputs(paths: List[str], targets: List[outputs.Target]) -> None:
    """Two programs whose outputs are one file (a.seq and a.s both give a.bin) are a usage error."""
    first: Dict[str, str] = {}
    for path, target in zip(paths, targets):
        if target.method == outputs.TO_STDOUT:
            continue
        earlier = first.setdefault(target.path, path)
        if earlier != path:
            raise UsageError("%s and %s would both be written to %s; nothing written"
                             % (printable(earlier), printable(path), printable(target.given)))
