"""``orrery-asm PROGRAM...``: machine code, hex or a listing of every program, or nothing."""

from __future__ import annotations

from . import outputs, streams
from .arguments import UsageError
from .formats import format_hex, format_listing
from .reading import STDIN, decode_program, display_name, read_error, read_input
from .report import Reporter
from .source_window import printable
from .wording import fault_diagnostic

TYPE_CHECKING = False
if TYPE_CHECKING:
    import argparse
    from typing import List, Tuple



def default_output(path: str, output_format: str) -> str:
    """PROGRAM with the suffix .bin for machine code; standard output otherwise."""
    if output_format != "bin" or path == STDIN:
        return outputs.STDOUT
    stem, dot, suffix = path.rpartition(".")
    if dot and "/" not in suffix and stem and not stem.endswith("/"):
        return stem + ".bin"
    return path + ".bin"


def run_build(args: argparse.Namespace, diagnostics: Reporter) -> int:
    programs: List[Tuple[str, bytes]] = []
    inputs: List[Tuple[str, Tuple[int, int]]] = []
    for path in args.programs:
        try:
            data, found = read_input(path)
        except OSError as error:
            diagnostics.report(read_error(path, error))
            continue
        programs.append((path, data))
        if found is not None:
            inputs.append((display_name(path), found))
    if diagnostics.errors:
        return 1
    try:
        targets = [outputs.plan(args.output or default_output(path, args.format), inputs)
                   for path in args.programs]
    except outputs.OutputError as error:
        diagnostics.report_file_error(error.given, "cannot write: %s" % error.reason)
        return 1
    if args.format == "bin" and any(target.method == outputs.TO_STDOUT for target in targets) \
            and streams.stdout.is_terminal():
        raise UsageError("refusing to write machine code to a terminal; use -o FILE or --format hex")
    from ..assembly import assemble

    for (path, data), target in zip(programs, targets):
        name = display_name(path)
        program, undecodable = decode_program(data, name)
        for diagnostic in undecodable:
            diagnostics.report(diagnostic)
        if undecodable:
            continue
        result = assemble(program, all_faults=True)
        if result.code is None:
            lines = program.split("\n")
            for fault in result.faults:
                diagnostics.report(fault_diagnostic(name, lines, fault))
        elif args.format == "bin":
            target.data = result.code
        elif args.format == "hex":
            target.data = format_hex(result.code).encode()
        else:
            target.data = format_listing(program, result.code).encode()
    if diagnostics.errors:
        return 1
    # Nothing is written until every program has assembled.
    if sum(1 for target in targets if target.method == outputs.TO_STDOUT) > 1:
        for path, target in zip(args.programs, targets):
            if target.method == outputs.TO_STDOUT:
                target.header = printable(display_name(path))
    diagnostics.flush()
    try:
        outputs.write_outputs(targets)
    except outputs.OutputError as error:
        diagnostics.report_file_error(error.given, "cannot write: %s" % error.reason)
        return 1
    return 0
