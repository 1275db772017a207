"""``orrery-asm check PROGRAM...``: every fault and warning of every program, then the count."""

from __future__ import annotations

from .reading import decode_program, display_name, read_error, read_input
from .report import Reporter
from .wording import fault_diagnostic, label_warnings

TYPE_CHECKING = False
if TYPE_CHECKING:
    import argparse


def plural(count: int, noun: str) -> str:
    return "%d %s%s" % (count, noun, "" if count == 1 else "s")


def run_check(args: argparse.Namespace, diagnostics: Reporter) -> int:
    from ..assembly import assemble

    faulty_files = 0
    for path in args.programs:
        name = display_name(path)
        errors_before = diagnostics.errors
        try:
            data, _ = read_input(path)
        except OSError as error:
            diagnostics.report(read_error(path, error))
            faulty_files += 1
            continue
        program, undecodable = decode_program(data, name)
        found = list(undecodable)
        if not undecodable:
            lines = program.split("\n")
            found += [fault_diagnostic(name, lines, fault)
                      for fault in assemble(program, all_faults=True).faults]
            found += label_warnings(name, lines)
        found.sort(key=lambda diagnostic: diagnostic.line)
        for diagnostic in found:
            diagnostics.report(diagnostic)
        faulty_files += 1 if diagnostics.errors > errors_before else 0
    files = len(args.programs)
    warnings = ", %s" % plural(diagnostics.warnings, "warning") if diagnostics.warnings else ""
    if diagnostics.errors:
        diagnostics.summary("%s in %d of %s%s" % (
            plural(diagnostics.errors, "error"), faulty_files, plural(files, "file"), warnings))
        return 1
    diagnostics.summary("no errors in %s%s" % (plural(files, "file"), warnings))
    return 0
