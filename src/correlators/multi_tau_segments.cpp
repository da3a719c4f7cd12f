// The segmented multi-tau engine's choice of build; the builds are in files
// of their own, compiled for their processors (multi_tau_segments_*.cpp).
#include "correlators/multi_tau_segments.h"

namespace fova::multi_tau {

// Chooses between two processor-specific builds at run time: the constructor sizes one zeroed
// arena for the path's build, and correlate_part later passes its aligned start to that same
// build.
bool segments_for(TilePath path) {
#if FOVA_TILES_AVX2
  return path == TilePath::avx_vnni || path == TilePath::avx512_vnni;
#else
  (void)path;
  return false;
#endif
}

Segments::Segments(int32_t n_channels, TilePath path) : channels_(n_channels), path_(path) {
  // An unsupported path leaves arena_ null, so ready() reports false.
  if (!segments_for(path)) return;
#if FOVA_TILES_AVX2
  const size_t bytes = path == TilePath::avx_vnni ? SegmentsBuild::avx_vnni_bytes(n_channels)
                                                  : SegmentsBuild::avx512_vnni_bytes(n_channels);
#else
  const size_t bytes = 0;
#endif
  arena_ = zeroed<uint8_t[]>(bytes + 64);
  if (arena_) {
    const auto address = reinterpret_cast<uintptr_t>(arena_.get());
    // An address with remainder 16 moves up 48 bytes; the outer modulo turns the 64 of an already
    // aligned address into 0. The shift is at most 63, within the 64 spare bytes.
    aligned_ = arena_.get() + (64 - address % 64) % 64;
  }
}

void Segments::correlate_part(const Interleaved &series, uint64_t first, uint64_t end, double *g,
                              uint64_t *sums) {
#if FOVA_TILES_AVX2
  // The else branch takes every other path, so callers must have seen ready() return true.
  if (path_ == TilePath::avx_vnni) {
    SegmentsBuild::avx_vnni(aligned_, channels_, series, first, end, g, sums);
  } else {
    SegmentsBuild::avx512_vnni(aligned_, channels_, series, first, end, g, sums);
  }
#else
  (void)series, (void)first, (void)end, (void)g, (void)sums;
#endif
}

}  // namespace fova::multi_tau
