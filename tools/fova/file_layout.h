// The bytes of the files the SDK writes, as the user guide documents them:
// raw image and ".fova" stream files start with a header of three bytes
// (rows, columns, bits per pixel) and hold whole frames after it; 16-bit
// values, in those frames and in the calibration tables, are little-endian.
// The program knows the SDK only through its public header, so the file
// layout it reads itself is written down here, once.
#pragma once

#include <cstdint>

namespace fova::cli {

inline constexpr uintmax_t image_header_bytes = 3;

struct ImageHeader {
  int rows = 0;
  int cols = 0;
  int bits = 0;
};

// The sensor's rows and columns; no camera writes more.
inline constexpr int sensor_side = 32;

inline bool is_image_header(const ImageHeader &h) {
  return h.rows >= 1 && h.rows <= sensor_side && h.cols >= 1 && h.cols <= sensor_side &&
         (h.bits == 8 || h.bits == 16);
}

inline ImageHeader decode_image_header(const uint8_t (&bytes)[image_header_bytes]) {
  return {bytes[0], bytes[1], bytes[2]};
}

inline uint16_t read_le16(const uint8_t *at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

}  // namespace fova::cli
