"""``orrery-asm disasm FILE.bin``: machine code back to program text, or a listing of it."""

from __future__ import annotations

from . import outputs
from .reading import display_name, read_failure, read_input
from .report import Reporter, plural

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import List

    from .arguments import Arguments


def run_disasm(args: Arguments, diagnostics: Reporter) -> int:
    from ..disassembly import disassemble

    path = args.programs[0]
    name = display_name(path)
    try:
        data, found = read_input(path)
    except OSError as error:
        diagnostics.report_file(name, "error", read_failure(error))
        return 1
    try:
        target = outputs.plan(args.output or outputs.STDOUT, [(name, found)] if found else [])
    except outputs.OutputError as error:
        diagnostics.report_file(error.given, "error", "cannot write: %s" % error.reason, named=True)
        return 1
    try:
        result = disassemble(data)
    except ValueError as error:
        diagnostics.report_file(name, "error", str(error))
        return 1
    if args.format == "text":
        text = result.text if result.text.endswith("\n") or not result.text else result.text + "\n"
    else:
        rows: List[str] = []
        for line in result.lines:
            first = "%016x" % line.words[0] if line.words else ""
            rows.append("%6d 0x%04x  %16s  %s" % (line.address, line.address, first, line.text))
            # Further words of the line on rows of their own keep the columns.
            for offset, word in enumerate(line.words[1:], 1):
                address = line.address + offset
                rows.append("%6d 0x%04x  %016x" % (address, address, word))
        text = "".join(row + "\n" for row in rows)
    for warning in result.warnings:
        diagnostics.report_file(name, "warning", warning)
    if diagnostics.warnings:
        diagnostics.summary(plural(diagnostics.warnings, "warning"))
    if diagnostics.errors:  # warnings made errors: nothing is written, as for a build
        diagnostics.summary(plural(diagnostics.errors, "error"))
        return 1
    diagnostics.flush()
    target.data = text.encode("utf-8", "surrogateescape")
    try:
        outputs.write_outputs([target])
    except outputs.OutputError as error:
        diagnostics.report_file(error.given, "error", "cannot write: %s" % error.reason, named=True)
        return 1
    return 0
