"""Write the rows of tests/data/instructions.txt from the instruction table.

The C++ and Python suites read their facts about each built-in class from
that file: its order, base, key, words, layout, constants and operands with
their kinds. The rows are generated from the built extension, so they state
the table once; the file's head, which says what each column means, is
written by hand. Run it after changing the table:

    python tools/instruction_rows.py          # rewrite the rows
    python tools/instruction_rows.py --check  # exit 1 when they are stale
"""

import sys
from pathlib import Path
from typing import List

import orrery.compiler.assembler as asm

TARGET = Path(__file__).resolve().parent.parent / "tests" / "data" / "instructions.txt"
CONSTANTS = ("op_id", "op_code", "loop_reg", "enable_judg")
KINDS = {"register": "reg", "immediate": "imm", "event expression": "event", "cache address": "cache",
         "jump target": "target", None: "none"}


def _constants(cls) -> str:
    own = ["%s=%s" % (c, ("0x%02X" if c == "op_code" else "%d") % vars(cls)[c])
           for c in CONSTANTS if c in vars(cls)]
    return " ".join(own) or "-"


def _refused(cls, operands) -> bool:
    try:
        cls(*["0"] * len(operands), line_num=3)
    except RuntimeError:
        return True
    except IndexError:  # sectionflag without its label
        pass
    return False


def rows() -> List[str]:
    keys = {id(cls): key for key, cls in asm.Abi.abi_map.items()}
    table = []
    for name, _, operands, *_ in asm._instruction_facts():
        cls = getattr(asm, name)
        base = cls.__bases__[0].__name__ if cls is not asm.BaseAbi else "-"
        table.append([
            name, base, keys[id(cls)], cls.mnemonic, str(cls.abi_count), cls.bytes_fmt,
            "refused" if _refused(cls, operands) else "yes", _constants(cls),
            " ".join(o[0] for o in operands) or "-", " ".join(KINDS[o[1]] for o in operands) or "-"])
    widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
    return [" | ".join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip() for row in table]


def text() -> str:
    written = TARGET.read_text(encoding="utf-8").splitlines()
    head = []
    for line in written:
        if line.startswith("#") or not line.strip():
            head.append(line)
        else:
            break
    return "\n".join(head + rows()) + "\n"


def main(argv: List[str]) -> int:
    # Run as a script only, so its folder is on the path.
    from generated_file import write_or_check
    return write_or_check(argv, TARGET, text(), __doc__ or "")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
