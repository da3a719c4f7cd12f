// Per-pixel sums of the snap's values and of their squares, accumulated frame
// after frame: the buffer is read once, in order, whatever the pixel count.
// The sums are integers and exact, so the statistics built on them do not
// depend on the order of the frames.
#pragma once

#include <cstdint>

#include "analysis/pixel_series.h"

namespace fova {

// At most this many pixels are summed in one pass over the frames.
inline constexpr uint32_t sum_window = 1024;

// sum[k] (and squares[k] unless null) of pixel first + k over all frames,
// for k < width <= sum_window.
void sum_frames(const SnapFrames &snap, uint32_t first, uint32_t width, uint64_t *sum,
                uint64_t *squares);

// The same sums on the analysis threads: each sums whole chunks of frames,
// and the exact integer totals do not depend on how they were shared out.
void sum_frames_threaded(const SnapFrames &snap, uint32_t first, uint32_t width, uint64_t *sum,
                         uint64_t *squares);

// image[p] = the sum of pixel p over all frames times `scale` (1/F: the
// mean), on the analysis threads.
void mean_image(const SnapFrames &snap, double scale, double *image);

}  // namespace fova
