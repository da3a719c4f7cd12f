// How frames lie in bytes: the camera's 16-bit values, a snap in the
// acquisition buffer, and the header of raw image and stream files. The SDK
// and the simulated camera module both read them through this header, so
// the layout is written down once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fova::layout {

// 16-bit values travel little-endian and lie at any byte address.
constexpr uint16_t read_le16(const uint8_t *at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}

constexpr void write_le16(uint8_t *at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// A snap in the acquisition buffer: byte 0 holds its depth in bits (8 or
// 16), the frames follow from byte 1, frame after frame, with no padding.
inline constexpr size_t snap_depth_byte = 0;
inline constexpr size_t snap_frames_offset = 1;

// A snap holds at most this many frames; 16-bit values halve it.
inline constexpr uint32_t max_snap_frames = 131072;
inline constexpr uint32_t max_snap_frames_16bit = 65536;

// The SDK writes the depth byte itself: 16 means 16-bit values, anything
// else 8-bit ones.
constexpr uint32_t snap_value_bytes(uint8_t depth) { return depth == 16 ? 2 : 1; }

// Frames of values laid out one after the other, `pixels` values each.
struct SnapFrames {
  const uint8_t *values;  // the first value of frame 0
  uint32_t value_bytes;   // 1, or 2 for 16-bit values
  uint32_t pixels;        // values per frame
  uint32_t frames;

  constexpr size_t frame_bytes() const { return size_t{pixels} * value_bytes; }
  constexpr const uint8_t *at(uint32_t frame, uint32_t pixel) const {
    return values + frame * frame_bytes() + size_t{pixel} * value_bytes;
  }
  constexpr uint16_t value(uint32_t frame, uint32_t pixel) const {
    const uint8_t *v = at(frame, pixel);
    return value_bytes == 2 ? read_le16(v) : v[0];
  }
};

// The snap an acquisition buffer holds, for a frame size and count the
// buffer does not record.
constexpr SnapFrames snap_in(const uint8_t *buffer, uint32_t pixels, uint32_t frames) {
  return {buffer + snap_frames_offset, snap_value_bytes(buffer[snap_depth_byte]), pixels, frames};
}

// The header of a raw image file and of every stream file, one byte each:
// rows, columns, depth in bits; whole frames follow.
struct FileHeader {
  static constexpr size_t bytes = 3;

  uint8_t rows = 0;
  uint8_t columns = 0;
  uint8_t depth = 0;

  static constexpr FileHeader decode(std::span<const uint8_t, bytes> in) {
    return {in[0], in[1], in[2]};
  }
  constexpr void encode(std::span<uint8_t, bytes> out) const {
    out[0] = rows;
    out[1] = columns;
    out[2] = depth;
  }

  constexpr uint32_t pixels() const { return uint32_t{rows} * columns; }
  // Files hold depths 8 and 16 only; readers refuse any other.
  constexpr uint32_t value_bytes() const { return depth == 8 ? 1 : 2; }
  constexpr size_t frame_bytes() const { return size_t{pixels()} * value_bytes(); }
  // Where frame `index`, counted from 0, starts in the file.
  constexpr uint64_t frame_offset(uint64_t index) const { return bytes + index * frame_bytes(); }
};

}  // namespace fova::layout
