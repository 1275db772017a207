"""The benchmarks' programs, written by the tests' program generator
(tests/python/sequencer_programs.py), so that the tests and the benchmarks
draw the same lines.

    python bench/program.py [--mix NAME] LINES [SEED] > program.seq
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))

from sequencer_programs import DEFAULT_MIX, MIXES, SEED, check_broad, main, make_program  # noqa: E402,F401

if __name__ == "__main__":
    sys.exit(main(sys.argv))
