"""Sequencer programs for the tests and the benchmarks: a seeded,
deterministic mix of the lines a real sequencer program holds, with a
section label about every 20 instruction lines and jumps and loops to labels
before and after them.

    python tests/python/sequencer_programs.py [--mix NAME] LINES [SEED] > program.seq

(bench/program.py is the same command.)

Mixes (`make_program(lines, seed, mix=NAME)`):

  broad       the command line's default: every instruction class that
              assembles, mostly arithmetic and moves, in every operand
              notation (decimal, signed, leading zeros, 0x/0o/0b, digits
              grouped by underscores, 64-bit where the field is, event
              expressions), "$n" and label targets before and after the
              line, mnemonics in upper and mixed case, comments (some of
              a few hundred characters), blank lines, indentation, the
              three kinds of operand separator and trailing comments.
  broad-crlf  the same text with CR LF line ends.
  classic     one-word arithmetic and moves, waits, captures, playback and
              synthesiser lines in one plain notation: 33 mnemonics, lower
              case, ", " between operands, no comment or blank line.
              `make_program`'s default, so that callers written for it get
              the very text they always had.

The benchmarks use the default seed.

Only `random.random()` is drawn from, so every CPython from 3.8 on writes the
same text for the same size, mix and seed, and both benchmarks can measure
the same bytes.
"""

import argparse
import bisect
import random
import sys

SEED = 1_2023_0611
HEADER_WORDS = 3        # the header's three caps lines come first
TARGET_LIMIT = 0xFFFF   # a jump target is a 16-bit word address
MIXES = ("broad", "broad-crlf", "classic")
DEFAULT_MIX = "broad"   # of the command line and the benchmarks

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

    def roll(self):
        """A float in [0, 1), for choosing among shares."""
        return self._random()

    def chance(self, p):
        return self._random() < p

    def below(self, n):
        return int(self._random() * n)

    def wide_below(self, n):
        """Below `n` with every bit drawn, for ranges wider than a float's."""
        if n <= 1 << 32:
            return self.below(n)
        return ((self.below(1 << 32) << 32) | self.below(1 << 32)) % n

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


def make_program(lines, seed=SEED, mix="classic"):
    """`lines` source lines (exactly), every one of them valid, ending in stop."""
    if mix == "classic":
        return _classic_program(lines, seed)
    if mix == "broad":
        return _broad_program(lines, seed)
    if mix == "broad-crlf":
        return _broad_program(lines, seed).replace("\n", "\r\n")
    raise ValueError("unknown mix %r; the mixes are %s" % (mix, ", ".join(MIXES)))


def _classic_program(lines, seed):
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


# --- the broad mix ----------------------------------------------------------
#
# Operand kinds: "r" a register, upper case (most classes look registers up
# as written); "R" a register of a class that upper-cases its operands (mov,
# movi, dbg), so any case; "e" an event expression; "t" a jump target, always
# last. A number is (smallest, largest, usual smallest, usual largest,
# events): most values are drawn from the usual range, some from all the
# field holds, a few are its very ends; `events`, the share of values
# written as an event expression instead.

I32 = (-(1 << 31), (1 << 31) - 1)
U32 = (0, (1 << 32) - 1)


def _n(low, high, usual_low=None, usual_high=None, events=0.0):
    return (low, high, low if usual_low is None else usual_low,
            high if usual_high is None else usual_high, events)


_R3 = ("r", "r", "r")
_RRI_ADD = ("r", "r", _n(*I32, -64, 1000, events=0.01))
_RRI_MASK = ("r", "r", _n(*I32, 0, 0xFFFF, events=0.12))
_RRI_SMALL = ("r", "r", _n(*I32, 0, 255))
_RRI_SHIFT = ("r", "r", _n(0, 31, 1, 31))
_COUNT_TARGET = (_n(*U32, 1, 1000), "t")
_BRANCH = ("r", _n(*U32, 0, 1000), "t")
_PLAY = (_n(0, 255, 0, 7), _n(0, 0xFFFF), _n(1, 0xFFFF, 1, 4000), _n(0, 0xFFFF),
         _n(0, 255, 0, 15), _n(*U32, 0, 100_000_000), _n(0, 0xFFFF, 0, 359))
_CAPTURE = (_n(0, 255, 0, 7), _n(0, 0xFFFF, 0, 4000), _n(0, 0xFFFF, 0, 4000),
            _n(0, 0xFFFF, 0, 4000), _n(0, 15))
_SYNTH = (_n(*U32, 0x30000, 0x3000F), _n(*U32, 0, 500_000_000), _n(*U32, 0, 0xFFFF))

# (weight per 1,000 instruction lines, mnemonic, words, operands). Every key
# of the built-in registry whose lines assemble is here but none, sectionflag
# and commentflag, which _broad_program writes as lines of their own; cse,
# ply, fms and fma are registered but never assemble.
BROAD = (
    # arithmetic with an immediate: a quarter of all lines
    (130, "addi", 1, _RRI_ADD), (40, "subi", 1, _RRI_ADD), (10, "muli", 1, _RRI_SMALL),
    (12, "slli", 1, _RRI_SHIFT), (10, "srli", 1, _RRI_SHIFT), (22, "andi", 1, _RRI_MASK),
    (15, "ori", 1, _RRI_MASK), (8, "xori", 1, _RRI_MASK), (6, "eqi", 1, _RRI_SMALL),
    (6, "sltiu", 1, _RRI_SMALL),
    # arithmetic on registers
    (40, "add", 1, _R3), (15, "sub", 1, _R3), (6, "mul", 1, _R3), (5, "sll", 1, _R3),
    (5, "srl", 1, _R3), (8, "and", 1, _R3), (7, "or", 1, _R3), (5, "xor", 1, _R3),
    (4, "eq", 1, _R3), (4, "sltu", 1, _R3), (4, "not", 1, ("r", "r")),
    # moves
    (110, "movi", 1, ("R", _n(*I32, -1000, 0xFFFFFF, events=0.05))),
    (60, "mov", 1, ("R", "R")), (3, "dbg", 1, ("R",)),
    # data cache
    (28, "lw", 1, ("r", ("&",) + _n(*I32, 0, 4095))),
    (24, "sw", 1, ("r", ("&",) + _n(0, 255))),
    (16, "swi", 1, (_n(*I32, -1000, 100000, events=0.06), ("&",) + _n(0, 255))),
    # event register
    (8, "elw", 1, ("r",)), (12, "eclr", 1, ("e",)), (4, "nlw", 1, ("r",)), (4, "nsw", 1, ("r",)),
    # waits
    (55, "witi", 1, (_n(0, I32[1], 1, 100000),)), (8, "wit", 1, ()), (18, "wtg", 1, ()),
    (5, "wnt", 1, ()), (4, "wjr", 1, ()),
    # jumps and branches
    (14, "jali", 1, ("t",)), (3, "jal", 1, ("r",)), (3, "jr", 3, ("r",)), (8, "j", 3, ("t",)),
    (2, "jji", 3, ("t",)), (4, "blt", 1, _R3), (4, "beq", 1, _R3), (14, "blti", 1, _BRANCH),
    (10, "beqi", 1, _BRANCH), (8, "bnqi", 1, _BRANCH), (3, "jeq", 1, ("r", "r")),
    (2, "jj", 3, ("r", "r")), (8, "jeqi", 1, _COUNT_TARGET),
    (4, "csei", 1, (_n(0, 0xFFFF, 0, 1000), "t")), (2, "jsw", 1, ("r",)), (2, "jmov", 1, ("r",)),
    # loops
    (16, "lopi", 1, _COUNT_TARGET), (5, "lopid", 1, _COUNT_TARGET), (3, "lopit", 1, _COUNT_TARGET),
    (3, "lopiq", 1, _COUNT_TARGET), (4, "lop", 1, ("r", "r")), (2, "lopd", 1, ("r", "r")),
    (2, "lopt", 1, ("r", "r")), (2, "lopq", 1, ("r", "r")),
    # capture
    (4, "caps", 1, (_n(0, 0xFFFF, 0, 7), "r")), (10, "cap", 1, (_n(0, 255, 0, 7), _n(0, 15))),
    (3, "capj", 1, (_n(0, 255, 0, 7), _n(0, 15))), (15, "capi", 1, _CAPTURE),
    (4, "capij", 1, _CAPTURE),
    (6, "capi16", 1, (_n(0, 0xFFFF), _n(0, 1023), _n(0, 1023), _n(0, 1023), _n(0, 15))),
    # readout: the threshold is a 64-bit field
    (6, "pth", 2, (_n(0, 255, 0, 7), _n(0, (1 << 64) - 1, 0, 100000))),
    (2, "pth", 2, (_n(0, 255, 0, 7), _n(0, (1 << 64) - 1, 1 << 32, (1 << 64) - 1))),
    (6, "prot", 2, (_n(0, 255, 0, 7), _n(*I32, -100000, 100000), _n(*I32, -100000, 100000))),
    # synthesis and playback
    (20, "fmsi", 2, _SYNTH), (8, "fmai", 2, _SYNTH),
    (30, "plyi", 2, _PLAY), (8, "plyic", 2, _PLAY),
    (8, "plyiddr", 2, (_n(*U32, 0, 0xFFFFFF), _n(0, 0xFFFF, 0, 15), _n(0, 0xFFFF), _n(*U32, 1, 4000),
                       _n(0, 3), _n(0, 7), _n(0, 1), _n(1, 2))),
    (6, "lodiddr", 2, (_n(*U32, 0, 0xFFFFFF), _n(0, 0xFFFF, 0, 15), _n(0, 0xFFFF), _n(0, 3))),
    (15, "nop", 1, ()), (2, "frst", 1, ()), (2, "drst", 1, ()),
)
BROAD_TOTAL = sum(row[0] for row in BROAD)


_LINES_OF_THEIR_OWN = ("stop", "none", "commentflag", "sectionflag")


def check_broad(abi_map):
    """What keeps BROAD from being the registry's every assembling class, as texts.

    `abi_map` is the assembler's registry, of whose classes the built-in
    ones count; a class that is refused (cse, ply,
    fms, fma) or takes no words (the line markers) is no line of BROAD, and
    the lines of their own (stop, which ends every program, none,
    commentflag and sectionflag) are written apart from it.
    """
    problems = []
    rows = {}
    for _, mnemonic, words, operands in BROAD:
        rows.setdefault(mnemonic, (words, operands))
    for key, cls in abi_map.items():
        if cls.__module__ != "orrery.compiler.assembler":
            continue  # defined by the host, after the module loaded
        if key not in rows:
            if cls.abi_count and not _refused(cls) and key not in _LINES_OF_THEIR_OWN:
                problems.append("%s: no line in BROAD" % key)
            continue
        words, operands = rows.pop(key)
        if words != cls.abi_count:
            problems.append("%s: BROAD says %d words, the class %d" % (key, words, cls.abi_count))
    problems += ["%s: in BROAD, not in the registry" % key for key in rows]
    return problems


def _refused(cls):
    """Whether every line of the class is refused before it is encoded."""
    try:
        cls(*["0"] * 9, line_num=0)
    except RuntimeError:
        return True
    except Exception:  # a class that reads its texts when it is encoded
        pass
    return False
BROAD_JUMPS = {"lopi": LOOP_STEPS, "lopid": LOOP_STEPS, "lopit": LOOP_STEPS, "lopiq": LOOP_STEPS}

# Shares of all source lines; instruction and label lines make up the rest.
COMMENT_SHARE = 0.055
BLANK_SHARE = 0.035
LONG_COMMENT_SHARE = 0.0025     # a comment of a few hundred characters
RARE_SHARE = 0.001              # each of: none, commentflag, sectionflag NAME
# Of the jumps that name a target, those that name a position ("$n").
POSITION_TARGET_SHARE = 0.15

REGISTERS = ("%A0", "%A1", "%A2", "%A3", "%A4", "%A5", "%A6", "%A7")
SPECIAL_REGISTERS = ("%S0", "%WA", "%WP", "%WS", "%WL", "%PCD", "%PDL", "%PAL")
NAMED_EVENTS = ("!DRED", "!PLED", "!EVTG")
LABEL_STEMS = ("loop", "wait", "readout", "capture", "play", "ddr", "sweep", "init", "l", "idle")
WORDS = ("set", "the", "drive", "amplitude", "phase", "of", "channel", "wait", "for", "trigger",
         "readout", "window", "ramp", "up", "down", "sweep", "next", "point", "repeat", "until",
         "threshold", "reset", "counter", "capture", "length", "delay", "qubit", "pulse", "frame",
         "calibrate", "offset", "DDR", "page", "fifo", "load", "event", "mask", "clear", "loop")


def _literal(draw, value):
    """`value` in one of the notations programs write: mostly decimal."""
    if value < 0:
        digits = str(-value)
        if value < -999 and draw.chance(0.04):
            digits = _grouped(digits, 3)
        elif draw.chance(0.02):
            digits = "0" + digits
        return "-" + digits
    roll = draw.roll()
    if roll < 0.62:
        return str(value)
    if roll < 0.66:
        return "+" + str(value)
    if roll < 0.69:
        return "0" * draw.between(1, 3) + str(value)
    if roll < 0.72 and value > 999:
        return _grouped(str(value), 3)
    if roll < 0.82:
        return "0x%x" % value
    if roll < 0.90:
        return "0x%X" % value
    if roll < 0.93:
        digits = "%X" % value if draw.chance(0.5) else "%x" % value
        if len(digits) > 4 and draw.chance(0.6):
            return "0x" + _grouped(digits, 4)
        return "0x_" + digits
    if roll < 0.96 and value < 1 << 16:
        return ("0b_" if draw.chance(0.2) else "0b") + bin(value)[2:]
    if roll < 0.97:
        return ("0o_" if draw.chance(0.2) else "0o") + oct(value)[2:]
    return str(value)


def _grouped(digits, size):
    """Digits in groups of `size` from the right, joined by underscores."""
    head = len(digits) % size or size
    groups = [digits[:head]] + [digits[i:i + size] for i in range(head, len(digits), size)]
    return "_".join(groups)


def _value(draw, low, high, usual_low, usual_high):
    roll = draw.roll()
    if roll < 0.92:
        return usual_low + draw.wide_below(usual_high - usual_low + 1)
    if roll < 0.98:
        return low + draw.wide_below(high - low + 1)
    return high if draw.chance(0.6) else low


def _events(draw, last):
    """An event expression; as the line's last operand, now and then with
    blanks around its first "|" (the line splits at blanks: the events after
    them become operands the class does not take, so only the first counts)."""
    names = []
    for _ in range(1 + (draw.below(100) >= 70) + (draw.below(100) >= 92)):
        names.append(draw.pick(NAMED_EVENTS) if draw.chance(0.15) else "!E%d" % draw.below(16))
    if last and len(names) > 1 and draw.chance(0.08):
        return names[0] + draw.pick((" | ", " |")) + "|".join(names[1:])
    return "|".join(names)


def _register(draw, any_case):
    name = draw.pick(SPECIAL_REGISTERS) if draw.chance(0.05) else draw.pick(REGISTERS)
    if any_case and draw.chance(0.12):
        return name.lower() if draw.chance(0.7) else name[:2] + name[2:].lower()
    return name


def _cased(draw, word):
    """Mostly lower case, as written; some upper and some mixed case."""
    roll = draw.roll()
    if roll < 0.93:
        return word
    if roll < 0.98:
        return word.upper()
    return "".join(c.upper() if draw.chance(0.5) else c for c in word)


def _comment_text(draw, low, high):
    text = []
    length = draw.between(low, high)
    while sum(len(w) + 1 for w in text) < length:
        text.append(draw.pick(WORDS))
    return " ".join(text)


def _comment_line(draw):
    roll = draw.roll()
    if roll < 0.7:
        return "# " + _comment_text(draw, 10, 60)
    if roll < 0.85:
        return "    # " + _comment_text(draw, 10, 50)
    if roll < 0.95:
        return "#" + _comment_text(draw, 5, 30)
    return "# " + "-" * draw.between(3, 20) + " " + _comment_text(draw, 5, 20) + " " + "-" * draw.between(3, 40)


def _label_name(index, stem):
    return ".%s_%d" % (stem, index)


def _label_spelled(draw, name, usual=0.92):
    """A lower-case label as a line writes it: mostly so, now and then upper
    case or capitalised (labels are found regardless of case)."""
    roll = draw.roll()
    if roll < usual:
        return name
    if roll < (1 + usual) / 2:
        return name.upper()
    return "." + name[1:2].upper() + name[2:]


def _broad_line(draw, mnemonic, operands, indent):
    """The text of one instruction line, its target (if any) as "{}"."""
    separator = draw.pick((", ",) * 16 + (",",) * 2 + (" ",) + (" , ",))
    if mnemonic == "caps" and draw.chance(0.7):
        separator = " "   # as the header writes it
    texts = []
    for i, kind in enumerate(operands):
        last = i == len(operands) - 1
        if kind == "r":
            texts.append(_register(draw, False))
        elif kind == "R":
            texts.append(_register(draw, True))
        elif kind == "e":
            texts.append(_events(draw, last))
        elif kind == "t":
            texts.append("{}")
        elif kind[0] == "&":
            texts.append("&" + _literal(draw, _value(draw, *kind[1:5])))
        elif kind[4] and draw.chance(kind[4]):
            texts.append(_events(draw, last))
        else:
            texts.append(_literal(draw, _value(draw, *kind[:4])))
    line = indent + _cased(draw, mnemonic)
    if texts:
        line += " " + separator.join(texts)
    roll = draw.roll()
    if roll < 0.04:
        line += draw.pick(("  # ", " # ", "    # ")) + _comment_text(draw, 5, 40)
    elif roll < 0.041:
        line += " # " + _comment_text(draw, 200, 500)
    elif roll < 0.05:
        line += " " * draw.between(1, 3)
    return line


def _broad_program(lines, seed):
    draw = _Draw(seed)
    cumulative = []
    total = 0
    for row in BROAD:
        total += row[0]
        cumulative.append(total)

    out = []               # line texts; jump lines get their target afterwards
    jumps = []             # (index in out, label index of its block, steps, position)
    label_names = []       # the name of each label, as defined
    label_address = []     # word address of each label
    position_address = [0, 1, 2]   # "$n": the word address of the n-th position
    address = HEADER_WORDS
    next_label = 0         # instruction lines until the next label
    indent = ""
    body = max(lines - 1, 0)   # the last line is stop
    while len(out) < body:
        roll = draw.roll()
        if roll < COMMENT_SHARE:
            out.append(_comment_line(draw))
            continue
        roll -= COMMENT_SHARE
        if roll < BLANK_SHARE:
            out.append("" if draw.chance(0.85) else " " * draw.between(1, 8))
            continue
        roll -= BLANK_SHARE
        if roll < LONG_COMMENT_SHARE:
            out.append("# " + _comment_text(draw, 200, 600))
            continue
        roll -= LONG_COMMENT_SHARE
        if roll < 3 * RARE_SHARE:
            kind = min(int(roll / RARE_SHARE), 2)
            if kind == 0:      # an empty instruction: a position of no words
                out.append(indent + _cased(draw, "none"))
                position_address.append(address)
            elif kind == 1:
                out.append(_cased(draw, "commentflag") + " " + _comment_text(draw, 5, 40))
            else:              # a label no jump names: it has no dot
                out.append(_cased(draw, "sectionflag") + " " + draw.pick(LABEL_STEMS).upper()
                           + "_%d" % len(out))
            continue
        if next_label == 0:
            name = _label_spelled(draw, _label_name(len(label_names), draw.pick(LABEL_STEMS)))
            if draw.chance(0.02):   # the section line through the registry
                line = _cased(draw, "sectionflag") + " " + name
            else:
                line = name + (" # " + _comment_text(draw, 5, 30) if draw.chance(0.05) else "")
            out.append(line)
            label_names.append(name)   # jumps mostly name it as it is defined
            label_address.append(address)
            next_label = draw.between(15, 25)
            indent = draw.pick(("",) * 6 + ("    ",) * 3 + ("  ",))
            continue
        next_label -= 1
        _, mnemonic, words, operands = BROAD[bisect.bisect_right(cumulative, draw.below(BROAD_TOTAL))]
        line = _broad_line(draw, mnemonic, operands, indent)
        if "t" in operands:
            steps = BROAD_JUMPS.get(mnemonic, JUMP_STEPS)
            jumps.append((len(out), len(label_names) - 1, steps, len(position_address)))
        out.append(line)
        position_address.append(address)
        address += words
    if lines > 0:
        out.append(_cased(draw, "stop"))
        position_address.append(address)

    # Targets: mostly a nearby label, some a position a few lines before or
    # after the jump's own; either must be a 16-bit word address, so past
    # 64 K words one that is. A position's target is its address plus the
    # header's three words.
    reachable_labels = bisect.bisect_right(label_address, TARGET_LIMIT)
    reachable_positions = bisect.bisect_right(position_address, TARGET_LIMIT - HEADER_WORDS)
    last_position = len(position_address) - 1
    for index, block, steps, position in jumps:
        if draw.chance(POSITION_TARGET_SHARE) or block < 0:
            if draw.chance(0.03):
                target = draw.below(HEADER_WORDS)   # the program's start
            else:
                target = min(max(position + draw.between(-30, 30), 0), last_position)
            if position_address[target] > TARGET_LIMIT - HEADER_WORDS:
                target = draw.below(reachable_positions)
            text = "$%d" % target
        else:
            target = min(max(block + draw.pick(steps), 0), len(label_names) - 1)
            if label_address[target] > TARGET_LIMIT:
                target = draw.below(reachable_labels)
            text = label_names[target]
            if draw.chance(0.06):
                text = _label_spelled(draw, text.lower(), 0.34)
        out[index] = out[index].replace("{}", text)
    return "".join(line + "\n" for line in out)


def main(argv):
    parser = argparse.ArgumentParser(
        prog="python bench/program.py",
        description="Write a sequencer program to standard output.")
    parser.add_argument("lines", type=int, help="source lines, the last one stop")
    parser.add_argument("seed", type=int, nargs="?", default=SEED, help="default %(default)s")
    parser.add_argument("--mix", choices=MIXES, default=DEFAULT_MIX, help="default %(default)s")
    args = parser.parse_args(argv[1:])
    if args.lines < 0:
        parser.error("LINES must not be negative")
    # Bytes, so that the CR LF mix keeps its line ends on every platform.
    sys.stdout.buffer.write(make_program(args.lines, args.seed, args.mix).encode("ascii"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
