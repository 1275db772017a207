"""The program the assembler's speed is measured on: a seeded, deterministic
mix of the lines a real sequencer program holds, with a section label about
every 20 lines and jumps and loops to labels before and after them.

    python bench/program.py LINES [SEED] > program.seq

The benchmarks use the default seed; the build trains the core's optimizer
on another, so that the profile it lays the code out by is not the very
text it is measured on.

Only `random.random()` is drawn from, so every CPython from 3.8 on writes the
same text for the same size and both benchmarks can measure the same bytes.
"""

import bisect
import random
import sys

SEED = 1_2023_0611
HEADER_WORDS = 3        # the header's three caps lines come first
TARGET_LIMIT = 0xFFFF   # a jump target is a 16-bit word address

# (weight, mnemonic, words). Weights are per 100 instruction lines: mostly
# one-word arithmetic and moves, a few lines of each signal path.
MIX = (
    (18, "addi", 1), (6, "subi", 1), (5, "add", 1), (2, "sub", 1),
    (3, "andi", 1), (2, "ori", 1), (1, "xori", 1), (1, "muli", 1),
    (1, "slli", 1), (1, "srli", 1), (1, "and", 1),
    (12, "movi", 1), (6, "mov", 1),
    (3, "lw", 1), (3, "sw", 1), (2, "swi", 1),
    (6, "witi", 1), (1, "wit", 1), (2, "wtg", 1),
    (2, "lopi", 1), (1, "lopid", 1), (1, "jali", 1), (2, "blti", 1), (2, "jeqi", 1),
    (2, "cap", 1), (3, "capi", 1), (1, "capi16", 1),
    (4, "plyi", 2), (1, "plyic", 2),
    (2, "fmsi", 2), (1, "fmai", 2),
    (1, "plyiddr", 2), (1, "lodiddr", 2),
)
TOTAL_WEIGHT = sum(w for w, _, _ in MIX)
# Where each kind of jump goes, in labels from the one heading its block:
# loops mostly repeat their own block, jumps and branches go either way.
LOOP_STEPS = (0, 0, 0, -1)
JUMP_STEPS = (-2, -1, 0, 1, 1, 2)


class _Draw:
    """Integers and choices from one seeded stream of floats."""

    def __init__(self, seed):
        self._random = random.Random(seed).random

    def below(self, n):
        return int(self._random() * n)

    def between(self, low, high):
        return low + self.below(high - low + 1)

    def pick(self, items):
        return items[self.below(len(items))]

    def reg(self):
        return "%A" + str(self.below(8))

    def number(self, low, high):
        """A literal as programs write them: mostly decimal, some hex."""
        value = self.between(low, high)
        if value >= 0 and self.below(4) == 0:
            return hex(value).upper().replace("0X", "0x")
        return str(value)


def _operands(draw, mnemonic):
    """The operand text of one line; jump targets are left as None."""
    r, n = draw.reg, draw.number
    if mnemonic in ("add", "sub", "and"):
        return "%s, %s, %s" % (r(), r(), r())
    if mnemonic in ("addi", "subi"):
        return "%s, %s, %s" % (r(), r(), n(-1000, 100000))
    if mnemonic in ("andi", "ori", "xori"):
        return "%s, %s, %s" % (r(), r(), n(0, 0xFFFF))
    if mnemonic == "muli":
        return "%s, %s, %s" % (r(), r(), n(0, 1000))
    if mnemonic in ("slli", "srli"):
        return "%s, %s, %s" % (r(), r(), n(1, 31))
    if mnemonic == "movi":
        return "%s, %s" % (r(), n(-100000, 0xFFFFFF))
    if mnemonic == "mov":
        return "%s, %s" % (r(), r())
    if mnemonic in ("lw", "sw"):
        return "%s, &%s" % (r(), n(0, 255))
    if mnemonic == "swi":
        return "%s, &%s" % (n(-1000, 100000), n(0, 255))
    if mnemonic == "witi":
        return n(1, 100000)
    if mnemonic in ("wit", "wtg"):
        return ""
    if mnemonic in ("lopi", "lopid"):
        return "%s, " % n(1, 1000)
    if mnemonic == "jali":
        return ""
    if mnemonic == "blti":
        return "%s, %s, " % (r(), n(0, 1000))
    if mnemonic == "jeqi":
        return "%s, " % n(0, 1000)
    if mnemonic == "cap":
        return "%s, %s" % (n(0, 7), n(0, 15))
    if mnemonic == "capi":
        return "%s, %s, %s, %s, %s" % (n(0, 7), n(0, 4000), n(0, 4000), n(0, 4000), n(0, 15))
    if mnemonic == "capi16":
        return "%s, %s, %s, %s, %s" % (n(0, 0xFFFF), n(0, 1023), n(0, 1023), n(0, 1023), n(0, 15))
    if mnemonic in ("plyi", "plyic"):
        return "%s, %s, %s, %s, %s, %s, %s" % (
            n(0, 7), n(0, 0xFFFF), n(1, 4000), n(0, 0xFFFF), n(0, 15), n(0, 100_000_000), n(0, 359))
    if mnemonic in ("fmsi", "fmai"):
        return "%s, %s, %s" % (n(0x30000, 0x3000F), n(0, 500_000_000), n(0, 0xFFFF))
    if mnemonic == "plyiddr":
        return "%s, %s, %s, %s, %s, %s, %s, %s" % (
            n(0, 0xFFFFFF), n(0, 15), n(0, 0xFFFF), n(1, 4000), n(0, 3), n(0, 7), n(0, 1), n(1, 2))
    if mnemonic == "lodiddr":
        return "%s, %s, %s, %s" % (n(0, 0xFFFFFF), n(0, 15), n(0, 0xFFFF), n(0, 3))
    raise ValueError(mnemonic)


JUMPS = {"lopi": LOOP_STEPS, "lopid": LOOP_STEPS, "jali": JUMP_STEPS, "blti": JUMP_STEPS, "jeqi": JUMP_STEPS}


def make_program(lines, seed=SEED):
    """`lines` source lines (exactly), every one of them valid, ending in stop."""
    draw = _Draw(seed)
    cumulative = []
    total = 0
    for weight, mnemonic, words in MIX:
        total += weight
        cumulative.append(total)

    out = []             # line texts; jump lines get their target afterwards
    jumps = []           # (index in out, label index of its block, steps)
    label_address = []   # word address of each label
    address = HEADER_WORDS
    next_label = 0       # lines until the next label
    body = max(lines - 1, 0)  # the last line is stop
    while len(out) < body:
        if next_label == 0:
            out.append(".l%d" % len(label_address))
            label_address.append(address)
            next_label = draw.between(15, 25)
            continue
        next_label -= 1
        _, mnemonic, words = MIX[bisect.bisect_right(cumulative, draw.below(TOTAL_WEIGHT))]
        text = _operands(draw, mnemonic)
        if mnemonic in JUMPS:  # "jali " or "blti %A1, 7, ": the target follows
            jumps.append((len(out), len(label_address) - 1, JUMPS[mnemonic]))
            out.append(mnemonic + " " + text)
        else:
            out.append(mnemonic + (" " + text if text else ""))
        address += words
    if lines > 0:
        out.append("stop")

    # Targets: a nearby label, unless its address is beyond what a jump can
    # name; then one of the labels it can name (programs past 64 K words).
    reachable = bisect.bisect_right(label_address, TARGET_LIMIT)
    for index, block, steps in jumps:
        target = min(max(block + draw.pick(steps), 0), len(label_address) - 1)
        if label_address[target] > TARGET_LIMIT:
            target = draw.below(reachable)
        out[index] += ".l%d" % target
    return "".join(line + "\n" for line in out)


def main(argv):
    args = argv[1:]
    if len(args) not in (1, 2) or not all(a.isdigit() for a in args):
        sys.stderr.write("usage: python bench/program.py LINES [SEED] > program.seq\n")
        return 2
    seed = int(args[1]) if len(args) == 2 else SEED
    sys.stdout.write(make_program(int(args[0]), seed))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
