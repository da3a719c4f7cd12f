"""Files the package writes are written whole or not at all.

A writer fills a new temporary file beside the target; only once it is
complete is it flushed to the disk and renamed over the target. On any
failure the temporary is removed and a file already at the target stays as
it was: a full disk or a file-size limit never leaves a torn file, nor costs
the earlier one.
"""
import contextlib
import os
import secrets
import stat

from .errors import FileError, Result


def _create_failed(path, function, reason, errno=None):
    return FileError(Result.FILE_CREATE_FAILED, function, f"(ERROR) {path}: {reason}", errno,
                     path)


def _sync_folder(folder):
    """The folder's entry of the new name reaches the disk too; the file is
    complete at its path whether or not this succeeds."""
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError:
        return
    try:
        os.fsync(fd)
    except OSError:
        pass
    finally:
        os.close(fd)


@contextlib.contextmanager
def replacing(path, function):
    """Gives the name of a new empty temporary file beside `path` for the
    block to write; renames it over `path` when the block ends normally.

    Anything at `path` but a regular file (a folder, a symbolic link, a
    FIFO) is refused with FileError, neither replaced nor written through.
    A failure of the block, or of the flush or the rename (FileError),
    removes the temporary and leaves `path` as it was.
    """
    path = os.fspath(path)
    try:
        mode = os.lstat(path).st_mode
    except FileNotFoundError:
        mode = None
    if mode is not None and not stat.S_ISREG(mode):
        kind = ("a folder" if stat.S_ISDIR(mode) else "a symbolic link" if stat.S_ISLNK(mode)
                else "no regular file")
        raise _create_failed(path, function, f"is {kind}; nothing was written")
    kept = "the file already there is kept as it was" if mode is not None else "no file was made"
    folder, name = os.path.split(path)
    folder = folder or "."
    while True:
        temporary = os.path.join(folder, f".{name}.{secrets.token_hex(8)}.part")
        try:
            # As a plain create makes it: mode 0666 less the umask.
            os.close(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
                             | os.O_CLOEXEC, 0o666))
            break
        except FileExistsError:
            continue
        except OSError as error:
            raise _create_failed(path, function, f"{error.strerror} ({kept})",
                                 error.errno) from None
    try:
        yield temporary
        fd = os.open(temporary, os.O_WRONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
        try:
            os.fdatasync(fd)
        finally:
            os.close(fd)
        os.replace(temporary, path)
    except OSError as error:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        if isinstance(error, FileError):  # the writer's own, told what was kept
            raise FileError(error.code, error.function, f"{error.message} ({kept})",
                            error.errno, error.filename or path) from None
        raise _create_failed(path, function, f"{error.strerror} ({kept})", error.errno) from None
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise
    _sync_folder(folder)
