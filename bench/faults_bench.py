"""Cost of reporting every fault, and of the checks, in the installed package.

    python bench/faults_bench.py          every figure below, one a line
    python bench/faults_bench.py --quick  smaller programs, for a first look

Each figure is a ratio of two times measured in this one run, so that it
says how the work grows rather than how fast this machine is:

- `assemble(all_faults=True)` on 'movi %A9, 1' repeated 16,000 times
  against 1,000 times: every line a fault, so faults x lines work would
  show as a ratio near 256; linear work gives 16 (target: at most 20);
- `assemble(all_faults=True)` on a 200,000-line program (bench/program.py's
  broad mix) with about 78,000 of its lines made faulty, against
  `Abi.compile` of the same program without its faults (target: under 100);
- `check()` on a 20,000-line program against `assemble()` of it: the
  classic mix, which gets no warning, and the broad one, which has
  comments after instructions (a warning each), labels and mixed case; and
  on the broad program with faults against `assemble(all_faults=True)`,
  whose faults it words with their hints;
- `check()` on the broad mix at 20,000 and 200,000 lines with every
  warning's fix applied, so that it finds nothing, against
  `assemble(all_faults=True)`, which it calls: what the checks add to a
  build of a clean program.

A time is the minimum over repeated calls with garbage collection off, as
timeit takes it.
"""

import argparse
import gc
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program import make_program  # noqa: E402

# Faults of every kind a line can have, in turn.
FAULTY_LINES = (
    "addi %A9, %A1, 1",           # a register that does not exist
    "addx %A1, %A1, 1",           # an unknown mnemonic
    "jali .nowhere",              # a label no line defines
    "movi %A1, 0x1FFFFFFFF",      # a value that does not fit its field
    "lw %A0, 10",                 # a cache address without '&'
    "add %A1, %A2",               # too few operands
)
FAULTS_PER_HUNDRED = 41


def best_time(call, runs):
    times = []
    enabled = gc.isenabled()
    gc.disable()
    try:
        for _ in range(runs):
            start = time.perf_counter()
            call()
            times.append(time.perf_counter() - start)
    finally:
        if enabled:
            gc.enable()
    return min(times)


def with_faults(program):
    """`program` with the first FAULTS_PER_HUNDRED lines of every hundred made faulty.

    Section lines stay, so that the jumps to them keep resolving.
    """
    lines = program.split("\n")
    faulty = 0
    for index, line in enumerate(lines):
        if index % 100 < FAULTS_PER_HUNDRED and not line.lstrip(" ,").startswith("."):
            lines[index] = FAULTY_LINES[faulty % len(FAULTY_LINES)]
            faulty += 1
    return "\n".join(lines)


def without_warnings(program):
    """`program` with the fix of each warning applied; a sectionflag line without '.' made a comment.

    Written as its fix asks, such a line could define a label that the
    program defines already.
    """
    from orrery.compiler.checks import check

    lines = program.split("\n")
    for diagnostic in sorted(check(program).diagnostics, key=lambda d: (d.line, d.column), reverse=True):
        fix = diagnostic.fix
        if diagnostic.code == "W104":
            lines[diagnostic.line - 1] = "# " + lines[diagnostic.line - 1]
        elif fix is not None:
            text = lines[fix.line - 1]
            lines[fix.line - 1] = text[:fix.column - 1] + fix.replacement + text[fix.end_column - 1:]
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true", help="a tenth of the program sizes")
    args = parser.parse_args(argv)
    scale = 10 if args.quick else 1

    from orrery.compiler import assemble
    from orrery.compiler.assembler import Abi
    from orrery.compiler.checks import check

    print("python %s, %s" % (sys.version.split()[0], " ".join(["faults_bench.py"] + argv)))

    small, large = 1_000 // scale, 16_000 // scale
    times = {}
    for n in (small, large):
        program = "movi %A9, 1\n" * n
        assert len(assemble(program, all_faults=True).faults) == n
        times[n] = best_time(lambda: assemble(program, all_faults=True), 5)
        print("all faults, %6d faulty lines: %8.4f s" % (n, times[n]))
    print("ratio %d faults / %d faults: %.1f (linear: %d, target: at most 20)"
          % (large, small, times[large] / times[small], large // small))

    lines = 200_000 // scale
    clean = make_program(lines, mix="broad")
    faulty = with_faults(clean)
    count = len(assemble(faulty, all_faults=True).faults)
    compile_time = best_time(lambda: Abi.compile(clean), 5)
    all_faults_time = best_time(lambda: assemble(faulty, all_faults=True), 3)
    print("compile, %d lines without faults: %8.4f s" % (lines, compile_time))
    print("all faults, the same lines with %d faults: %8.4f s" % (count, all_faults_time))
    print("ratio all faults / compile: %.1f (target: under 100)" % (all_faults_time / compile_time))

    lines = 20_000 // scale
    for mix in ("classic", "broad"):
        program = make_program(lines, mix=mix)
        assemble_time = best_time(lambda: assemble(program), 20)
        check_time = best_time(lambda: check(program), 10)
        print("check, %d lines of the %s mix: %.4f s, assemble: %.4f s, ratio %.1f"
              % (lines, mix, check_time, assemble_time, check_time / assemble_time))
    program = with_faults(make_program(lines, mix="broad"))
    count = len(assemble(program, all_faults=True).faults)
    assemble_time = best_time(lambda: assemble(program, all_faults=True), 5)
    check_time = best_time(lambda: check(program), 5)
    print("check, the same lines with %d faults: %.4f s, assemble with all faults: %.4f s, ratio %.1f"
          % (count, check_time, assemble_time, check_time / assemble_time))

    for lines in (20_000 // scale, 200_000 // scale):
        program = without_warnings(make_program(lines, mix="broad"))
        assert check(program).diagnostics == ()
        assemble_time = best_time(lambda: assemble(program, all_faults=True), 10)
        check_time = best_time(lambda: check(program), 10)
        print("check, %d lines of the broad mix without warnings: %.4f s, assemble with all faults: %.4f s, "
              "ratio %.2f" % (lines, check_time, assemble_time, check_time / assemble_time))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
