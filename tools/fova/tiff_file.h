// The TIFF files fova writes (snaps, and OME-TIFF conversions of stream
// sets), read back: one frame per page, 8 or 16 bits, uncompressed or LZW.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fova::cli {

// What an OME-XML description says of the image, as far as a reader is told.
struct OmeSummary {
  std::map<std::string, std::string> pixels;  // the attributes of its Pixels element
  std::vector<std::pair<std::string, std::string>> settings;  // its map annotation, in order
};

struct TiffInfo {
  uint32_t pages = 0;
  int rows = 0;  // of the first page
  int cols = 0;
  int bits = 0;
  bool lzw = false;
  bool big = false;               // BigTIFF
  std::string description;        // ImageDescription of the first page
  std::optional<OmeSummary> ome;  // when that description is OME-XML
  std::string damage;             // why fewer pages read than the file says it holds
};

// Whether the file starts as a TIFF or BigTIFF file does.
bool is_tiff_file(const std::filesystem::path &path);

// Throws a Failure naming the file when it cannot be read or holds pages no
// camera frame fills (more than one sample, a depth other than 8 or 16).
TiffInfo inspect_tiff(const std::filesystem::path &path);

// The pixels of page `page` (from 1), row after row; `rows` and `cols` are
// set to its size.
std::vector<uint16_t> read_tiff_page(const std::filesystem::path &path, uint32_t page, int &rows,
                                     int &cols);

// The OME-XML summary of a description; nothing when it is no OME-XML.
std::optional<OmeSummary> summarise_ome_xml(const std::string &xml);

}  // namespace fova::cli
