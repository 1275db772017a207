"""The package's build backend: scikit-build-core, with one time for every
archive entry, so that two builds of one source give the same wheel.

The time is SOURCE_DATE_EPOCH when it is set; else the last commit's, in a
git checkout; else, in an unpacked sdist, the time its files carry (the
sdist was written with the commit's). pyproject.toml names this module as
the backend and turns on scikit-build-core's reproducible wheels, which
also fix the files' permissions and order.
"""

import os
import subprocess
from pathlib import Path
from typing import Optional

from scikit_build_core.build import *  # noqa: F401,F403 - the backend's hooks
from scikit_build_core.build import __all__  # noqa: F401

SOURCE = Path(__file__).resolve().parent.parent


def source_time() -> Optional[str]:
    """The last commit's time in seconds, or the unpacked sdist's; None elsewhere."""
    try:
        top = subprocess.run(["git", "rev-parse", "--show-toplevel"], cwd=str(SOURCE),
                             capture_output=True, text=True, check=True).stdout.strip()
        if Path(top).resolve() == SOURCE:
            return subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=str(SOURCE),
                                  capture_output=True, text=True, check=True).stdout.strip() or None
    except (OSError, subprocess.CalledProcessError):
        pass
    if (SOURCE / "PKG-INFO").is_file():
        return str(int((SOURCE / "pyproject.toml").stat().st_mtime))
    return None


if "SOURCE_DATE_EPOCH" not in os.environ:
    _time = source_time()
    if _time:
        os.environ["SOURCE_DATE_EPOCH"] = _time
