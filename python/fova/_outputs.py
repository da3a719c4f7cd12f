"""Checks of the files an acquisition is going to write, made before the SDK
is asked to write them, so that nothing is recorded only to find that it
cannot be kept: the folder, what is at the path already, the free space.

Every refusal is a FileError (an OSError) whose message names the path and
the system's reason; its errno, strerror and filename are set too.
"""
import errno
import os
import pathlib
import re
import stat
import tempfile
import warnings

from .errors import FileError, Result

# A TIFF page's directory with its values takes about 214 bytes.
TIFF_HEADER_BYTES = 8
TIFF_PAGE_BYTES = 256
IMAGE_HEADER_BYTES = 3


def _error(function, path, why, code):
    return FileError(Result.FILE_CREATE_FAILED, function,
                     f"(ERROR) {function}: cannot write {path}: {why}", code, path)


def _creation_error(folder):
    """0 when a file can be created in `folder`, else the errno. Creating one
    is the test that holds for every writer and file system (permissions,
    which root passes, read-only mounts, file systems that take no files)."""
    try:
        os.close(os.open(folder, os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC, 0o600))
        return 0
    except OSError as failure:
        if failure.errno not in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL):
            return failure.errno
    try:
        handle, name = tempfile.mkstemp(prefix=".fova-check-", dir=folder)
    except OSError as failure:
        return failure.errno
    os.unlink(name)
    os.close(handle)
    return 0


def _check_folder(folder, path, function):
    try:
        status = os.stat(folder)
    except OSError as failure:
        why = (f"its folder {folder} does not exist ({failure.strerror})"
               if failure.errno == errno.ENOENT else f"its folder {folder}: {failure.strerror}")
        raise _error(function, path, why, failure.errno) from None
    if not stat.S_ISDIR(status.st_mode):
        raise _error(function, path, f"its folder {folder} is not a folder "
                                     f"({os.strerror(errno.ENOTDIR)})", errno.ENOTDIR)
    code = _creation_error(folder)
    if code:
        raise _error(function, path, f"no file can be created in its folder {folder}: "
                                     f"{os.strerror(code)}", code)


def _entry_mode(path, function):
    """The mode of what is at `path` (not followed), None for nothing."""
    try:
        return os.lstat(path).st_mode
    except FileNotFoundError:
        return None
    except OSError as failure:
        raise _error(function, path, failure.strerror, failure.errno) from None


def check_output(path, overwrite, function):
    """The absolute path, after checking that a file can be created there:
    its folder exists and takes new files, and nothing is at the path. With
    `overwrite` a regular file may be there (the SDK replaces it once the
    new one is complete), never a folder, a link or anything else."""
    path = pathlib.Path(os.path.abspath(os.fspath(path)))
    _check_folder(path.parent, path, function)
    mode = _entry_mode(path, function)
    if mode is None:
        return path
    if stat.S_ISDIR(mode):
        raise _error(function, path, f"it is a folder ({os.strerror(errno.EISDIR)})",
                     errno.EISDIR)
    if not overwrite:
        raise _error(function, path, "it exists (overwrite=True replaces it)", errno.EEXIST)
    if not stat.S_ISREG(mode):
        kind = "a symbolic link" if stat.S_ISLNK(mode) else "no regular file"
        raise _error(function, path, f"it is {kind}, which is never replaced", errno.EEXIST)
    return path


def free_bytes(folder):
    """Bytes free for an unprivileged writer on the file system of `folder`."""
    space = os.statvfs(folder)
    return space.f_bavail * space.f_frsize


def check_free_space(path, needed, function):
    free = free_bytes(path.parent)
    if free < needed:
        raise _error(function, path, f"it takes about {needed / 1e6:.1f} MB, the file system of "
                                     f"{path.parent} has {free / 1e6:.1f} MB free "
                                     f"({os.strerror(errno.ENOSPC)})", errno.ENOSPC)


def snap_file_bytes(frames, frame_bytes, format):
    """The size of a snap file: raw, the header and the frames; TIFF, a
    directory per page besides, and LZW an eighth larger than the frames,
    since noisy counts hardly compress and can grow."""
    if format == "raw":
        return IMAGE_HEADER_BYTES + frames * frame_bytes
    page = frame_bytes + (frame_bytes // 8 if format == "tiff-lzw" else 0) + TIFF_PAGE_BYTES
    return TIFF_HEADER_BYTES + frames * page


def stream_set_on_disk(base):
    """Every file of the stream set `base` on disk: base.fova and each
    base<k>.fova (k >= 2, however far apart), in the order of k. A new
    recording would take any of them for a part of its own set."""
    base = pathlib.Path(base)
    member = re.compile(re.escape(base.name) + r"([1-9][0-9]*)?\.fova")
    found = []
    with os.scandir(base.parent) as entries:
        for entry in entries:
            match = member.fullmatch(entry.name)
            if match and (match.group(1) is None or int(match.group(1)) >= 2):
                found.append((int(match.group(1) or 1), pathlib.Path(entry.path)))
    return [path for _, path in sorted(found)]


def check_stream_output(base, overwrite, function):
    """The files of an earlier set at `base`, after checking that a set can
    be recorded there: its folder takes new files, and an earlier set is
    refused unless `overwrite`."""
    first = base.with_name(base.name + ".fova")
    _check_folder(base.parent, first, function)
    earlier = stream_set_on_disk(base)
    for path in earlier:
        if stat.S_ISDIR(_entry_mode(path, function) or 0):
            raise _error(function, path, f"it is a folder ({os.strerror(errno.EISDIR)})",
                         errno.EISDIR)
    if earlier and not overwrite:
        names = ", ".join(str(path) for path in earlier)
        raise _error(function, first, f"the stream set {base} is on disk already ({names}); "
                                      f"overwrite=True removes it first", errno.EEXIST)
    return earlier


def remove_earlier_set(files, function):
    """Removes an earlier set's files and says which with a warning."""
    for path in files:
        try:
            os.unlink(path)
        except OSError as failure:
            raise _error(function, path, f"it cannot be removed: {failure.strerror}",
                         failure.errno) from None
    if files:
        names = ", ".join(str(path) for path in files)
        warnings.warn(f"{function}: removed the earlier stream set: {names}", stacklevel=3)


def warn_stream_space(base, bytes_per_s, planned_s, function):
    """Warns when the free space under `base` holds less than a minute of a
    stream of `bytes_per_s`, or less than the `planned_s` seconds asked for."""
    holds_s = free_bytes(base.parent) / bytes_per_s
    if holds_s < max(60.0, planned_s):
        short = ", less than the recording asked for" if holds_s < planned_s else ""
        warnings.warn(f"{function}: the free space in {base.parent} holds only about "
                      f"{holds_s:.1f} s of this stream at {bytes_per_s / 1e6:.1f} MB/s{short}",
                      stacklevel=3)
