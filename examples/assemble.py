"""Assemble a sequencer program file and print its machine code.

Usage: python3 examples/assemble.py PROGRAM

Prints one 64-bit word per line: its word address (the three header words
come first, at 0 to 2) and the little-endian word as 16 hex digits.
"""
import sys

from orrery.compiler.assembler import Abi, AsmSyntaxError

WORD_BYTES = 8


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    path = argv[1]
    with open(path, encoding="utf-8") as source:
        program = source.read()
    try:
        code = Abi.compile(program)
    except AsmSyntaxError as error:
        print("%s: %s" % (path, error), file=sys.stderr)
        return 1
    for address in range(len(code) // WORD_BYTES):
        word = code[address * WORD_BYTES:(address + 1) * WORD_BYTES]
        print("%4d: %016x" % (address, int.from_bytes(word, "little")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
