// Speed of the simulated camera module through the real path: open the
// module, send the settings of a snap as the SDK does, let it run and read
// the frames pipe in 8 MiB pieces on the manual clock. The goal: a full
// snap of 131,072 frames of 1,024 8-bit pixels in under 1 s on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fovasim.h"
#include "protocol/endpoints.h"
#include "protocol/module_api.h"

namespace {

namespace ep = fova::ep;
namespace ctl = fova::ctl;
namespace geom = fova::geom;

constexpr uint32_t snap_frames = 131072;

struct Snap {
  uint16_t exposure;
  uint16_t integrated;
  uint32_t frames;
};

// Sends the settings transfer and the command word pair that start a
// full-frame snap; returns the open handle.
okFrontPanel_HANDLE start_snap(const Snap &snap) {
  okFrontPanel_HANDLE h = okFrontPanel_Construct();
  okFrontPanel_OpenBySerial(h, "");
  const uint32_t total = snap.frames + 2;  // the SDK's surplus for 1024 pixels
  okFrontPanel_SetWireInValue(h, ep::exposure, snap.exposure, 0xFFFF);
  okFrontPanel_SetWireInValue(h, ep::integ_frames, snap.integrated, 0xFFFF);
  okFrontPanel_SetWireInValue(h, ep::column_window, 32 | (63 << 6), 0xFFFF);
  okFrontPanel_SetWireInValue(h, ep::total_frames_lo, total & 0xFFFF, 0xFFFF);
  okFrontPanel_SetWireInValue(h, ep::total_frames_hi, total >> 16, 0xFFFF);
  okFrontPanel_SetWireInValue(h, ep::row_window, 0 | (31 << 6), 0xFFFF);
  okFrontPanel_SetWireInValue(h, ep::pixel_count, geom::max_pixels, 0xFFFF);
  okFrontPanel_UpdateWireIns(h);
  okFrontPanel_SetWireInValue(h, ep::control, ctl::base_bits | ctl::hold, ctl::command_mask);
  okFrontPanel_UpdateWireIns(h);
  okFrontPanel_SetWireInValue(h, ep::control, ctl::base_bits, ctl::command_mask);
  okFrontPanel_UpdateWireIns(h);
  return h;
}

void run_snap(benchmark::State &state, const Snap &snap, int scene, double rate) {
  fovasim_reset();
  fovasim_clock_set_manual(1);
  fovasim_set_scene(0, scene, rate, rate / 100.0, 1e-3);
  const bool wide = snap.integrated > 1 || snap.exposure == 1037;
  const uint64_t payload = uint64_t{snap.frames} * geom::max_pixels * (wide ? 2 : 1);
  std::vector<uint8_t> piece(geom::piece_bytes);
  for (auto _ : state) {
    okFrontPanel_HANDLE h = start_snap(snap);
    for (uint64_t done = 0; done < payload; done += geom::piece_bytes) {
      const long got = okFrontPanel_ReadFromBlockPipeOut(h, ep::pipe_frames, geom::pipe_block,
                                                         geom::piece_bytes, piece.data());
      if (got != static_cast<long>(geom::piece_bytes)) {
        state.SkipWithError("frames pipe read failed");
        break;
      }
      benchmark::DoNotOptimize(piece.data());
    }
    okFrontPanel_Destruct(h);
  }
  // items: pixels, so 1e9 / items_per_second is the time per pixel in ns.
  state.SetItemsProcessed(static_cast<int64_t>(snap.frames) * geom::max_pixels *
                          state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(payload) * state.iterations());
}

// The goal: uniform light, 8-bit pixels, one table shared by every pixel.
void BM_Snap8BitUniform(benchmark::State &state) {
  run_snap(state, {1000, 1, snap_frames}, FOVASIM_SCENE_UNIFORM, 1e5);
}

// Every pixel with a distribution of its own.
void BM_Snap8BitPattern(benchmark::State &state) {
  run_snap(state, {1000, 1, snap_frames}, FOVASIM_SCENE_PATTERN, 2e6);
}

// Normal mode: 16-bit pixels, at most 65,536 frames.
void BM_Snap16BitNormalMode(benchmark::State &state) {
  run_snap(state, {1037, 1, 65536}, FOVASIM_SCENE_PATTERN, 2e6);
}

// Emitters switching state between frames.
void BM_Snap8BitBlinking(benchmark::State &state) {
  run_snap(state, {1000, 1, snap_frames}, FOVASIM_SCENE_BLINKING, 1e6);
}

BENCHMARK(BM_Snap8BitUniform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snap8BitPattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snap16BitNormalMode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snap8BitBlinking)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
