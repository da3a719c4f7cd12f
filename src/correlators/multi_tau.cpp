// The multi-tau correlator: lifecycle, feeding and normalisation. The layout
// of the state between calls is described in multi_tau_engine.h.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "FOVA_SDK.h"
#include "correlators/multi_tau_engine.h"
#include "correlators/pair.h"
#include "memory.h"

namespace mt = fova::multi_tau;

namespace {

using fova::Pair;

// g[2i], g[2i + 1] += w[2i], w[2i + 1] times v, for each i, unrolled.
template <size_t... I>
inline void add_products(double *g, const double *w, Pair v, std::index_sequence<I...>) {
  ((fova::store_pair(g + 2 * I, fova::load_pair(g + 2 * I) + fova::load_pair(w + 2 * I) * v)), ...);
}

template <size_t... I>
inline void copy_pairs(const double *from, double *to, std::index_sequence<I...>) {
  ((fova::store_pair(to + 2 * I, fova::load_pair(from + 2 * I))), ...);
}

// Records the block shifted into a history and returns its slot. Products
// read the window above the slot, which the copy keeps contiguous.
inline double *push_block(double *history, uint64_t pushes, double block) {
  const size_t slot = mt::newest_slot(pushes);
  if (slot == mt::history_run - 1) {
    copy_pairs(history, history + mt::history_run,
               std::make_index_sequence<(mt::history_depth - 1) / 2>{});
  }
  history[slot] = block;
  return history + slot;
}

// G[j] += x * w[j] for channel 0's 16 lags. The two newest samples were
// stored by the last two calls and are read singly: a pair load over a
// store still in flight would wait for it to reach the cache.
inline void add_channel0_products(double *g, const double *w, double x) {
  const Pair xx = {x, x};
  const Pair newest = {w[0], w[1]};
  fova::store_pair(g, fova::load_pair(g) + newest * xx);
  add_products(g + 2, w + 2, xx, std::make_index_sequence<(mt::channel0_lags - 2) / 2>{});
}

inline void add_channel_products(double *g, const double *w, double z) {
  add_products(g, w, Pair{z, z}, std::make_index_sequence<mt::channel_lags / 2>{});
}

// What leaves the last channel collects in acc[n]; `last` is the highest
// channel that shifted and h its history.
inline void collect_last(CorrChannels &e, int last, const double *h) {
  if (last == e.n_channels - 1) e.acc[e.n_channels] += h[mt::history_depth - 1];
}

// Shifts channel C and those above it that shift with sample t. Channel c
// shifts when 2^c divides t, so channel C shifts after channel C - 1 when
// bit C - 1 of t is clear. `block` is the sum of the two newest blocks of
// channel C - 1, whose history is h. The first channels are unrolled so that
// each has its own branch for that bit, which alternates and is predicted,
// where a loop's single exit branch would miss on most samples.
template <int C>
inline void shift_from(CorrChannels &e, uint64_t t, double block, const double *h) {
  constexpr int unrolled = 8;
  if constexpr (C <= unrolled) {
    if (C >= e.n_channels || ((t >> (C - 1)) & 1u) != 0) {
      collect_last(e, C - 1, h);
      return;
    }
    double *const pushed = push_block(e.taps[C], t >> C, block);
    if (block != 0.0) {
      add_channel_products(e.G + mt::g_offset(C), pushed + mt::channel_lags + 1, block);
    }
    shift_from<C + 1>(e, t, block + pushed[1], pushed);
  } else {
    int c = C;
    for (; c < e.n_channels && ((t >> (c - 1)) & 1u) == 0; ++c) {
      double *const pushed = push_block(e.taps[c], t >> c, block);
      if (block != 0.0) {
        add_channel_products(e.G + mt::g_offset(c), pushed + mt::channel_lags + 1, block);
      }
      block += pushed[1];
      h = pushed;
    }
    collect_last(e, c - 1, h);
  }
}

// Kept out of line so that feeding a sample that shifts nothing stays short.
[[gnu::noinline]] void shift_channels(CorrChannels &e, uint64_t t, const double *newest) {
  shift_from<1>(e, t, newest[0] + newest[1], newest);
}

}  // namespace

CorrChannels *ConstrCorrChannels(int32_t n_channels) {
  if (n_channels < 1 || n_channels > mt::max_channels) return nullptr;
  auto engine = fova::zeroed<mt::Engine>(1);
  if (!engine) return nullptr;
  CorrChannels &e = engine->record;
  const auto n = static_cast<size_t>(n_channels);
  e.n_channels = n_channels;
  engine->shift_mask = n_channels > 1 ? 1u : 0u;
  e.G = fova::zeroed<double>(static_cast<size_t>(mt::lag_count(n_channels))).release();
  e.Zi = fova::zeroed<double>(n).release();
  e.conti = fova::zeroed<uint32_t>(n).release();
  e.taps = fova::zeroed<double *>(n).release();
  e.acc = fova::zeroed<double>(n + 1).release();
  if (e.taps != nullptr) {
    // Each delay line is held in its channel's history (multi_tau_engine.h).
    for (size_t c = 0; c < n; ++c) e.taps[c] = fova::zeroed<double>(mt::history_slots).release();
  }
  return &engine.release()->record;
}

int CheckMemCorrChannels(CorrChannels *engine) {
  if (engine == nullptr || engine->acc == nullptr || engine->taps == nullptr ||
      engine->G == nullptr || engine->Zi == nullptr || engine->conti == nullptr) {
    return 0;
  }
  for (int32_t c = 0; c < engine->n_channels; ++c) {
    if (engine->taps[c] == nullptr) return 0;
  }
  return 1;
}

void DestrCorrChannels(CorrChannels *engine) {
  if (engine == nullptr) return;
  if (engine->taps != nullptr) {
    for (int32_t c = 0; c < engine->n_channels; ++c) std::free(engine->taps[c]);
  }
  std::free(engine->taps);
  std::free(engine->acc);
  std::free(engine->Zi);
  std::free(engine->G);
  std::free(engine->conti);
  std::free(engine);
}

void CorrChannels_Clear(CorrChannels *engine) {
  if (CheckMemCorrChannels(engine) == 0) return;
  const auto n = static_cast<size_t>(engine->n_channels);
  const auto lags = static_cast<size_t>(mt::lag_count(engine->n_channels));
  std::memset(engine->G, 0, lags * sizeof(double));
  std::memset(engine->Zi, 0, n * sizeof(double));
  std::memset(engine->conti, 0, n * sizeof(uint32_t));
  std::memset(engine->acc, 0, (n + 1) * sizeof(double));
  for (size_t c = 0; c < n; ++c) {
    std::memset(engine->taps[c], 0, mt::history_slots * sizeof(double));
  }
  mt::engine_of(*engine).samples = 0;
}

void MultiTauCorr(int32_t sample, CorrChannels *engine) {
  if (engine == nullptr) return;
  mt::Engine &state = mt::engine_of(*engine);
  const uint64_t t = ++state.samples;
  const double x = sample;
  // Channel 0: the history above the new sample's slot holds the 16 before it.
  double *const newest = push_block(engine->taps[0], t, x);
  if (sample != 0) add_channel0_products(engine->G, newest + 1, x);
  if ((t & state.shift_mask) == 0) shift_channels(*engine, t, newest);
}

void NormalizeG(CorrChannels *engine, double *tau, uint32_t n_samples, double factor,
                double lag_unit) {
  if (engine == nullptr || engine->G == nullptr || tau == nullptr) return;
  // unsigned 32-bit: an empty sequence wraps around to 2^32 - 1 pairs.
  mt::normalize(engine->G, tau, engine->n_channels, uint64_t{n_samples - 1u} + 1, factor, lag_unit);
}

namespace fova::multi_tau {

void normalize(double *g, double *tau, int32_t n_channels, uint64_t n_samples, double factor,
               double lag_unit) {
  const int32_t lags = lag_count(n_channels);
  tau[0] = 1.0;
  uint64_t pairs = n_samples - 1u;
  double width = 1.0;
  // Past the end of the sequence the pair count is clamped to 1.
  const auto next_pairs = [&width](uint64_t m) {
    return static_cast<double>(m) > width ? static_cast<uint64_t>(static_cast<double>(m) - width)
                                          : uint64_t{1};
  };
  int k = 0;
  for (int32_t c = 0; c < n_channels; ++c) {
    const int entries = c == 0 ? channel0_lags : channel_lags;
    for (int j = 0; j < entries; ++j, ++k) {
      if (k > 0) tau[k] = tau[k - 1] + width;
      g[k] = g[k] / (static_cast<double>(pairs) * (width * factor));
      pairs = next_pairs(pairs);
    }
    pairs = next_pairs(pairs);
    width *= 2.0;
  }
  for (k = 0; k < lags; ++k) tau[k] *= lag_unit;
}

void load_state(CorrChannels &e, uint64_t samples, const double *blocks, const double *g) {
  engine_of(e).samples = samples;
  for (int32_t c = 0; c < e.n_channels; ++c) {
    const uint64_t pushes = samples >> c;
    if (pushes == 0) continue;
    // The window above the newest slot; the block 16 back is never read
    // again before a push replaces it.
    double *window = e.taps[c] + newest_slot(pushes);
    for (int back = 0; back < history_depth - 1; ++back) {
      window[back] =
          blocks[static_cast<size_t>(c) * (history_depth - 1) + static_cast<size_t>(back)];
    }
  }
  std::memcpy(e.G, g, static_cast<size_t>(lag_count(e.n_channels)) * sizeof(double));
}

}  // namespace fova::multi_tau
