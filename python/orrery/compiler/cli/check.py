"""``orrery-asm check PROGRAM...``: every fault and warning of every program, then the count."""

from __future__ import annotations

from .reading import decode_program, display_name, read_failure, read_input
from .report import ProgramLines, Reporter, plural

TYPE_CHECKING = False
if TYPE_CHECKING:
    from .arguments import Arguments


def run_check(args: Arguments, diagnostics: Reporter) -> int:
    from ..checks import check

    faulty_files = 0
    for path in args.programs:
        name = display_name(path)
        errors_before = diagnostics.errors
        try:
            data, _ = read_input(path)
        except OSError as error:
            diagnostics.report_file(name, "error", read_failure(error))
            faulty_files += 1
            continue
        program = decode_program(data)
        lines = ProgramLines(program)
        for diagnostic in check(program, enabled=args.enabled, record_labels=False).diagnostics:
            diagnostics.report(name, diagnostic, lines)
        faulty_files += 1 if diagnostics.errors > errors_before else 0
    files = len(args.programs)
    warnings = ", %s" % plural(diagnostics.warnings, "warning") if diagnostics.warnings else ""
    if diagnostics.errors:
        diagnostics.summary("%s in %d of %s%s" % (
            plural(diagnostics.errors, "error"), faulty_files, plural(files, "file"), warnings))
        return 1
    diagnostics.summary("no errors in %s%s" % (plural(files, "file"), warnings))
    return 0
