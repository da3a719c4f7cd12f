// The multi-tau engine's own arrangement of its state.
//
// The engine is fed once per frame and pixel, so feeding touches as little
// memory as it can: instead of moving every delay line and adding each sample
// into every channel's input sum, each channel keeps a history of its last
// block sums (a block of channel c is 2^c samples; channel 0's blocks are the
// samples themselves) and everything else is derived from that history and
// the sample count:
// - a channel's delay line is a window of its history: channel 0's entry j is
//   the block j back, channel c's entry j the block 8 + j back (the values
//   reach channel c after passing through the lines of channels 0 .. c-1);
// - the block a channel shifts in is the sum of the two newest blocks of the
//   channel below, so input sums are formed once per shift, not per sample;
// - the count since a channel last shifted is the sample count modulo 2^c.
// G and acc[n] hold exactly the values of the moving-line formulation after
// every call; Zi, conti and acc[0 .. n-1] stay zero in the record, and the
// delay lines hold the histories. CorrChannels_Print shows the documented
// arrangement, rebuilt by the functions below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "FOVA_SDK.h"

namespace fova::multi_tau {

inline constexpr int32_t max_channels = 31;  // the shift test needs c < 32
inline constexpr int channel0_lags = 16;
inline constexpr int channel_lags = 8;
inline constexpr int history_depth = 17;  // the newest block and 16 back

// Each history is a run of slots written downwards; when the newest block
// reaches slot 0 the 16 blocks below it are copied to the top, once every
// `history_run` pushes.
inline constexpr uint64_t history_run = 64;
inline constexpr size_t history_slots = history_run + history_depth - 1;

constexpr int32_t lag_count(int32_t n_channels) { return 8 * (n_channels + 1); }
constexpr int g_offset(int channel) { return channel == 0 ? 0 : 8 * (channel + 1); }

// The record as ConstrCorrChannels allocates it: the C record followed by the
// sample count, in one allocation that free() releases whole.
struct Engine {
  CorrChannels record;
  uint64_t samples;     // fed since construction or the last clear
  uint64_t shift_mask;  // samples whose count has these bits clear shift channels
};
static_assert(std::is_standard_layout_v<Engine> && offsetof(Engine, record) == 0);

inline Engine &engine_of(CorrChannels &record) { return *reinterpret_cast<Engine *>(&record); }
inline const Engine &engine_of(const CorrChannels &record) {
  return *reinterpret_cast<const Engine *>(&record);
}

// Slot of the newest block after `pushes` pushes (at least 1).
constexpr size_t newest_slot(uint64_t pushes) {
  return history_run - 1 - static_cast<size_t>((pushes - 1) % history_run);
}

// The block `back` pushes before the newest one of `channel` (0 before the
// first push: the history starts zero-filled).
inline double block_back(const CorrChannels &e, int channel, int back) {
  const uint64_t pushes = engine_of(e).samples >> channel;
  if (pushes == 0) return 0.0;
  return e.taps[channel][newest_slot(pushes) + static_cast<size_t>(back)];
}

// Entry j of a channel's delay line in the documented arrangement (0 newest).
inline double delay_line_entry(const CorrChannels &e, int channel, int j) {
  return block_back(e, channel, channel == 0 ? j : channel_lags + j);
}

// Sum of the samples since `channel` last shifted: the newest block of every
// lower channel whose bit is set in the sample count.
inline double input_sum(const CorrChannels &e, int channel) {
  const uint64_t samples = engine_of(e).samples;
  double sum = 0.0;
  for (int below = 0; below < channel; ++below) {
    if ((samples >> below) & 1u) sum += block_back(e, below, 0);
  }
  return sum;
}

// Samples fed since `channel` last shifted (0 for channel 0).
inline uint32_t input_count(const CorrChannels &e, int channel) {
  const uint64_t mask = (uint64_t{1} << channel) - 1;
  return static_cast<uint32_t>(engine_of(e).samples & mask);
}

// Sets a cleared engine to the state it has after `samples` samples, given
// each channel's last blocks (blocks[c * 16 + back], back 0 the newest; the
// blocks before the first are 0) and the accumulators g (lag_count values).
// What has left the last channel (acc[n_channels]) is not known and stays 0.
void load_state(CorrChannels &e, uint64_t samples, const double *blocks, const double *g);

// NormalizeG on accumulators g of an n_channels engine after n_samples
// samples, with 64-bit counts: the same values wherever both apply.
void normalize(double *g, double *tau, int32_t n_channels, uint64_t n_samples, double factor,
               double lag_unit);

}  // namespace fova::multi_tau
