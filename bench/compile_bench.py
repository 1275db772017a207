"""Speed and memory of `Abi.compile` in the installed module, on the programs
of bench/program.py (tests/python/sequencer_programs.py). Prints one figure per line.

    python bench/compile_bench.py            ns per line at 1,000 to 64,000 lines
    python bench/compile_bench.py --mix all  for the broad mix (the default) and the classic one
    python bench/compile_bench.py --big      and at 1,000,000 lines
    python bench/compile_bench.py --memory   and peak memory, growth and threads, each in a child process
    python bench/compile_bench.py --sizes 64000,128000   other sizes in place of the usual ones
    python bench/compile_bench.py --fresh    and with the label table emptied before each compile
    python bench/compile_bench.py --distinct and distinct programs of each size in turn, each into
                                             an emptied label table

A program compiled again (or one of the same shape) finds its keys in the
label table already and only brings their values up to date; --fresh also
times the other case, every key written anew, as for a program of another
shape.

Beside the compiles, the same run times what filling an empty dict with the
label table's entries costs the interpreter alone (the table's own key and
value objects, their hashes known): a compile into a fresh table does the
work of the compile again and that fill besides, so the fresh-table target
is 1.3 times the sum of the two.

A program compiled over and over is one whose branches the processor
learns: a short one is then read faster than any program met once. With
--distinct each size is also timed over programs of other seeds, 64,000
lines of them in all, compiled in turn, as an experiment loop that
generates its programs compiles them.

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

from program import MIXES, SEED, make_program

SIZES = (1_000, 10_000, 20_000, 64_000)
LINEAR_SIZES = (1_000, 10_000, 64_000)
BIG = 1_000_000
TIME_BUDGET = 2.0   # seconds of compiling per size
ROUNDS = 5
MIN_RUNS = 10
MAX_RUNS = 5000

FRESH_TARGET_FACTOR = 1.3
DICT_BUDGET = 0.5   # seconds of filling dicts per case

CPU_PROGRAM = 20_000
CPU_SECONDS = 1.0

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


def header(argv, mixes):
    module = load_abi()
    print("# orrery-asm compile benchmark")
    print("# command: %s %s" % (os.path.basename(sys.executable), " ".join(argv)))
    print("# python: %s (%s)" % (platform.python_version(), sys.executable))
    print("# module: %s" % module.__file__)
    print("# date: %s" % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"))
    print("# machine: %s, %d CPUs" % (platform.processor() or platform.machine(), os.cpu_count() or 0))
    print("# mix: %s" % ", ".join(mixes))
    print("# load average at start: %.2f %.2f %.2f" % os.getloadavg())


def time_calls(call, budget, runs, prepare=None):
    """Seconds of each `call()`, for `budget` seconds and at least `runs`
    times, garbage collection off; `prepare()`, untimed, before each."""
    times = []
    gc_was_enabled = gc.isenabled()
    gc.disable()
    try:
        spent = 0.0
        while len(times) < runs or (spent < budget and len(times) < MAX_RUNS):
            if prepare:
                prepare()
            start = time.perf_counter()
            result = call()
            elapsed = time.perf_counter() - start
            del result
            times.append(elapsed)
            spent += elapsed
    finally:
        if gc_was_enabled:
            gc.enable()
    return times


def time_compiles(abi, text, budget, runs, fresh=False):
    """Seconds of each compile of `text`; `fresh`: the label table emptied
    before each, untimed."""
    return time_calls(lambda: abi.compile(text), budget, runs, abi.jump_symbol.clear if fresh else None)


def fill_dict(pairs):
    table = {}
    for key, value in pairs:
        table[key] = value
    return table


def time_dict_fills(pairs, budget, runs, fill=fill_dict):
    """Seconds of each filling of an empty dict with `pairs` by `fill`,
    timed as the compiles are."""
    return time_calls(lambda: fill(pairs), budget, runs)


def instruction_lines(text):
    """Lines that are neither blank, nor comments, nor section labels."""
    count = 0
    for line in text.splitlines():
        head = line.lstrip()[:1]
        if head and head not in "#.":
            count += 1
    return count


def speed(mixes, sizes, fresh=False, again=None):
    """Every (mix, size) takes turns, ROUNDS times over: on a shared machine
    a slow spell then slows every case alike instead of one of them.
    Returns {(mix, lines): ns per line}; with `fresh`, `again` holds the
    figures of compiling again and of filling a dict, and the fresh-table
    target is printed beside each figure."""
    abi = load_abi().Abi
    cases = [(mix, lines) for mix in mixes for lines in sizes]
    texts = {case: make_program(case[1], mix=case[0]) for case in cases}
    pairs = {}
    for case, text in texts.items():
        abi.compile(text)  # first compile: caches, the label table's size
        pairs[case] = list(abi.jump_symbol.items())
    times = {case: [] for case in cases}
    dict_times = {case: [] for case in cases}
    c_dict_times = {case: [] for case in cases}
    for _ in range(ROUNDS):
        for case in cases:
            times[case] += time_compiles(abi, texts[case], TIME_BUDGET / ROUNDS, -(-MIN_RUNS // ROUNDS), fresh)
            if not fresh:
                dict_times[case] += time_dict_fills(pairs[case], DICT_BUDGET / ROUNDS, -(-MIN_RUNS // ROUNDS))
                c_dict_times[case] += time_dict_fills(pairs[case], DICT_BUDGET / ROUNDS / 4,
                                                      -(-MIN_RUNS // ROUNDS), dict)
    width = max(len(mix) for mix in mixes)
    per_line = {}
    for mix in mixes:
        if not fresh:
            for lines in sizes:
                print("program %-*s %9d lines: %d instruction lines, %d label-table entries"
                      % (width, mix, lines, instruction_lines(texts[mix, lines]), len(pairs[mix, lines])))
        for lines in sizes:
            case = (mix, lines)
            runs = sorted(times[case])
            per_line[case] = runs[0] * 1e9 / lines
            line = ("Abi.compile%s %-*s %9d lines: %7.1f ns/line  (min of %d runs; median %.1f)"
                    % (" (fresh table)" if fresh else "", width, mix, lines, per_line[case], len(runs),
                       runs[len(runs) // 2] * 1e9 / lines))
            if fresh and again:
                target = FRESH_TARGET_FACTOR * (again[case] + again["dict", case])
                line += "  fresh-table target %.1f (%.2f of it)" % (target, per_line[case] / target)
            print(line)
        if not fresh:
            for lines in sizes:
                case = (mix, lines)
                runs = sorted(dict_times[case])
                per_line["dict", case] = runs[0] * 1e9 / lines
                print("dict insert %-*s %9d lines: %7.1f ns/line  (%d entries into an empty dict; "
                      "min of %d runs; median %.1f; dict(pairs) in C %.1f); fresh-table target %.1f"
                      % (width, mix, lines, per_line["dict", case], len(pairs[case]), len(runs),
                         runs[len(runs) // 2] * 1e9 / lines, min(c_dict_times[case]) * 1e9 / lines,
                         FRESH_TARGET_FACTOR * (per_line[case] + per_line["dict", case])))
        linear = [per_line[mix, n] for n in LINEAR_SIZES if (mix, n) in per_line]
        if len(linear) == len(LINEAR_SIZES):
            print("linearity %s %s: max/min ns per line = %.2f"
                  % (mix, "/".join("%dk" % (n // 1000) for n in LINEAR_SIZES), max(linear) / min(linear)))
        if (mix, BIG) in per_line and (mix, 64_000) in per_line:
            print("linearity %s 1000k vs 64k: ns per line ratio = %.2f"
                  % (mix, per_line[mix, BIG] / per_line[mix, 64_000]))
    return per_line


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


def child_peak(path, mix):
    abi = load_abi().Abi
    abi.compile(make_program(100, mix=mix))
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
    print("memory, %s, %d lines: program text %.1f MB, machine code %.1f MB, label table %d keys"
          % (mix, text.count("\n"), size / mb, len(code) / mb, len(abi.jump_symbol)))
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


def child_repeat(mix):
    module = load_abi()
    abi, error = module.Abi, module.AsmSyntaxError
    text = make_program(REPEAT_PROGRAM, mix=mix)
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
    print("growth: %d compiles of %d lines (%s), %d of them failing"
          % (REPEAT_COMPILES, REPEAT_PROGRAM, mix, failures))
    print("growth: RSS after the first %d %.2f MB" % (REPEAT_SETTLE, settled / mb))
    print("growth: RSS after all %d %.2f MB" % (REPEAT_COMPILES, final / mb))
    print("growth: RSS after all - after first %d = %.2f MB" % (REPEAT_SETTLE, (final - settled) / mb))


def status_count(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(field + " not in /proc/self/status")


def child_cpu(mix):
    """Processor time against wall time over a loop of compiles: how many
    threads were busy on average, the caller's included."""
    abi = load_abi().Abi
    threads_before = status_count("Threads")
    text = make_program(CPU_PROGRAM, mix=mix)
    abi.compile(text)
    compiles = 0
    wall_start, cpu_start = time.perf_counter(), time.process_time()
    while time.perf_counter() - wall_start < CPU_SECONDS:
        abi.compile(text)
        compiles += 1
    wall, cpu = time.perf_counter() - wall_start, time.process_time() - cpu_start
    threads_after = status_count("Threads")
    print("threads, %s, %d lines: %d compiles in %.2f s, CPU time / wall time = %.2f"
          % (mix, CPU_PROGRAM, compiles, wall, cpu / wall))
    print("threads: %d before the first compile, %d after compiling"
          % (threads_before, threads_after))


def memory(mixes):
    for mix in mixes:
        with tempfile.NamedTemporaryFile("w", suffix=".seq", delete=False, newline="") as source:
            source.write(make_program(BIG, mix=mix))
        try:
            for args in (["--child-peak", source.name], ["--child-repeat"], ["--child-cpu"]):
                sys.stdout.flush()
                subprocess.run([sys.executable, os.path.abspath(__file__), "--mix", mix] + args, check=True)
        finally:
            os.unlink(source.name)


def distinct(mixes, sizes):
    """Each size over programs of other seeds, compiled in turn into an
    emptied label table; prints ns per line and the sizes' spread."""
    abi = load_abi().Abi
    for mix in mixes:
        per_line = {}
        for lines in sizes:
            count = max(1, LINEAR_SIZES[-1] // lines)
            texts = [make_program(lines, seed=SEED + 1 + k, mix=mix) for k in range(count)]
            for text in texts:
                abi.compile(text)
            best, spent = [], 0.0
            while len(best) < max(MIN_RUNS, ROUNDS * count) or (spent < TIME_BUDGET and len(best) < MAX_RUNS):
                for text in texts:
                    best += time_compiles(abi, text, 0, 1, fresh=True)
                    spent += best[-1]
            best.sort()
            per_line[lines] = best[0] * 1e9 / lines
            print("Abi.compile (distinct programs) %s %9d lines: %7.1f ns/line  (%d programs in turn; "
                  "min of %d runs; median %.1f)"
                  % (mix, lines, per_line[lines], count, len(best), best[len(best) // 2] * 1e9 / lines))
        linear = [per_line[n] for n in LINEAR_SIZES if n in per_line]
        if len(linear) == len(LINEAR_SIZES):
            print("linearity (distinct programs) %s %s: max/min ns per line = %.2f"
                  % (mix, "/".join("%dk" % (n // 1000) for n in LINEAR_SIZES), max(linear) / min(linear)))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mix", choices=MIXES + ("all",), default="broad",
                        help="the program's mix (default broad); all: broad and classic")
    parser.add_argument("--big", action="store_true", help="also time the 1,000,000-line program")
    parser.add_argument("--memory", action="store_true",
                        help="also measure peak memory, growth, CPU against wall time and threads")
    parser.add_argument("--sizes", metavar="N,N,...", help="time these sizes instead")
    parser.add_argument("--fresh", action="store_true", help="also time compiles into an emptied label table")
    parser.add_argument("--distinct", action="store_true",
                        help="also time distinct programs of each size in turn, each into an emptied label table")
    parser.add_argument("--child-peak", metavar="PATH", help=argparse.SUPPRESS)
    parser.add_argument("--child-repeat", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--child-cpu", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args(argv[1:])
    if args.child_peak:
        child_peak(args.child_peak, args.mix)
        return 0
    if args.child_repeat:
        child_repeat(args.mix)
        return 0
    if args.child_cpu:
        child_cpu(args.mix)
        return 0
    mixes = ("broad", "classic") if args.mix == "all" else (args.mix,)
    header(argv, mixes)
    sizes = tuple(int(n) for n in args.sizes.split(",")) if args.sizes else SIZES
    sizes += (BIG,) if args.big else ()
    again = speed(mixes, sizes)
    if args.fresh:
        speed(mixes, sizes, fresh=True, again=again)
    if args.distinct:
        distinct(mixes, sizes)
    if args.memory:
        memory(mixes)
    print("# load average at end: %.2f %.2f %.2f" % os.getloadavg())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
