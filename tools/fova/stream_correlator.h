// The SDK's stream correlator and its correlation images, owned: frames go
// in as bytes in any chunking, curves of all frames so far come out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "FOVA_SDK.h"

namespace fova::cli {

struct CorrImRelease {
  void operator()(CorrIm *image) const { CorrIm_destr(image); }
};
using CorrImage = std::unique_ptr<CorrIm, CorrImRelease>;

// A zero-filled image of `pixels` curves of the lags of `channels`
// multi-tau channels.
CorrImage multi_tau_image(int32_t channels, int32_t pixels);

// Throws a Failure naming the file when it cannot be written whole.
void save_correlation_image(const CorrIm &image, const std::filesystem::path &path);

class StreamCorrelator {
 public:
  // Throws a Failure when the SDK refuses the sizes or runs out of memory.
  StreamCorrelator(int32_t channels, int32_t pixels, int32_t bits_per_pixel);

  void feed(std::span<const uint8_t> bytes);
  uint64_t frames() const;
  // The curves of all complete frames fed so far, into an image made by
  // multi_tau_image with the same sizes; needs a complete frame.
  void curves(double lag_unit_s, CorrIm &image);

  int32_t channels() const { return channels_; }
  int32_t pixels() const { return pixels_; }

 private:
  struct Release {
    void operator()(FOVA_StreamCorr *state) const { FOVA_StreamCorr_Destr(state); }
  };
  std::unique_ptr<FOVA_StreamCorr, Release> state_;
  int32_t channels_;
  int32_t pixels_;
  int32_t bits_;
};

}  // namespace fova::cli
