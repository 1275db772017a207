"""Where an output goes, and how it is written so that a failure keeps the old one.

The rule, for each kind of output:

- standard output (``-``), devices, FIFOs and magic links such as /dev/stdout
  are written directly: renaming over them would put a plain file there;
- a new file, and an existing file with one link in a directory we may
  write, get a complete temporary file beside them that is then renamed into
  place, with the old file's permissions, owner and group;
- an existing file with several hard links, or in a directory we may not
  write (or a sticky one that keeps us from renaming), is rewritten in place,
  so that every name keeps the file: the space is reserved first
  (posix_fallocate), so that a full file system fails before a byte changes;
- a file without write permission (mode 0444 counts, also for root) is not
  written at all.

All outputs of a run are prepared (temporaries written, space reserved)
before any is put in place, and an output that is one of the run's inputs is
refused before anything is written.
"""

from __future__ import annotations

import errno
import os
import stat

from . import streams

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import List, Optional, Sequence, Tuple


STDOUT = "-"

# How a target is written.
TO_STDOUT = "stdout"
DIRECT = "direct"
REPLACE = "replace"
IN_PLACE = "in place"


class OutputError(Exception):
    """An output that cannot be written; the run writes none."""

    def __init__(self, given: str, reason: str) -> None:
        super().__init__(reason)
        self.given = given
        self.reason = reason


class OutputClash(Exception):
    """An output that is one of the inputs: a usage error."""

    def __init__(self, given: str, program: str) -> None:
        super().__init__(given)
        self.given = given
        self.program = program


def identity(info: os.stat_result) -> Optional[Tuple[int, int]]:
    """What names one stored file, for the files an output could destroy.

    Terminals, pipes and other character devices are left out: reading
    /dev/stdin and writing /dev/stdout on one terminal is no clash.
    """
    if stat.S_ISREG(info.st_mode) or stat.S_ISBLK(info.st_mode):
        return (info.st_dev, info.st_ino)
    return None


class Target:
    """One output: the name as given, where it is written, and how."""

    def __init__(self, given: str) -> None:
        self.given = given
        self.data = b""  # set once the content is complete
        self.path = given
        self.method = TO_STDOUT if given == STDOUT else DIRECT
        self.mode = 0
        self.owner: Optional[Tuple[int, int]] = None
        self.temporary: Optional[str] = None
        self.fd = -1
        self.header: Optional[str] = None  # a "==> NAME <==" line before it on standard output


def plan(given: str, inputs: Sequence[Tuple[str, Tuple[int, int]]]) -> Target:
    """Decide how to write `given`; raise OutputClash or OutputError before anything is written.

    `inputs` holds the name and identity of every file the run read.
    """
    target = Target(given)
    if given == STDOUT:
        _refuse_clash(given, streams.stdout.file_status(), inputs)
        return target
    try:
        info: Optional[os.stat_result] = os.stat(given)
    except FileNotFoundError:
        info = None  # a new file, or a symlink to one: created where it points
    except OSError as error:
        raise OutputError(given, error.strerror or str(error)) from None
    _refuse_clash(given, info, inputs)
    real = os.path.realpath(given)
    if info is None:
        target.method, target.path, target.mode = REPLACE, real, _new_file_mode()
        return target
    if stat.S_ISDIR(info.st_mode):
        raise OutputError(given, os.strerror(errno.EISDIR))
    if not stat.S_ISREG(info.st_mode) or not _same_file(real, info):
        return target  # DIRECT: devices, FIFOs, magic links
    if not info.st_mode & 0o222 or not os.access(real, os.W_OK):
        raise OutputError(given, os.strerror(errno.EACCES))
    target.path, target.mode = real, stat.S_IMODE(info.st_mode)
    target.owner = (info.st_uid, info.st_gid)
    target.method = REPLACE if _may_replace(real, info) else IN_PLACE
    return target


def _refuse_clash(given: str, info: Optional[os.stat_result],
                  inputs: Sequence[Tuple[str, Tuple[int, int]]]) -> None:
    found = identity(info) if info is not None else None
    for name, input_identity in inputs:
        if found is not None and found == input_identity:
            raise OutputClash(given, name)


def _same_file(path: str, info: os.stat_result) -> bool:
    try:
        other = os.stat(path)
    except OSError:
        return False
    return (other.st_dev, other.st_ino) == (info.st_dev, info.st_ino)


def _may_replace(path: str, info: os.stat_result) -> bool:
    """Whether a renamed temporary can stand in for the file at path, unnoticed.

    Another hard link would keep the old content; a new file would get our
    owner; a directory we may not write (or a sticky one) refuses the rename.
    """
    if info.st_nlink != 1:
        return False
    if info.st_uid != os.geteuid() and os.geteuid() != 0:
        return False
    directory = os.path.dirname(path) or "."
    if not os.access(directory, os.W_OK | os.X_OK):
        return False
    try:
        folder = os.stat(directory)
    except OSError:
        return False
    if folder.st_mode & stat.S_ISVTX and os.geteuid() not in (0, info.st_uid, folder.st_uid):
        return False
    return True


def _new_file_mode() -> int:
    # What open() would give a new file.
    umask = os.umask(0)
    os.umask(umask)
    return 0o666 & ~umask


def write_outputs(targets: Sequence[Target]) -> None:
    """Write every target, or raise OutputError with every file as it was.

    Only standard output, devices and FIFOs can be left part-written: a
    failure there is reported, never hidden.
    """
    prepared: List[Target] = []
    try:
        for target in targets:
            prepared.append(target)
            _prepare(target)
        for target in targets:
            _commit(target)
    finally:
        for target in prepared:
            _discard(target)


def _prepare(target: Target) -> None:
    """Everything that can fail for want of space or permission, before any output changes."""
    try:
        if target.method == REPLACE:
            target.temporary, target.fd = _temporary_beside(target.path)
            if target.owner is not None:
                _take_owner(target)
            os.fchmod(target.fd, target.mode)
            streams.write_all(target.fd, target.data)
            os.close(target.fd)
            target.fd = -1
        elif target.method == IN_PLACE:
            target.fd = os.open(target.path, os.O_WRONLY | os.O_CLOEXEC)
            _reserve(target.fd, len(target.data))
    except OSError as error:
        raise OutputError(target.given, error.strerror or str(error)) from None


def _take_owner(target: Target) -> None:
    assert target.owner is not None
    info = os.fstat(target.fd)
    if (info.st_uid, info.st_gid) == target.owner:
        return
    try:
        os.fchown(target.fd, *target.owner)
    except PermissionError:
        # The old file's group is not ours to give: keep the file, write it in place.
        os.close(target.fd)
        os.unlink(target.temporary or "")
        target.temporary, target.fd = None, -1
        target.method = IN_PLACE
        target.fd = os.open(target.path, os.O_WRONLY | os.O_CLOEXEC)
        _reserve(target.fd, len(target.data))


def _temporary_beside(path: str) -> Tuple[str, int]:
    """A new, empty file in path's own directory: a rename is atomic only within one file system."""
    directory, name = os.path.split(path)
    while True:
        temporary = os.path.join(directory, ".%s.%s.tmp" % (name, os.urandom(4).hex()))
        try:
            return temporary, os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600)
        except FileExistsError:
            continue


def _reserve(fd: int, size: int) -> None:
    """Secure the blocks for size bytes, or raise with the file unchanged.

    A file system that cannot reserve space is written without the reservation.
    """
    if size == 0:
        return
    before = os.fstat(fd).st_size
    try:
        os.posix_fallocate(fd, 0, size)
    except OSError as error:
        if error.errno in (errno.EOPNOTSUPP, errno.EINVAL, errno.ENOSYS):
            return
        if os.fstat(fd).st_size != before:
            os.ftruncate(fd, before)
        raise


def _commit(target: Target) -> None:
    if target.method == TO_STDOUT:  # a failure raises streams.StreamError
        if target.header is not None:
            streams.stdout.write_text("==> %s <==\n" % target.header)
        streams.stdout.write(target.data)
        return
    try:
        if target.method == REPLACE:
            assert target.temporary is not None
            os.replace(target.temporary, target.path)
            target.temporary = None
        elif target.method == IN_PLACE:
            _write_at_start(target.fd, target.data)
            os.ftruncate(target.fd, len(target.data))
        else:
            fd = os.open(target.path, os.O_WRONLY | os.O_TRUNC | os.O_CLOEXEC)
            try:
                streams.write_all(fd, target.data)
            finally:
                os.close(fd)
    except OSError as error:
        raise OutputError(target.given, error.strerror or str(error)) from None


def _write_at_start(fd: int, data: bytes) -> None:
    view = memoryview(data)
    offset = 0
    while offset < len(view):
        offset += os.pwrite(fd, view[offset:], offset)


def _discard(target: Target) -> None:
    """Close what preparing opened, and remove a temporary that was not put in place."""
    if target.fd >= 0:
        os.close(target.fd)
        target.fd = -1
    if target.temporary is not None:
        try:
            os.unlink(target.temporary)
        except OSError:
            pass
        target.temporary = None
