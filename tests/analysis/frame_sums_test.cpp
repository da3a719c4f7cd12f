// Each build of the 8-bit frame sums, forced in turn, against plain 64-bit
// sums of the same values: the builds a processor does not pick are reached
// only here.
#include "analysis/frame_sums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis/frame_sums_paths.h"

namespace {

using fova::SnapFrames;
using fova::SumPath;

class ForcedPath {
 public:
  explicit ForcedPath(SumPath path) : forced_(fova::force_sum_path(path)) {}
  ~ForcedPath() { fova::release_sum_path(); }
  ForcedPath(const ForcedPath &) = delete;
  ForcedPath &operator=(const ForcedPath &) = delete;
  bool forced() const { return forced_; }

 private:
  bool forced_;
};

struct Case {
  uint32_t value_bytes, pixels, first, width, frames;
  bool saturated;  // every value the largest the width holds
};

std::vector<uint8_t> values_of(const Case &c, uint32_t seed) {
  std::vector<uint8_t> bytes(size_t{c.pixels} * c.value_bytes * c.frames);
  if (c.saturated) {
    std::fill(bytes.begin(), bytes.end(), uint8_t{0xff});
    return bytes;
  }
  std::mt19937 random(seed);
  // Mostly small counts with the extremes mixed in, as a sparse scene has.
  for (uint8_t &b : bytes) {
    const uint32_t r = random();
    b = static_cast<uint8_t>((r & 7) == 0 ? 0xff : (r & 7) == 1 ? 0 : r >> 24);
  }
  return bytes;
}

TEST(FrameSums, EveryBuildGivesThePlainSums) {
  // Strip and block edges (32 and 64 pixels, 16 and 32 frames), the 8-bit
  // runs of the narrow lanes (256 and 65,536 frames), sub-arrays narrower than one vector and
  // odd frame counts, 8- and 16-bit.
  const Case cases[] = {
      {1, 1024, 0, 1024, 300, false}, {1, 1024, 0, 1024, 257, true}, {1, 1024, 5, 1000, 33, false},
      {1, 1024, 960, 64, 31, false},  {1, 2, 0, 2, 1001, false},     {1, 3, 1, 2, 7, false},
      {1, 7, 0, 7, 65, true},         {1, 17, 0, 17, 129, false},    {1, 32, 0, 32, 4097, false},
      {1, 32, 0, 32, 1, true},        {1, 63, 0, 63, 95, false},     {1, 65, 0, 65, 33, true},
      {1, 130, 1, 129, 64, false},    {1, 200, 0, 200, 70001, true}, {1, 96, 0, 96, 65537, false},
      {2, 1024, 0, 1024, 70, false},  {2, 1024, 0, 1024, 40, true},  {2, 5, 1, 3, 1000, false},
      {2, 32, 0, 32, 70001, true},    {1, 1024, 3, 1021, 513, true},
  };
  for (const SumPath path : fova::sum_paths) {
    const ForcedPath forced(path);
    if (!forced.forced()) continue;
    for (uint32_t i = 0; i < std::size(cases); ++i) {
      const Case &c = cases[i];
      SCOPED_TRACE("path " + std::to_string(static_cast<int>(path)) + ", case " +
                   std::to_string(i));
      const std::vector<uint8_t> bytes = values_of(c, i);
      const SnapFrames snap{bytes.data(), c.value_bytes, c.pixels, c.frames};
      std::vector<uint64_t> want_sum(c.width), want_squares(c.width);
      for (uint32_t f = 0; f < c.frames; ++f) {
        for (uint32_t k = 0; k < c.width; ++k) {
          const uint64_t v = snap.value(f, c.first + k);
          want_sum[k] += v;
          want_squares[k] += v * v;
        }
      }
      std::vector<uint64_t> sum(c.width, 1), squares(c.width, 1), sum_only(c.width, 1);
      fova::sum_frames(snap, c.first, c.width, sum.data(), squares.data());
      fova::sum_frames(snap, c.first, c.width, sum_only.data(), nullptr);
      EXPECT_EQ(sum, want_sum);
      EXPECT_EQ(squares, want_squares);
      EXPECT_EQ(sum_only, want_sum);
    }
  }
}

}  // namespace
