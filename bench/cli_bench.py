"""The command line as a whole process, against GNU as on a program of the same length.

    python bench/cli_bench.py              20,000 and 200,000 lines, 15 runs each
    python bench/cli_bench.py --runs 30    more runs of each command
    python bench/cli_bench.py --keep DIR   keep the programs in DIR

GNU as comes with Debian's binutils (not installed by the test command):

    bash -c 'source tests/debian_packages.sh && install_debian_packages binutils'

Both programs have the same lines: simple instructions (moves, additions,
subtractions) with a label every 20 lines and a jump to a label before or
after it; the sequencer program is bench/program.py's classic mix, the
x86-64 one is written to match it. Every command runs in turn with the
others, so that all of them meet the same state of the machine, and a time
is the minimum over the runs (the median beside it).

The figures, each a ratio measured in this one run:

- the command line's cost per line, (T(200,000) - T(20,000)) / 180,000, over GNU as's;
- its whole run on 20,000 lines over GNU as's;
- `python -c "import orrery.compiler.assembler"` over `python -c pass`.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import sysconfig
import tempfile
import time

from program import SEED, make_program

SMALL, LARGE = 20_000, 200_000
LABEL_EVERY = 20
TARGETS = {"per line": 0.6, "20,000 lines": 2.0, "import": 1.3}


def x86_program(lines, seed=SEED):
    """`lines` lines of x86-64 assembly: simple instructions, a label every LABEL_EVERY lines."""
    draw = random.Random(seed).random
    registers = ("%rax", "%rbx", "%rcx", "%rdx", "%rsi", "%rdi", "%r8", "%r9")
    last_label = (lines - 1) // LABEL_EVERY
    rows = [".text"]
    for number in range(1, lines):
        a = registers[int(draw() * len(registers))]
        b = registers[int(draw() * len(registers))]
        kind = draw()
        if number % LABEL_EVERY == 0:
            rows.append("L%d:" % (number // LABEL_EVERY))
        elif number % LABEL_EVERY == 7 and last_label:
            rows.append("\tjmp L%d" % (1 + int(draw() * last_label)))
        elif kind < 0.4:
            rows.append("\taddq $%d, %s" % (int(draw() * 1000), a))
        elif kind < 0.6:
            rows.append("\tsubq %s, %s" % (a, b))
        elif kind < 0.8:
            rows.append("\tmovq $%d, %s" % (int(draw() * 65536), a))
        else:
            rows.append("\tmovq %s, %s" % (a, b))
    return "\n".join(rows) + "\n"


def timed(argv, cwd):
    started = time.perf_counter()
    done = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - started
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(argv), done.stderr.decode(errors="replace")))
    return elapsed


def main(argv):
    options = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    options.add_argument("--runs", type=int, default=15)
    options.add_argument("--keep", metavar="DIR")
    args = options.parse_args(argv)
    gnu_as = shutil.which("as")
    if gnu_as is None:
        sys.exit("GNU as not found; install Debian's binutils (see the top of this file)")
    cli = os.path.join(sysconfig.get_path("scripts"), "orrery-asm")
    if not os.path.exists(cli):
        cli = None
    python = sys.executable
    work = args.keep or tempfile.mkdtemp(prefix="cli_bench.")
    os.makedirs(work, exist_ok=True)
    commands = {}
    for lines in (SMALL, LARGE):
        with open(os.path.join(work, "p%d.seq" % lines), "w") as out:
            out.write(make_program(lines))
        with open(os.path.join(work, "p%d.s" % lines), "w") as out:
            out.write(x86_program(lines))
        orrery = [cli] if cli else [python, "-m", "orrery.compiler"]
        commands["orrery-asm %d" % lines] = orrery + ["-o", "p%d.bin" % lines, "p%d.seq" % lines]
        commands["as %d" % lines] = [gnu_as, "-o", "p%d.o" % lines, "p%d.s" % lines]
    commands["python -c pass"] = [python, "-c", "pass"]
    commands["python -c import"] = [python, "-c", "import orrery.compiler.assembler"]

    times = {name: [] for name in commands}
    for name, command in commands.items():
        timed(command, work)  # warm the page cache and the bytecode
    for _ in range(args.runs):
        for name, command in commands.items():
            times[name].append(timed(command, work))
    best = {name: min(values) for name, values in times.items()}

    print("%s, %s, %d runs each, in %s" % (sys.version.split()[0], gnu_as, args.runs, work))
    for name, values in times.items():
        print("  %-22s min %8.2f ms   median %8.2f ms" % (
            name, 1000 * min(values), 1000 * statistics.median(values)))
    span = LARGE - SMALL
    per_line = {tool: (best["%s %d" % (tool, LARGE)] - best["%s %d" % (tool, SMALL)]) / span
                for tool in ("orrery-asm", "as")}
    figures = {
        "per line": per_line["orrery-asm"] / per_line["as"],
        "20,000 lines": best["orrery-asm %d" % SMALL] / best["as %d" % SMALL],
        "import": best["python -c import"] / best["python -c pass"],
    }
    print("per line: orrery-asm %.0f ns, as %.0f ns" % (1e9 * per_line["orrery-asm"],
                                                       1e9 * per_line["as"]))
    for name, ratio in figures.items():
        print("%-13s %5.2fx   (target at most %.1fx)%s" % (
            name, ratio, TARGETS[name], "" if ratio <= TARGETS[name] else "   MISSED"))
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    main(sys.argv[1:])
