"""Time and peak memory of `disassemble` in the installed package, each input
in a child process of its own so that nothing else has touched its heap.

    python bench/disasm_bench.py              8 MB of zeros, a broad-mix program, jumps
    python bench/disasm_bench.py --mb 80      inputs of about 80 MB instead

For each input it prints the seconds one call takes and, over the input's
size, the memory the result holds and the peak beyond it (peak RSS during
the call minus RSS after it with the result still held, the allocator's
free memory handed back first). The target for the peak beyond the result is
16 bytes per input byte.
"""

import argparse
import gc
import os
import subprocess
import sys
import time

from compile_bench import status_bytes, trim_heap
from program import make_program

KINDS = ("zeros", "broad", "jumps")
TARGET = 16.0


def machine_code(kind, size):
    from orrery.compiler.assembler import Abi
    if kind == "zeros":
        return bytes(size)
    if kind == "broad":
        # About 7.7 bytes of machine code a line.
        return Abi.compile(make_program(max(1, size * 10 // 77), mix="broad"))
    return Abi.compile(".top\n" + "jali .top\njali $4\n" * (size // 16))


def child(kind, size):
    from orrery.compiler import disassemble
    data = machine_code(kind, size)
    from orrery.compiler.assembler import Abi
    Abi.jump_symbol.clear()
    disassemble(data[:800])
    gc.collect()
    trim_heap()
    before = status_bytes("VmRSS")
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")  # VmHWM starts again from the present RSS
    start = time.perf_counter()
    result = disassemble(data)
    seconds = time.perf_counter() - start
    peak = status_bytes("VmHWM")
    trim_heap()
    after = status_bytes("VmRSS")
    n = len(data)
    print("disassemble %-5s %6.1f MB, %8d lines: %6.2f s; result %5.1f B/input byte, "
          "peak beyond the result %5.1f B/input byte (target %g)"
          % (kind, n / 1e6, len(result.lines), seconds, (after - before) / n, (peak - after) / n, TARGET))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=float, default=8.0, help="input size in MB (default 8)")
    parser.add_argument("--child", nargs=2, metavar=("KIND", "BYTES"), help=argparse.SUPPRESS)
    args = parser.parse_args(argv[1:])
    if args.child:
        child(args.child[0], int(args.child[1]))
        return 0
    size = int(args.mb * (1 << 20)) // 8 * 8
    print("# %s, Python %s" % (os.uname().machine, sys.version.split()[0]))
    for kind in KINDS:
        sys.stdout.flush()
        subprocess.run([sys.executable, os.path.abspath(__file__), "--child", kind, str(size)], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
