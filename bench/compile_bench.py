"""Speed and memory of `Abi.compile` in the installed module, on the programs
of bench/program.py. Prints one figure per line.

    python bench/compile_bench.py            ns per line at 1,000 to 64,000 lines
    python bench/compile_bench.py --big      and at 1,000,000 lines
    python bench/compile_bench.py --memory   and peak memory and growth, each in a child process
    python bench/compile_bench.py --sizes 64000,128000   other sizes in place of the usual ones
    python bench/compile_bench.py --fresh    and with the label table emptied before each compile

A program compiled again (or one of the same shape) finds its keys in the
label table already and only brings their values up to date; --fresh also
times the other case, every key written anew, as for a program of another
shape.

A time is the minimum over repeated compiles (garbage collection off, as
timeit does), so it shows the cost of the assembler rather than of whatever
else the machine was doing; the median is printed beside it.
"""

import argparse
import ctypes
import ctypes.util
import datetime
import gc
import os
import platform
import subprocess
import sys
import tempfile
import time

from program import make_program

SIZES = (1_000, 10_000, 20_000, 64_000)
LINEAR_SIZES = (1_000, 10_000, 64_000)
BIG = 1_000_000
TIME_BUDGET = 2.0   # seconds of compiling per size
ROUNDS = 5
MIN_RUNS = 10
MAX_RUNS = 5000

REPEAT_PROGRAM = 1_000
REPEAT_COMPILES = 10_000
REPEAT_SETTLE = 100
# Every tenth compile fails, in turn in each of these ways; the last one
# also sends a line beyond ASCII to the host's own parser first.
FAILING_TAILS = (
    "addi %A9, %A1, 1\n",              # a register that does not exist
    "addx %A1, %A1, 1\n",              # an unknown mnemonic
    "jali .nowhere\n",                 # a label no line defines
    "movi %A1, 0x1FFFFFFFF\n",         # a value that does not fit its field
    "# \u8bfb\u51fa\naddi %A9, %A1, 1\n",
)


def load_abi():
    from orrery.compiler import assembler
    return assembler


def header(argv):
    module = load_abi()
    print("# orrery-asm compile benchmark")
    print("# command: %s %s" % (os.path.basename(sys.executable), " ".join(argv)))
    print("# python: %s (%s)" % (platform.python_version(), sys.executable))
    print("# module: %s" % module.__file__)
    print("# date: %s" % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"))
    print("# machine: %s, %d CPUs" % (platform.processor() or platform.machine(), os.cpu_count() or 0))
    print("# load average at start: %.2f %.2f %.2f" % os.getloadavg())


def time_compiles(abi, text, budget, runs, fresh=False):
    """Seconds of each compile of `text`, for `budget` seconds and at least
    `runs` times; `fresh`: the label table emptied before each, untimed."""
    times = []
    gc_was_enabled = gc.isenabled()
    gc.disable()
    try:
        spent = 0.0
        while len(times) < runs or (spent < budget and len(times) < MAX_RUNS):
            if fresh:
                abi.jump_symbol.clear()
            start = time.perf_counter()
            abi.compile(text)
            elapsed = time.perf_counter() - start
            times.append(elapsed)
            spent += elapsed
    finally:
        if gc_was_enabled:
            gc.enable()
    return times


def speed(sizes, fresh=False):
    """The sizes take turns, ROUNDS times over: on a shared machine a slow
    spell then slows every size alike instead of one of them."""
    abi = load_abi().Abi
    texts = {lines: make_program(lines) for lines in sizes}
    times = {lines: [] for lines in sizes}
    for text in texts.values():
        abi.compile(text)  # first compile: caches, the label table's size
    for _ in range(ROUNDS):
        for lines in sizes:
            times[lines] += time_compiles(abi, texts[lines], TIME_BUDGET / ROUNDS, -(-MIN_RUNS // ROUNDS), fresh)
    per_line = {}
    for lines in sizes:
        runs = sorted(times[lines])
        per_line[lines] = runs[0] * 1e9 / lines
        print("Abi.compile%s %9d lines: %7.1f ns/line  (min of %d runs; median %.1f)"
              % (" (fresh table)" if fresh else "", lines, per_line[lines], len(runs),
                 runs[len(runs) // 2] * 1e9 / lines))
    linear = [per_line[n] for n in LINEAR_SIZES if n in per_line]
    if len(linear) == len(LINEAR_SIZES):
        print("linearity %s: max/min ns per line = %.2f"
              % ("/".join("%dk" % (n // 1000) for n in LINEAR_SIZES), max(linear) / min(linear)))
    if BIG in per_line and 64_000 in per_line:
        print("linearity 1000k vs 64k: ns per line ratio = %.2f" % (per_line[BIG] / per_line[64_000]))


# --- memory, measured in a child so that nothing else has touched its heap ---

def status_bytes(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(field + " not in /proc/self/status")


def reset_peak():
    """Restart VmHWM from the present RSS; False where the kernel refuses."""
    try:
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
        return True
    except OSError:
        return False


def trim_heap():
    """Hand the allocator's free memory back, so RSS shows what is held."""
    libc = ctypes.util.find_library("c")
    if libc:
        try:
            ctypes.CDLL(libc).malloc_trim(0)
        except (OSError, AttributeError):
            pass


def child_peak(path):
    abi = load_abi().Abi
    abi.compile(make_program(100))
    with open(path, "rb") as source:
        text = source.read().decode("ascii")
    gc.collect()
    trim_heap()
    before = status_bytes("VmRSS")
    peak_reset = reset_peak()
    code = abi.compile(text)
    peak = status_bytes("VmHWM")
    after = status_bytes("VmRSS")
    trim_heap()
    after_trimmed = status_bytes("VmRSS")
    size = len(text)
    mb = 1e6
    print("memory, %d lines: program text %.1f MB, machine code %.1f MB, label table %d keys"
          % (text.count("\n"), size / mb, len(code) / mb, len(abi.jump_symbol)))
    if not peak_reset:
        print("memory: VmHWM could not be reset; the peak includes reading the text")
    print("memory: RSS before compile %.1f MB" % (before / mb))
    print("memory: peak RSS during compile %.1f MB" % (peak / mb))
    print("memory: RSS after, result and label table held %.1f MB (%.1f MB before malloc_trim)"
          % (after_trimmed / mb, after / mb))
    print("memory: (peak - after held) / text = %.2f" % ((peak - after_trimmed) / size))
    print("memory: (peak - after held, untrimmed) / text = %.2f" % ((peak - after) / size))
    print("memory: (after held - before) / text = %.2f" % ((after_trimmed - before) / size))
    print("memory: (peak - before) / text = %.2f" % ((peak - before) / size))


def child_repeat():
    module = load_abi()
    abi, error = module.Abi, module.AsmSyntaxError
    text = make_program(REPEAT_PROGRAM)
    failing = [text + tail for tail in FAILING_TAILS]
    failures = 0
    settled = None
    for i in range(REPEAT_COMPILES):
        if i % 10 == 9:
            try:
                abi.compile(failing[(i // 10) % len(failing)])
            except error:
                failures += 1
            else:
                raise AssertionError("a failing program compiled")
        else:
            abi.compile(text)
        if i + 1 == REPEAT_SETTLE:
            gc.collect()
            settled = status_bytes("VmRSS")
    gc.collect()
    final = status_bytes("VmRSS")
    mb = 1e6
    print("growth: %d compiles of %d lines, %d of them failing" % (REPEAT_COMPILES, REPEAT_PROGRAM, failures))
    print("growth: RSS after the first %d %.2f MB" % (REPEAT_SETTLE, settled / mb))
    print("growth: RSS after all %d %.2f MB" % (REPEAT_COMPILES, final / mb))
    print("growth: RSS after all - after first %d = %.2f MB" % (REPEAT_SETTLE, (final - settled) / mb))


def memory():
    with tempfile.NamedTemporaryFile("w", suffix=".seq", delete=False) as source:
        source.write(make_program(BIG))
    try:
        for args in (["--child-peak", source.name], ["--child-repeat"]):
            sys.stdout.flush()
            subprocess.run([sys.executable, os.path.abspath(__file__)] + args, check=True)
    finally:
        os.unlink(source.name)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--big", action="store_true", help="also time the 1,000,000-line program")
    parser.add_argument("--memory", action="store_true", help="also measure peak memory and growth")
    parser.add_argument("--sizes", metavar="N,N,...", help="time these sizes instead")
    parser.add_argument("--fresh", action="store_true", help="also time compiles into an emptied label table")
    parser.add_argument("--child-peak", metavar="PATH", help=argparse.SUPPRESS)
    parser.add_argument("--child-repeat", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args(argv[1:])
    if args.child_peak:
        child_peak(args.child_peak)
        return 0
    if args.child_repeat:
        child_repeat()
        return 0
    header(argv)
    sizes = tuple(int(n) for n in args.sizes.split(",")) if args.sizes else SIZES
    speed(sizes + ((BIG,) if args.big else ()))
    if args.fresh:
        speed(sizes + ((BIG,) if args.big else ()), fresh=True)
    if args.memory:
        memory()
    print("# load average at end: %.2f %.2f %.2f" % os.getloadavg())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
