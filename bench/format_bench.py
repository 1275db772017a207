"""Speed of the formatter in the installed package, on the broad programs of
bench/program.py, beside `Abi.compile` of the same text for scale. Prints
one figure per line.

    python bench/format_bench.py               at 1,000 and 20,000 lines
    python bench/format_bench.py --sizes 5000  other sizes

Each program is laid out from the generated text (mixed case, separators,
blank runs, hexadecimal digits to change) and again from its own layout,
which is what an editor formatting on save mostly meets. A time is the
minimum over repeated runs, garbage collection off.
"""

import argparse
import gc
import runpy
import time
from pathlib import Path
from typing import Callable, List, Optional

from orrery.compiler.assembler import Abi
from orrery.compiler.formatter import format_program

make_program = runpy.run_path(str(Path(__file__).resolve().parent / "program.py"))["make_program"]


def best_seconds(run: Callable[[], object], repeats: int) -> float:
    gc.disable()
    try:
        times = []
        for _ in range(repeats):
            start = time.perf_counter()
            run()
            times.append(time.perf_counter() - start)
        return min(times)
    finally:
        gc.enable()


def main(argv: Optional[List[str]] = None) -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", default="1000,20000")
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args(argv)
    for lines in (int(size) for size in args.sizes.split(",")):
        program = make_program(lines, mix="broad")
        laid_out = format_program(program)
        for what, run in (("format, generated text", lambda: format_program(program)),
                          ("format, formatted text", lambda: format_program(laid_out)),
                          ("Abi.compile, same text", lambda: Abi.compile(program))):
            seconds = best_seconds(run, args.repeats)
            print("%-24s %7d lines  %8.2f ms  %7.0f ns/line" % (what, lines, seconds * 1e3, seconds * 1e9 / lines))


if __name__ == "__main__":
    main()
