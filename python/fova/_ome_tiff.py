"""fova.convert: a stream set (or a range of its frames) to an OME-TIFF.

The file is a baseline TIFF, little-endian and uncompressed, one page per
frame, so that every TIFF reader takes it; the first page's
ImageDescription holds the OME-XML (2016-06 schema) that says what the
pages are: one image of SizeT frames, the frame period as TimeIncrement,
and the recording's settings as a map annotation. Pages are written as
the frames are read, a few MiB at a time, so memory stays small for any
length; the file appears at its path only once it is complete.
"""
import json
import math
import os
import pathlib
import struct
import uuid
import warnings
from xml.sax.saxutils import escape, quoteattr

from . import _outputs
from ._atomic import replacing
from ._convert import in_range, number, out_of_range
from .files import open_stream

OME_NS = "http://www.openmicroscopy.org/Schemas/OME/2016-06"
TIFF_LIMIT = 1 << 32  # classic TIFF's offsets are 32 bits
CHUNK_BYTES = 4 << 20
# Tags of every page: (tag, type, value); type 3 SHORT, 4 LONG.
SHORT, LONG, ASCII = 3, 4, 2


def _ome_xml(frames, rows, cols, bits, period, annotations, name, started):
    pixel_type = "uint16" if bits == 16 else "uint8"
    timing = (f' TimeIncrement="{period!r}" TimeIncrementUnit="s"' if period else "")
    date = f"<AcquisitionDate>{escape(started)}</AcquisitionDate>" if started else ""
    values = "".join(f"<M K={quoteattr(key)}>{escape(str(value))}</M>"
                     for key, value in annotations)
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        f'<OME xmlns="{OME_NS}" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
        f'xsi:schemaLocation="{OME_NS} {OME_NS}/ome.xsd" UUID="urn:uuid:{uuid.uuid4()}" '
        f'Creator="fova Python package">'
        f'<Image ID="Image:0" Name={quoteattr(name)}>{date}'
        f'<Pixels ID="Pixels:0" DimensionOrder="XYZCT" Type="{pixel_type}" '
        f'SizeX="{cols}" SizeY="{rows}" SizeZ="1" SizeC="1" SizeT="{frames}"{timing} '
        f'BigEndian="false">'
        '<Channel ID="Channel:0:0" SamplesPerPixel="1"><LightPath/></Channel>'
        f'<TiffData IFD="0" PlaneCount="{frames}"/>'
        '</Pixels><AnnotationRef ID="Annotation:0"/></Image>'
        '<StructuredAnnotations><MapAnnotation ID="Annotation:0" '
        'Namespace="fova.stream.settings">'
        f'<Value>{values}</Value></MapAnnotation></StructuredAnnotations></OME>'
    ).encode("utf-8")


def _flatten(prefix, value):
    """("settings.applied.gate.on", value) pairs of a nested document."""
    if isinstance(value, dict):
        for key, inner in value.items():
            yield from _flatten(f"{prefix}.{key}" if prefix else str(key), inner)
    elif isinstance(value, list):
        yield prefix, json.dumps(value, separators=(",", ":"))
    elif value is None or isinstance(value, bool):
        yield prefix, {None: "null", True: "true", False: "false"}[value]
    else:
        yield prefix, str(value)


def _annotations(stream, first, last, period):
    manifest = stream.manifest or {}
    pairs = [("source", ", ".join(path.name for path in stream.files)),
             ("source_frames", len(stream)), ("first_frame", first), ("last_frame", last)]
    if period:
        pairs.append(("frame_period_s", repr(period)))
    # Named as the SDK names them in its own TIFF snaps and the command line
    # in its conversions: the camera's keys under "camera.", the settings
    # applied at the top ("gate.width_code").
    for key in ("camera", "sdk_version", "started_utc", "stopped_utc", "complete"):
        if key in manifest:
            pairs += _flatten(key, manifest[key])
    if stream.losses is not None:
        pairs.append(("losses", len(stream.losses)))
        for k, loss in enumerate(stream.losses):
            pairs += _flatten(f"loss.{k + 1}", loss)
    applied = (manifest.get("settings") or {}).get("applied")
    if isinstance(applied, dict):
        taken = {key for key, _ in pairs}  # the frame period given wins
        pairs += [(key, value) for key, value in _flatten("", applied) if key not in taken]
    return pairs


class _Pages:
    """The page directories: each page's pixels, then its directory, which
    points at the next page's (whose place follows from the sizes)."""

    def __init__(self, rows, cols, bits, description_offset, description_bytes):
        self.frame_bytes = rows * cols * bits // 8
        self.padded = self.frame_bytes + (self.frame_bytes & 1)  # directories on even bytes
        tags = [(254, LONG, 0), (256, LONG, cols), (257, LONG, rows), (258, SHORT, bits),
                (259, SHORT, 1), (262, SHORT, 1), (273, LONG, 0), (277, SHORT, 1),
                (278, LONG, rows), (279, LONG, self.frame_bytes), (284, SHORT, 1),
                (339, SHORT, 1)]
        first = sorted(tags + [(270, ASCII, (description_bytes, description_offset))])
        self.first, self.first_strip = self._directory(first)
        self.other, self.other_strip = self._directory(tags)

    @staticmethod
    def _directory(tags):
        table = bytearray(struct.pack("<H", len(tags)))
        strip = 0
        for tag, kind, value in tags:
            if kind == ASCII:
                count, offset = value
                table += struct.pack("<HHII", tag, kind, count, offset)
                continue
            if tag == 273:
                strip = len(table) + 8
            field = struct.pack("<H2x", value) if kind == SHORT else struct.pack("<I", value)
            table += struct.pack("<HHI", tag, kind, 1) + field
        return table + bytes(4), strip

    def size(self, frames):
        """Bytes of `frames` pages after the first's description."""
        return frames * self.padded + len(self.first) + (frames - 1) * len(self.other)

    def page(self, index, offset, pixels, last):
        """The bytes of page `index` whose pixels start at `offset`."""
        directory = bytearray(self.first if index == 0 else self.other)
        strip = self.first_strip if index == 0 else self.other_strip
        struct.pack_into("<I", directory, strip, offset)
        end = offset + self.padded + len(directory)
        next_page = 0 if last else end + self.padded
        struct.pack_into("<I", directory, len(directory) - 4, next_page)
        return pixels + bytes(self.padded - self.frame_bytes) + directory


def convert(stream_path, out_path, first=None, last=None, frame_time=None, overwrite=False):
    """Writes frames first..last of a stream set to the OME-TIFF
    `out_path` and returns its path.

    `stream_path` names the set as open_stream() takes it; `first` and
    `last` count from 1 and are both included (default: the whole set).
    The pages are uncompressed, 8 or 16 bits as recorded. The OME-XML of
    the first page gives SizeT = the frames written, the frame period as
    TimeIncrement (in s) and the set's manifest (camera, settings as
    chosen and applied, times, losses) as a map annotation. The period is
    the manifest's; `frame_time` (seconds) gives it for a set without a
    manifest and overrides the manifest's with a warning where the two
    differ. Without either the file has no TimeIncrement.

    Memory stays a few MiB whatever the length. The file is written whole
    or not at all (a temporary beside it, flushed, renamed): a failure
    raises FileError and leaves no file, or the earlier one as it was. A
    file at `out_path` is replaced only with overwrite=True. More than
    4 GiB of pages (a classic TIFF's limit) is refused before anything is
    written: convert a range of frames instead.
    """
    stream = open_stream(stream_path)
    total = len(stream)
    if total == 0:
        raise out_of_range("convert", f"{stream_path} holds no whole frame to convert")
    first = 1 if first is None else in_range(first, 1, total, "first", "convert",
                                             "(frames of the set, counted from 1)")
    last = total if last is None else in_range(last, first, total, "last", "convert",
                                               f"(from first = {first} to the set's last frame)")
    period = stream.frame_period
    if frame_time is not None:
        given = number(frame_time, "frame_time")
        if not 0 < given < math.inf:
            raise out_of_range("convert", f"frame_time must be a positive number of seconds, "
                                          f"not {frame_time!r}")
        if period and not math.isclose(given, period, rel_tol=1e-9):
            warnings.warn(f"convert: frame_time {given!r} s overrides the manifest's frame "
                          f"period {period!r} s", stacklevel=2)
        period = given
    count = last - first + 1
    name = pathlib.Path(stream.files[0]).name
    started = (stream.manifest or {}).get("started_utc") or ""
    description = _ome_xml(count, stream.rows, stream.cols, stream.bits, period,
                           _annotations(stream, first, last, period), name, started) + b"\0"
    counted = len(description)  # the ASCII count holds one NUL, the padding not
    description += bytes(counted & 1)
    pages = _Pages(stream.rows, stream.cols, stream.bits, 8, counted)
    size = 8 + len(description) + pages.size(count)
    if size >= TIFF_LIMIT:
        raise out_of_range("convert", f"frames {first}..{last} take {size / 2**30:.1f} GiB as "
                                      f"a TIFF, whose limit is 4 GiB: convert fewer at a time "
                                      f"(first, last)")
    target = _outputs.check_output(out_path, overwrite, "convert")
    _outputs.check_free_space(target, size, "convert")
    per_chunk = max(1, CHUNK_BYTES // (pages.padded + len(pages.other)))
    with replacing(target, "convert") as temporary:
        with open(temporary, "wb") as out:
            first_directory = 8 + len(description) + pages.padded
            out.write(struct.pack("<2sHI", b"II", 42, first_directory) + description)
            offset = 8 + len(description)
            for start in range(first - 1, last, per_chunk):
                frames = stream[start:min(start + per_chunk, last)]
                block = bytearray()
                for k, frame in enumerate(frames):
                    index = start + k - (first - 1)
                    # The set's frames are little-endian already, as the file's.
                    page = pages.page(index, offset, frame.tobytes(), index == count - 1)
                    block += page
                    offset += len(page)
                out.write(block)
            out.flush()
            os.fsync(out.fileno())
    return pathlib.Path(out_path)
