"""Where orrery-asm writes: every kind of output file, failures that keep the old
output, permissions, and outputs that would overwrite an input."""

import errno
import os
import stat
import subprocess
from pathlib import Path

import pytest

from cli_run import PROGRAM, big_program, process, run, workdir, write  # noqa: F401
from orrery.compiler.assembler import Abi
from orrery.compiler.cli import outputs

CODE = Abi.compile(PROGRAM)


@pytest.fixture
def umask():
    old = os.umask(0o022)
    yield
    os.umask(old)


@pytest.fixture
def no_rename(monkeypatch):
    """Fail the test if the output is written through a temporary file.

    Also keeps a faulty build from renaming a plain file over /dev/null.
    """
    def refuse(*args, **kwargs):
        raise AssertionError("wrote through a temporary file")
    for name in ["replace", "rename"]:
        monkeypatch.setattr(os, name, refuse)


def tree(top):
    """Every name under top, relative to it: a temporary left behind shows up."""
    names = set()
    for root, dirs, files in os.walk(str(top)):
        names.update(os.path.relpath(os.path.join(root, name), str(top)) for name in dirs + files)
    return names


OLD = b"old output, longer than the new one" * 10


def old_file(name, mode):
    Path(name).parent.mkdir(exist_ok=True)
    Path(name).write_bytes(OLD)
    os.chmod(name, mode)


# Each setup leaves the -o path as one kind of file; after writing, every name
# in `names` must read the new code as one and the same file.
REGULAR_TARGETS = [
    # setup, -o path, names, expected mode
    pytest.param(lambda: None, "out.bin", ["out.bin"], 0o644, id="new file"),
    pytest.param(lambda: old_file("out.bin", 0o640), "out.bin", ["out.bin"], 0o640,
                 id="existing file keeps its mode"),
    pytest.param(lambda: (old_file("sub/real.bin", 0o600), os.symlink("sub/real.bin", "link.bin")),
                 "link.bin", ["link.bin", "sub/real.bin"], 0o600, id="symlink"),
    pytest.param(lambda: os.symlink("new.bin", "link.bin"),
                 "link.bin", ["link.bin", "new.bin"], 0o644, id="symlink to a new file"),
    pytest.param(lambda: (old_file("a.bin", 0o640), os.link("a.bin", "b.bin")),
                 "a.bin", ["a.bin", "b.bin"], 0o640, id="hard link"),
]


@pytest.mark.parametrize("setup, given, names, mode", REGULAR_TARGETS)
def test_output_to_a_file(workdir, run, umask, setup, given, names, mode):
    write("count.seq", PROGRAM)
    setup()
    before = tree(workdir)
    links = {name for name in before if os.path.islink(name)}
    assert run("count.seq", "-o", given) == (0, "", "")
    for name in names:
        assert Path(name).read_bytes() == CODE
    assert len({os.stat(name).st_ino for name in names}) == 1
    assert stat.S_IMODE(os.stat(given).st_mode) == mode
    assert {name for name in tree(workdir) if os.path.islink(name)} == links
    assert tree(workdir) == before | set(names)


class TestOutputWrittenDirectly:
    def test_dev_null_stays_a_device(self, workdir, run, no_rename):
        write("count.seq", PROGRAM)
        assert run("count.seq", "-o", os.devnull) == (0, "", "")
        assert stat.S_ISCHR(os.stat(os.devnull).st_mode)

    def test_standard_output(self, workdir, run, no_rename):
        write("count.seq", PROGRAM)
        status, out, err = run("count.seq", "-o", "-")
        assert (status, out.encode("utf-8", "surrogateescape"), err) == (0, CODE, "")
        assert tree(workdir) == {"count.seq"}

    def test_fifo_is_written_not_replaced(self, workdir, run, no_rename):
        write("count.seq", PROGRAM)
        os.mkfifo("out.fifo")
        reader = subprocess.Popen(["cat", "out.fifo"], stdout=subprocess.PIPE)
        try:
            assert run("count.seq", "-o", "out.fifo") == (0, "", "")
            assert reader.communicate(timeout=30)[0] == CODE
        finally:
            reader.kill()
            reader.wait()
        assert stat.S_ISFIFO(os.stat("out.fifo").st_mode)


def make_dir(name, mode=0o755):
    os.mkdir(name)
    os.chmod(name, mode)


UNWRITABLE = [
    # setup, -o path, errno of the reason
    pytest.param(lambda: None, "missing/out.bin", errno.ENOENT, id="missing directory"),
    pytest.param(lambda: os.symlink("missing/out.bin", "link.bin"), "link.bin", errno.ENOENT,
                 id="symlink into a missing directory"),
    pytest.param(lambda: make_dir("out.bin"), "out.bin", errno.EISDIR, id="directory"),
    pytest.param(lambda: write("plain", ""), "plain/out.bin", errno.ENOTDIR, id="through a file"),
    pytest.param(lambda: make_dir("ro", 0o555), "ro/out.bin", errno.EACCES,
                 id="unwritable directory",
                 marks=pytest.mark.skipif(os.geteuid() == 0, reason="root writes anywhere")),
    # Not replaced although the directory would allow it, for root too.
    pytest.param(lambda: old_file("out.bin", 0o444), "out.bin", errno.EACCES, id="mode 0444"),
]


@pytest.mark.parametrize("setup, given, code", UNWRITABLE)
def test_write_error_names_the_given_path(workdir, run, setup, given, code):
    write("count.seq", PROGRAM)
    setup()
    before = tree(workdir)
    contents = {name: Path(name).read_bytes() for name in before if os.path.isfile(name)}
    assert run("count.seq", "-o", given) == (
        1, "", "orrery-asm: %s: error: cannot write: %s\n" % (given, os.strerror(code)))
    assert tree(workdir) == before
    assert {name: Path(name).read_bytes() for name in contents} == contents


def no_space(*args):
    raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))


@pytest.mark.parametrize("links, failing", [
    (1, "write"),            # the temporary fills the file system
    (1, "replace"),
    (2, "posix_fallocate"),  # written in place: the space is reserved first
], ids=["temporary", "rename", "hard link"])
def test_a_failed_write_keeps_the_old_output(workdir, run, monkeypatch, links, failing):
    write("count.seq", PROGRAM)
    old_file("out.bin", 0o644)
    if links == 2:
        os.link("out.bin", "other.bin")
    before = tree(workdir)
    monkeypatch.setattr(os, failing, no_space)
    assert run("count.seq", "-o", "out.bin") == (
        1, "", "orrery-asm: out.bin: error: cannot write: %s\n" % os.strerror(errno.ENOSPC))
    assert Path("out.bin").read_bytes() == OLD
    assert tree(workdir) == before


def test_an_interrupted_write_keeps_the_old_output(workdir, run, monkeypatch):
    write("count.seq", PROGRAM)
    old_file("out.bin", 0o644)
    before = tree(workdir)

    def interrupt(*args):
        raise KeyboardInterrupt()
    monkeypatch.setattr(os, "replace", interrupt)
    assert run("count.seq", "-o", "out.bin") == (130, "", "")
    assert Path("out.bin").read_bytes() == OLD
    assert tree(workdir) == before


@pytest.fixture
def small_file_system(tmp_path):
    """A 256 KB tmpfs, where mounting is allowed."""
    top = tmp_path / "small"
    top.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", str(top)],
                             capture_output=True)
    if mounted.returncode != 0:
        pytest.skip("cannot mount a tmpfs here: %s" % mounted.stderr.decode().strip())
    yield top
    subprocess.run(["umount", str(top)], check=True)


@pytest.mark.parametrize("links", [1, 2])
def test_a_full_file_system_keeps_the_old_output(tmp_path, small_file_system, links):
    program = tmp_path / "big.seq"
    program.write_text(big_program(40_000))   # 320,024 bytes of machine code
    out = small_file_system / "out.bin"
    out.write_bytes(os.urandom(100_000))
    old = out.read_bytes()
    if links == 2:
        os.link(str(out), str(small_file_system / "other.bin"))
    failed = process(str(program), "-o", str(out))
    assert failed.returncode == 1
    assert failed.stderr.decode() == "orrery-asm: %s: error: cannot write: %s\n" % (
        out, os.strerror(errno.ENOSPC))
    assert out.read_bytes() == old
    assert sorted(os.listdir(str(small_file_system))) == ["other.bin", "out.bin"][2 - links:]


class TestKeptAsItWas:
    """A file we may write but not replace is written in place, as itself."""

    def test_another_owner_is_kept(self, workdir, run):
        if os.geteuid() != 0:
            pytest.skip("only root gives a file to another owner")
        old_file("out.bin", 0o664)
        os.chown("out.bin", 12345, 23456)
        write("count.seq", PROGRAM)
        assert run("count.seq", "-o", "out.bin")[0] == 0
        info = os.stat("out.bin")
        assert (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)) == (12345, 23456, 0o664)
        assert Path("out.bin").read_bytes() == CODE

    def test_in_a_directory_we_may_not_write(self, workdir, run, monkeypatch, no_rename):
        old_file("out.bin", 0o644)
        inode = os.stat("out.bin").st_ino
        write("count.seq", PROGRAM)
        real_access = os.access
        monkeypatch.setattr(os, "access", lambda path, mode: (
            False if os.path.isdir(path) else real_access(path, mode)))
        assert run("count.seq", "-o", "out.bin") == (0, "", "")
        assert Path("out.bin").read_bytes() == CODE
        assert os.stat("out.bin").st_ino == inode and tree(workdir) == {"count.seq", "out.bin"}

    def test_the_reservation_is_given_back_when_it_fails(self, workdir):
        # posix_fallocate may have grown the file before it ran out of space.
        old_file("out.bin", 0o644)
        fd = os.open("out.bin", os.O_WRONLY)
        try:
            def grow_then_fail(fd, offset, length):
                os.ftruncate(fd, length)
                no_space()
            real = os.posix_fallocate
            os.posix_fallocate = grow_then_fail
            try:
                with pytest.raises(OSError):
                    outputs._reserve(fd, 10_000)
            finally:
                os.posix_fallocate = real
        finally:
            os.close(fd)
        assert Path("out.bin").read_bytes() == OLD


CLASHES = [
    # setup, argv; the run names the program that the output would overwrite
    pytest.param(lambda: None, ["count.seq", "-o", "count.seq"], id="same name"),
    pytest.param(lambda: os.symlink("count.seq", "alias.seq"), ["count.seq", "-o", "alias.seq"],
                 id="symlink"),
    pytest.param(lambda: os.link("count.seq", "alias.seq"), ["count.seq", "-o", "alias.seq"],
                 id="hard link"),
    # The default output of one program is another program.
    pytest.param(lambda: (write("other.seq", "stop\n"), os.symlink("count.seq", "other.bin")),
                 ["other.seq", "count.seq"], id="another program's output"),
    pytest.param(lambda: None, ["count.seq", "-o", "/dev/fd/{fd}"], id="/dev/fd/N"),
]


@pytest.mark.parametrize("setup, argv", CLASHES)
def test_no_output_overwrites_an_input(workdir, setup, argv):
    write("count.seq", PROGRAM)
    setup()
    before = {name: Path(name).read_bytes() for name in tree(workdir)}
    with open("count.seq", "rb") as program:
        fd = program.fileno()
        failed = process(*[word.format(fd=fd) for word in argv], pass_fds=(fd,))
    assert failed.returncode == 2
    assert failed.stderr.decode().startswith("orrery-asm: error: output ")
    assert failed.stderr.decode().endswith(" would overwrite the program count.seq; nothing written\n")
    assert {name: Path(name).read_bytes() for name in tree(workdir)} == before


@pytest.mark.parametrize("argv, stdout", [
    (["-o", "count.seq", "-"], None),          # standard input is count.seq
    (["--format", "hex", "count.seq"], "ab"),  # standard output appends to it
])
def test_standard_streams_on_an_input(workdir, argv, stdout):
    write("count.seq", PROGRAM)
    with open("count.seq", "rb") as program, open("count.seq", stdout or "rb") as out:
        failed = process(*argv, stdin=program, stdout=out if stdout else subprocess.PIPE,
                         stderr=subprocess.PIPE)
    assert failed.returncode == 2
    assert b"would overwrite the program" in failed.stderr
    assert Path("count.seq").read_text() == PROGRAM
