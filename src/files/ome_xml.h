// The OME-XML document (schema 2016-06) that makes a multi-page TIFF of
// frames an OME-TIFF: it goes into the first page's ImageDescription and
// describes every page as one time point of one image. Plain values in, the
// document out: this file depends on nothing but the C++ standard library,
// so that any writer of such TIFFs (the SDK's snap export, the CLI's
// conversion of stream sets) describes its pages the same way.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fova::ome {

struct Image {
  uint32_t size_x = 0;        // columns
  uint32_t size_y = 0;        // rows
  uint64_t frames = 0;        // pages of the file, one frame each (SizeT)
  uint32_t bits = 8;          // bits per pixel: 8 (uint8) or 16 (uint16)
  double frame_period_s = 0;  // seconds from one frame to the next; <= 0: not known
  std::string name;           // the image's name; empty: none
  std::string acquired_utc;   // ISO 8601 time of the acquisition; empty: not known
  std::string creator;        // the writing software and its version
  // Key and value pairs, in order, kept as the image's map annotation; values
  // carry their unit in the key (e.g. "exposure_s"). Empty: no annotation.
  std::vector<std::pair<std::string, std::string>> settings;
};

// The document for `image`, one line, UTF-8, every text escaped for XML
// (bytes that are not valid UTF-8 or not allowed in XML become U+FFFD).
// About 60 bytes per frame; std::bad_alloc when memory runs out.
std::string xml(const Image &image);

// `value` as the shortest decimal text that reads back as the same double
// ("2.074e-05"), for attribute values and settings alike.
std::string number(double value);

}  // namespace fova::ome
