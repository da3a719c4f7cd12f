// Multi-page TIFF files of snap frames, written through libtiff.
#pragma once

#include <cstdint>

namespace fova {

struct TiffPages {
  const uint8_t *first;  // the first frame's bytes, frames back to back
  uint32_t pages;        // frames to write, one page each
  uint32_t rows;
  uint32_t columns;
  uint32_t bytes_per_pixel;  // 1 or 2
  uint64_t page_bytes;       // bytes of one frame (and strip)
  bool lzw;                  // LZW compression, else none
  // The first page's ImageDescription (NUL-terminated); null: none.
  const char *description = nullptr;
};

enum class TiffResult { ok, cannot_create, write_failed };

// Writes the pages into the empty file open on `fd` (for reading and
// writing; `name` only names it to libtiff), each page one strip with the
// tags ImageWidth, ImageLength, BitsPerSample, NewSubfileType (2),
// SamplesPerPixel (1), RowsPerStrip, Compression, PhotometricInterpretation
// (1), FillOrder (1), PlanarConfiguration (1), X/YResolution (100),
// ResolutionUnit (2, inch) and PageNumber (page, pages; 65535 at most),
// in that order, and on the first page the description when there is one. libtiff's small writes
// are gathered in memory and reach the file in large pieces; libtiff prints nothing. The descriptor
// stays open.
TiffResult write_tiff_pages(int fd, const char *name, const TiffPages &pages);

}  // namespace fova
