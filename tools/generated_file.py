"""The command line every generator of a checked-in file shares.

`python tools/NAME.py` writes the file; `python tools/NAME.py --check` writes
nothing and exits 1 when the file on disk is not what the generator makes,
which is how a stale file is caught before it is committed.
"""

import sys
from pathlib import Path
from typing import List


def write_or_check(argv: List[str], target: Path, text: str, usage: str) -> int:
    """Write `text` to `target`, or with --check compare them; the exit status."""
    regenerate = "python tools/%s" % Path(argv[0]).name
    if argv[1:] == ["--check"]:
        if not target.exists() or target.read_text(encoding="utf-8") != text:
            print("%s is stale; regenerate it with: %s" % (target.name, regenerate), file=sys.stderr)
            return 1
        return 0
    if argv[1:]:
        print(usage.strip(), file=sys.stderr)
        return 2
    target.parent.mkdir(exist_ok=True)
    target.write_text(text, encoding="utf-8")
    return 0
