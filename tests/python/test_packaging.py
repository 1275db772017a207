"""What a release carries: one version number everywhere, and an sdist of the
repository's tracked files and nothing else."""

import os
import shutil
import subprocess
import sys
import tarfile
from importlib.metadata import version as installed_version
from pathlib import Path

import pytest

import orrery.compiler
from orrery.compiler.cli import main

REPO = Path(__file__).resolve().parents[2]


def test_one_version_number(capsys):
    with pytest.raises(SystemExit) as exit_info:
        main(["--version"])
    assert exit_info.value.code == 0
    assert capsys.readouterr().out == "orrery-asm %s\n" % orrery.compiler.__version__
    assert installed_version("orrery-asm") == orrery.compiler.__version__


def tracked_files():
    try:
        listing = subprocess.run(["git", "-C", str(REPO), "ls-files", "-z"],
                                 capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        pytest.skip("not a git checkout")
    return sorted(name for name in listing.decode().split("\0") if name)


def test_sdist_holds_the_tracked_files_only(tmp_path):
    pytest.importorskip("scikit_build_core")
    tracked = tracked_files()
    tree = tmp_path / "tree"
    for name in tracked:
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(str(REPO / name), str(tree / name))
    # What runs leave behind, beside tracked files of the same kinds.
    for name in ["examples/readout.bin", "examples/out/readout.seq", "build/venv/x.py",
                 "python/orrery/compiler/__pycache__/cli.cpython-38.pyc",
                 "python/orrery/compiler/assembler.so", "tests/python/.mypy/x.json",
                 ".hypothesis/examples/x", "dist/old.tar.gz"]:
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        (tree / name).write_bytes(b"\0")
    out = tmp_path / "dist"
    built = subprocess.run([sys.executable, "-c",
                            "import sys; from scikit_build_core.build import build_sdist; "
                            "build_sdist(sys.argv[1])", str(out)],
                           cwd=str(tree), capture_output=True, text=True)
    assert built.returncode == 0, built.stdout + built.stderr
    (archive,) = out.glob("*.tar.gz")
    with tarfile.open(str(archive)) as sdist:
        members = sorted(m.name.split("/", 1)[1] for m in sdist.getmembers()
                         if m.isfile() and m.name.count("/"))
    assert [m for m in members if m != "PKG-INFO"] == tracked


def test_archives_carry_the_last_commits_time(tmp_path):
    # The same time for every entry is what makes two builds of a commit
    # give identical files; a wheel takes it the same way.
    pytest.importorskip("scikit_build_core")
    tracked_files()  # skips outside a checkout
    commit = int(subprocess.run(["git", "-C", str(REPO), "log", "-1", "--format=%ct"],
                                capture_output=True, text=True, check=True).stdout)
    env = {name: value for name, value in os.environ.items() if name != "SOURCE_DATE_EPOCH"}
    built = subprocess.run([sys.executable, "-c",
                            "import sys; sys.path.insert(0, 'tools'); import reproducible_build; "
                            "reproducible_build.build_sdist(sys.argv[1])", str(tmp_path)],
                           cwd=str(REPO), env=env, capture_output=True, text=True)
    assert built.returncode == 0, built.stdout + built.stderr
    (archive,) = tmp_path.glob("*.tar.gz")
    with tarfile.open(str(archive)) as sdist:
        assert {m.mtime for m in sdist.getmembers()} == {commit}
