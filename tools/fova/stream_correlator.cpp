/*
 * Wraps the SDK's stream correlator and correlation images in owning pointers and turns its error
 * returns into failures. Bytes given to feed build up in the SDK's state, and curves copies the
 * result into an image from multi_tau_image. Both sides must agree on channels and pixels.
 */
#include "stream_correlator.h"

#include <algorithm>

#include "failure.h"

namespace fova::cli {

CorrImage multi_tau_image(int32_t channels, int32_t pixels) {
  CorrIm *made = nullptr;
  // Each image has 8 * (channels + 1) lags, so 8 channels give 72; curves checks for the same
  // number.
  if (CorrIm_constr(&made, 1, 8 * (channels + 1), pixels) == 0 || made == nullptr) {
    throw Failure("out of memory for a correlation image of " + std::to_string(pixels) + " pixels");
  }
  return CorrImage(made);
}

void save_correlation_image(const CorrIm &image, const std::filesystem::path &path) {
  // The SDK takes the image by a non-const pointer but only reads it.
  if (CorrIm_write(const_cast<CorrIm *>(&image), path.c_str()) == 0) {
    throw Failure("cannot write the correlation image " + path.string());
  }
}

StreamCorrelator::StreamCorrelator(int32_t channels, int32_t pixels, int32_t bits_per_pixel)
    : channels_(channels), pixels_(pixels), bits_(bits_per_pixel) {
  FOVA_StreamCorr *made = nullptr;
  check(FOVA_StreamCorr_Constr(&made, channels, pixels), "FOVA_StreamCorr_Constr");
  state_.reset(made);
}

void StreamCorrelator::feed(std::span<const uint8_t> bytes) {
  // The SDK counts the bytes of one call in 32 bits.
  constexpr size_t most = size_t{1} << 30;
  while (!bytes.empty()) {
    // A span of 2.5 GiB goes in as 1, 1 and 0.5 GiB. A cut may fall inside a frame, as the state
    // carries on between calls.
    const size_t now = std::min(bytes.size(), most);
    check(FOVA_StreamCorr_Feed(state_.get(), bytes.data(), static_cast<uint32_t>(now), bits_),
          "FOVA_StreamCorr_Feed");
    bytes = bytes.subspan(now);
  }
}

uint64_t StreamCorrelator::frames() const {
  uint64_t count = 0;
  check(FOVA_StreamCorr_Frames(state_.get(), &count), "FOVA_StreamCorr_Frames");
  return count;
}

void StreamCorrelator::curves(double lag_unit_s, CorrIm &image) {
  // The SDK gets bare pointers without sizes, so a smaller image would be written past its end.
  if (image.n_pixels != pixels_ || image.n_lags != 8 * (channels_ + 1)) {
    throw Failure("a correlation image of the wrong size was given for the curves");
  }
  check(FOVA_StreamCorr_Curves(state_.get(), lag_unit_s, image.tau, image.curves),
        "FOVA_StreamCorr_Curves");
}

}  // namespace fova::cli
