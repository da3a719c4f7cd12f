"""The manifest of a stream set, and which files make the set.

The SDK writes `<base>.fova.json` beside the set `<base>.fova`,
`<base>2.fova`, ... and keeps it current while it records: the files in
order with their frames and bytes, the settings as chosen and as applied,
the losses, whether the stream was stopped. With a manifest a set is
exactly the files it lists; any other file of the set's names on disk is
stale (an earlier run's) and is left out, with a warning naming it.
Without one the set is `<base>.fova` and the numbered files after it
(`<base>1.fova` or `<base>2.fova` on) while they exist. Unknown keys are
ignored, so later versions of the manifest still read.
"""
import json
import os
import pathlib
import re
import warnings

from ._atomic import replacing
from .errors import FileError, Result

SUFFIX = ".fova.json"
FORMAT = "fova-stream"
VERSION = 1


def _error(path, reason, function):
    return FileError(Result.FILE_READ_FAILED, function, f"(ERROR) {path}: {reason}",
                     filename=path)


def base_of(path):
    """The set's base (`run` for run.fova, run.fova.json or run) and
    whether `path` named a file that is no stream file (a raw snap)."""
    path = pathlib.Path(path)
    name = path.name
    for suffix in (SUFFIX, ".fova"):
        if name.endswith(suffix):
            return path.with_name(name[: -len(suffix)]), False
    if not path.exists() and (path.with_name(name + ".fova").exists()
                              or path.with_name(name + SUFFIX).exists()):
        return path, False
    return path, True


def manifest_path(base):
    base = pathlib.Path(base)
    return base.with_name(base.name + SUFFIX)


def load(base, function):
    """The manifest of the set `base` as a dict, or None without one. One
    that is no manifest of a set (not JSON, another format, a later
    version) raises FileError."""
    path = manifest_path(base)
    try:
        with open(path, "rb") as source:
            text = source.read()
    except FileNotFoundError:
        return None
    except OSError as failure:
        raise FileError(Result.FILE_READ_FAILED, function, f"(ERROR) {path}: {failure.strerror}",
                        failure.errno, path) from None
    try:
        manifest = json.loads(text)
    except (ValueError, UnicodeDecodeError) as failure:
        raise _error(path, f"is no stream manifest: {failure}", function) from None
    if not isinstance(manifest, dict) or manifest.get("format") != FORMAT:
        raise _error(path, f'is no stream manifest (its "format" is not "{FORMAT}")', function)
    if manifest.get("version") != VERSION:
        raise _error(path, f"is a stream manifest of version {manifest.get('version')!r}; "
                           f"this package reads version {VERSION}", function)
    files = manifest.get("files")
    if not isinstance(files, list) or not all(
            isinstance(entry, dict) and isinstance(entry.get("name"), str)
            and isinstance(entry.get("bytes"), int) and isinstance(entry.get("frames"), int)
            for entry in files):
        raise _error(path, 'has no list of "files" with the "name", "frames" and "bytes" '
                           'of each', function)
    for entry in files:
        name = entry["name"]
        if os.path.isabs(name) or os.sep in name or name in ("", ".", ".."):
            raise _error(path, f"lists {name!r}, which is not a file beside it", function)
    return manifest


def _numbered(base):
    """{k: path} of the files `<base>k.fova` on disk (k from 1)."""
    pattern = re.compile(re.escape(base.name) + r"([1-9][0-9]*)\.fova")
    found = {}
    try:
        with os.scandir(base.parent) as entries:
            for entry in entries:
                match = pattern.fullmatch(entry.name)
                if match:
                    found[int(match.group(1))] = pathlib.Path(entry.path)
    except OSError:
        pass
    return found


def files_without_manifest(base):
    """`<base>.fova` and the numbered files after it while they exist: the
    SDK numbers its roll-over files from 2; a set numbered from 1 reads too."""
    files = [base.with_name(base.name + ".fova")]
    numbered = _numbered(base)
    k = 1 if 1 in numbered else 2
    while k in numbered:
        files.append(numbered[k])
        k += 1
    return files


def listed_files(base, manifest, function):
    """The files the manifest lists, in order, after a warning naming the
    stale files of the set's names that it does not list."""
    folder = pathlib.Path(base).parent
    files = [folder / entry["name"] for entry in manifest["files"]]
    listed = {path.name for path in files}
    on_disk = [base.with_name(base.name + ".fova")]
    on_disk += [path for _, path in sorted(_numbered(base).items())]
    stale = [path for path in on_disk if path.name not in listed and path.exists()]
    if stale:
        warnings.warn(f"{function}: {manifest_path(base)} does not list "
                      f"{', '.join(str(path) for path in stale)}: left out as stale "
                      f"(files of an earlier recording)", stacklevel=4)
    return files


def check_sizes(manifest, layouts, frame_bytes, header_bytes, function, base):
    """Holds the files on disk against what the manifest says of them. A
    file shorter than listed lost frames since: FileError. A last file
    longer than listed is one the SDK was still writing (a stream not
    stopped, or still running): its whole frames are read, with a warning."""
    path = manifest_path(base)
    for index, (entry, layout) in enumerate(zip(manifest["files"], layouts)):
        size = header_bytes + layout.frames * frame_bytes + layout.trailing
        if size == entry["bytes"] and layout.frames == entry["frames"]:
            continue
        last = index == len(layouts) - 1
        if size > entry["bytes"] and last and not manifest.get("complete", False):
            warnings.warn(f"{function}: {layout.path} holds {size} bytes, {path} lists "
                          f"{entry['bytes']}: the stream was not stopped (or is still "
                          f"recording); its {layout.frames} whole frames are read",
                          stacklevel=4)
            continue
        raise _error(layout.path, f"holds {size} bytes ({layout.frames} frames), {path} lists "
                                  f"{entry['bytes']} bytes ({entry['frames']} frames): it has "
                                  f"changed since it was recorded", function)


def frame_period(manifest):
    """`settings.applied.frame_period_s`, or None when the manifest lacks it."""
    try:
        value = manifest["settings"]["applied"]["frame_period_s"]
    except (KeyError, TypeError):
        return None
    return float(value) if isinstance(value, (int, float)) and value > 0 else None


def keep_first_frames(base, frames, frame_bytes, header_bytes, function):
    """After the set `base` was cut to its first `frames` frames, brings
    its manifest (if any) in line: the files left, their frames and bytes,
    the total, and the losses among the frames kept. Written as the SDK
    writes it, whole or not at all."""
    path = manifest_path(base)
    manifest = load(base, function)
    if manifest is None:
        return
    left, kept = frames, []
    for entry in manifest["files"]:
        if left == 0:
            break
        count = min(left, entry["frames"])
        kept.append({**entry, "frames": count, "bytes": header_bytes + count * frame_bytes})
        left -= count
    manifest["files"] = kept
    manifest["frames"] = frames
    manifest["losses"] = [loss for loss in manifest.get("losses") or []
                          if isinstance(loss, dict) and loss.get("after_frame", -1) < frames - 1]
    with replacing(path, function) as temporary:
        with open(temporary, "w", encoding="utf-8") as out:
            json.dump(manifest, out, indent=2, ensure_ascii=False)
            out.write("\n")
