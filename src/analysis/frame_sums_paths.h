// The builds of the 8-bit frame sums: the generic vector code and, on
// x86-64, one compiled for AVX2 and one for AVX-512 BW with VNNI, each in a
// file of its own. Every
// build gives the same integer sums bit for bit; sum_frames runs the widest
// the processor has.
#pragma once

#include <cstdint>

#include "analysis/pixel_series.h"

namespace fova {

enum class SumPath : int32_t { generic, avx2, avx512_vnni };
inline constexpr SumPath sum_paths[] = {SumPath::generic, SumPath::avx2, SumPath::avx512_vnni};

// The frames the vector builds read strip by strip: 16 KiB at 1,024
// pixels, which stays in the first-level cache until every strip of the
// frames has read it.
inline constexpr uint32_t sum_block_frames = 16;

// Built into this library and run by this processor.
bool sum_path_runs(SumPath path);
// For tests and benchmarks: sum_frames takes `path` from now on, if it runs
// (false, and nothing changes, if not); release_sum_path() undoes it.
bool force_sum_path(SumPath path);
void release_sum_path();

// Adds the sums of the 8-bit snap's values (and squares, unless null) of
// pixels [first, first + width) to sum and squares, width <= sum_window.
void add_8bit_avx2(const SnapFrames &snap, uint32_t first, uint32_t width, uint64_t *sum,
                   uint64_t *squares);
void add_8bit_avx512_vnni(const SnapFrames &snap, uint32_t first, uint32_t width, uint64_t *sum,
                          uint64_t *squares);

}  // namespace fova
