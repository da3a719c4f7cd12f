// The frame layout the SDK and the simulated camera share: 16-bit values,
// the header of raw image and stream files, and a snap behind its depth
// byte. The buffers are built by hand, byte by byte, so that the layout is
// checked against what it should be rather than against itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "protocol/frame_layout.h"

namespace {

using fova::layout::FileHeader;
using fova::layout::read_le16;
using fova::layout::snap_in;
using fova::layout::write_le16;

TEST(FrameLayout, SixteenBitValuesAreLittleEndianAtAnyAddress) {
  struct Case {
    uint16_t value;
    uint8_t low, high;
  };
  const Case cases[] = {
      {0, 0x00, 0x00}, {1, 0x01, 0x00}, {255, 0xFF, 0x00}, {256, 0x00, 0x01}, {65535, 0xFF, 0xFF},
  };
  for (const Case &c : cases) {
    // Offset 1: values in frames are not aligned.
    uint8_t bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    write_le16(bytes + 1, c.value);
    EXPECT_EQ(bytes[1], c.low) << c.value;
    EXPECT_EQ(bytes[2], c.high) << c.value;
    EXPECT_EQ(bytes[0], 0xAA) << c.value;
    EXPECT_EQ(bytes[3], 0xAA) << c.value;
    EXPECT_EQ(read_le16(bytes + 1), c.value);
  }
}

TEST(FrameLayout, FileHeaderIsRowsColumnsDepthThenFrames) {
  struct Case {
    uint8_t rows, columns, depth;
    uint32_t value_bytes;
  };
  const Case cases[] = {
      {32, 32, 8, 1},
      {4, 30, 16, 2},
      // The largest header a file can carry: its pixel count needs 16 bits.
      {255, 255, 16, 2},
      // A file may come from anywhere: what is not 8 bits is read as 16.
      {2, 3, 12, 2},
      {2, 3, 0, 2},
  };
  for (const Case &c : cases) {
    const uint8_t bytes[3] = {c.rows, c.columns, c.depth};
    const FileHeader header = FileHeader::decode(bytes);
    EXPECT_EQ(header.rows, c.rows);
    EXPECT_EQ(header.columns, c.columns);
    EXPECT_EQ(header.depth, c.depth);
    const uint32_t pixels = uint32_t{c.rows} * c.columns;
    EXPECT_EQ(header.pixels(), pixels);
    EXPECT_EQ(header.value_bytes(), c.value_bytes);
    EXPECT_EQ(header.frame_bytes(), size_t{pixels} * c.value_bytes);
    EXPECT_EQ(header.frame_offset(0), 3u);
    EXPECT_EQ(header.frame_offset(5), 3u + 5u * pixels * c.value_bytes);

    uint8_t encoded[3] = {};
    header.encode(encoded);
    EXPECT_EQ(std::vector<uint8_t>(encoded, encoded + 3), std::vector<uint8_t>(bytes, bytes + 3));
  }
}

// An acquisition buffer as the link fills it: the depth byte, then `frames`
// frames of `pixels` values value(f, p), 16-bit ones low byte first.
template <typename Value>
std::vector<uint8_t> snap_buffer(uint8_t depth, uint32_t frames, uint32_t pixels, Value value) {
  std::vector<uint8_t> buffer{depth};
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t p = 0; p < pixels; ++p) {
      const uint16_t v = value(f, p);
      buffer.push_back(static_cast<uint8_t>(v % 256));
      if (depth == 16) buffer.push_back(static_cast<uint8_t>(v / 256));
    }
  }
  return buffer;
}

TEST(FrameLayout, SnapOfEightBitValuesStartsAtByteOne) {
  const auto value = [](uint32_t f, uint32_t p) { return static_cast<uint16_t>(50 * f + p + 1); };
  const std::vector<uint8_t> buffer = snap_buffer(8, 3, 5, value);
  const auto snap = snap_in(buffer.data(), 5, 3);
  EXPECT_EQ(snap.values, buffer.data() + 1);
  EXPECT_EQ(snap.value_bytes, 1u);
  EXPECT_EQ(snap.pixels, 5u);
  EXPECT_EQ(snap.frames, 3u);
  EXPECT_EQ(snap.frame_bytes(), 5u);
  EXPECT_EQ(snap.at(2, 4), buffer.data() + 1 + 2 * 5 + 4);
  for (uint32_t f = 0; f < 3; ++f) {
    for (uint32_t p = 0; p < 5; ++p) EXPECT_EQ(snap.value(f, p), value(f, p)) << f << " " << p;
  }
}

TEST(FrameLayout, SnapOfSixteenBitValuesReadsBothBytes) {
  // Values above 255 with distinct low and high bytes, and the largest one.
  const auto value = [](uint32_t f, uint32_t p) {
    return f == 2 && p == 4 ? uint16_t{65535} : static_cast<uint16_t>(1000 * f + 257 * p + 3);
  };
  const std::vector<uint8_t> buffer = snap_buffer(16, 3, 5, value);
  const auto snap = snap_in(buffer.data(), 5, 3);
  EXPECT_EQ(snap.values, buffer.data() + 1);
  EXPECT_EQ(snap.value_bytes, 2u);
  EXPECT_EQ(snap.frame_bytes(), 10u);
  EXPECT_EQ(snap.at(1, 3), buffer.data() + 1 + 10 + 6);
  for (uint32_t f = 0; f < 3; ++f) {
    for (uint32_t p = 0; p < 5; ++p) EXPECT_EQ(snap.value(f, p), value(f, p)) << f << " " << p;
  }
}

TEST(FrameLayout, OnlyADepthByteOf16MeansSixteenBitValues) {
  for (const uint8_t depth : {0, 1, 8, 15, 17, 255}) {
    // One byte to spare, where a 16-bit reading would reach.
    const std::vector<uint8_t> buffer = {depth, 7, 9, 0};
    const auto snap = snap_in(buffer.data(), 2, 1);
    EXPECT_EQ(snap.value_bytes, 1u) << int{depth};
    EXPECT_EQ(snap.value(0, 1), 9) << int{depth};
  }
}

}  // namespace
