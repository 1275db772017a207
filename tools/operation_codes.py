"""Write the table of used and free operation codes into DEVELOPMENT.md.

Byte 7 of an instruction's first word is its operation code; each family
names its codes once (kOpCodes in its header under assembler/isa/), and the
table's checks keep them apart. This writes, from the built extension, which
codes are taken and by what, between the two marker lines of DEVELOPMENT.md:

    python tools/operation_codes.py          # rewrite the table
    python tools/operation_codes.py --check  # exit 1 when it is stale
"""

import sys
from pathlib import Path
from typing import List

import orrery.compiler.assembler as asm

TARGET = Path(__file__).resolve().parent.parent / "DEVELOPMENT.md"
BEGIN = "<!-- operation codes: written by tools/operation_codes.py -->"
END = "<!-- end of operation codes -->"
# Byte 7 of the second word of the two-word forms: no first word may start so.
MARKS = {0xC0: "second word of the two-word forms", 0xF0: "second word of DDR playback"}


def table() -> List[str]:
    taken = {}
    for family, name, first, span in asm._operation_codes():
        for code in range(first, first + span):
            taken[code] = "%s `%s`%s" % (family, name, " + mode" if span > 1 else "")
    for code, what in MARKS.items():
        taken[code] = "(reserved: %s)" % what
    lines = ["| Codes | Taken by |", "|---|---|"]
    code = 0
    while code < 256:
        what = taken.get(code)
        end = code
        while end + 1 < 256 and taken.get(end + 1) == what:
            end += 1
        span = "0x%02X" % code if end == code else "0x%02X-0x%02X" % (code, end)
        lines.append("| %s | %s |" % (span, what or "free"))
        code = end + 1
    return lines


def text() -> str:
    written = TARGET.read_text(encoding="utf-8")
    if BEGIN not in written or END not in written:
        raise SystemExit("%s: no operation code markers" % TARGET)
    head, rest = written.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    return head + BEGIN + "\n" + "\n".join(table()) + "\n" + END + tail


def main(argv: List[str]) -> int:
    # Run as a script only, so its folder is on the path.
    from generated_file import write_or_check
    return write_or_check(argv, TARGET, text(), __doc__ or "")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
