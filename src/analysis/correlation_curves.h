// The curves of a correlation image, per mode. Both take the snap tile by
// tile (pixel_series.h) and allocate their scratch once per image; when the
// scratch cannot be had they fall back on reading each pixel's series
// straight from the buffer, which needs nothing.
#pragma once

#include <cstdint>

#include "FOVA_SDK.h"
#include "analysis/pixel_series.h"

namespace fova {

struct CurveInputs {
  SnapFrames snap;
  double *mean;       // per pixel, over all frames of the snap
  double mean_scale;  // the mean is the sum times this (1/F)
  double lag_unit;    // seconds from one frame to the next
};

// Multi-tau curves of all frames through `engine` (its n_channels fix the
// curve length), bit for bit those of feeding each pixel's series to
// MultiTauCorr and normalising with NormalizeG. The engine is left cleared.
// Fills the mean image first (from the sums the engine forms anyway where
// it can, else by a pass of its own): the same bits as FOVA_Average_Img.
void multi_tau_curves(const CurveInputs &in, CorrChannels &engine, CorrIm &image);

// FFT curves of the first `frames` frames (a power of two, at least the
// image's lag count), after the mean image. False when the work array of
// 2 x frames doubles cannot be allocated; nothing is computed then.
bool fft_curves(const CurveInputs &in, uint32_t frames, CorrIm &image);

}  // namespace fova
