// The builds of the multi-tau engine side by side: FOVA_Correlation_Img,
// multi-tau with 10 channels, 1,024 pixels x 65,536 8-bit frames of the
// blinking scene on one thread, with each build the processor has forced in
// turn (the argument is its fova::multi_tau::TilePath; builds the processor
// lacks are skipped); and the builds of the 8-bit frame sums under
// FOVA_Average_Img and FOVA_StDev_Img of the same snap, on one thread, each
// forced in turn (the argument is its fova::SumPath); and the stream
// correlator fed the same frames in the 8 MiB chunks a drain moves, on two
// threads, with each build forced (the argument is its TilePath): a stand-in
// for a two-core machine with that build, in frames per second beside the
// camera's 100,000 at a 10 us exposure. Forcing a build is no
// client's business, so this one
// benchmark links the library's objects and reaches inside; every other
// benchmark measures the SDK through its public interface.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include <vector>

#include "FOVA_SDK.h"
#include "analysis/frame_sums_paths.h"
#include "bench_support.h"
#include "correlators/tile_state.h"
#include "fovasim.h"

namespace {

constexpr uint32_t pixels = 1024;
constexpr uint32_t frames = 65536;
constexpr int32_t channels = 10;

// The blinking scene's snap, as bench_analysis takes it.
bool blinking_snap() {
  static const bool taken = [] {
    fovasim_set_scene(0, FOVASIM_SCENE_BLINKING, 2e5, 2e3, 1.6e-4);
    return fova_bench::take_snap(fova_bench::camera(), 500, frames);
  }();
  return taken;
}

void BM_CorrelationImg_MultiTau_Path(benchmark::State &state) {
  namespace mt = fova::multi_tau;
  const auto path = static_cast<mt::TilePath>(state.range(0));
  state.SetLabel(mt::tile_path_name(path));
  FOVA_Camera *camera = fova_bench::camera();
  if (!blinking_snap()) return state.SkipWithError("no snap");
  if (FOVA_Set_Threads(1) != RES_OK || FOVA_Set_Correlation_Mode(camera, 1, channels, 1) != RES_OK)
    return state.SkipWithError("settings");
  if (!mt::force_tile_path(path)) return state.SkipWithError("not on this processor");
  for (auto _ : state) {
    if (FOVA_Correlation_Img(camera) != RES_OK) state.SkipWithError("failed");
  }
  mt::release_tile_path();
  state.counters["per_sample"] =
      benchmark::Counter(double{pixels} * frames, benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

BENCHMARK(BM_CorrelationImg_MultiTau_Path)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_StreamCorr_Path_TwoThreads(benchmark::State &state) {
  namespace mt = fova::multi_tau;
  const auto path = static_cast<mt::TilePath>(state.range(0));
  state.SetLabel(mt::tile_path_name(path));
  FOVA_Camera *camera = fova_bench::camera();
  if (!blinking_snap()) return state.SkipWithError("no snap");
  const uint8_t *bytes = fova_bench::snap_bytes(camera);
  if (FOVA_Set_Threads(2) != RES_OK) return state.SkipWithError("settings");
  if (!mt::force_tile_path(path)) return state.SkipWithError("not on this processor");
  constexpr size_t chunk = 8 << 20;
  const size_t n = size_t{pixels} * frames;
  std::vector<double> tau(8 * (channels + 1)), curves(tau.size() * pixels);
  for (auto _ : state) {
    FOVA_StreamCorr *correlator = nullptr;
    if (FOVA_StreamCorr_Constr(&correlator, channels, pixels) != RES_OK) {
      state.SkipWithError("constr");
      break;
    }
    for (size_t at = 0; at < n; at += chunk) {
      const auto size = static_cast<uint32_t>(std::min(chunk, n - at));
      if (FOVA_StreamCorr_Feed(correlator, bytes + at, size, 8) != RES_OK)
        state.SkipWithError("feed");
    }
    if (FOVA_StreamCorr_Curves(correlator, 1e-5, tau.data(), curves.data()) != RES_OK)
      state.SkipWithError("curves");
    FOVA_StreamCorr_Destr(correlator);
  }
  mt::release_tile_path();
  FOVA_Set_Threads(0);
  state.counters["frames_per_s"] =
      benchmark::Counter(double{frames}, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["x_camera"] =
      benchmark::Counter(double{frames} / 1e5, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_StreamCorr_Path_TwoThreads)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

template <auto Image>
void BM_StatisticsImg_SumPath(benchmark::State &state) {
  const auto path = static_cast<fova::SumPath>(state.range(0));
  FOVA_Camera *camera = fova_bench::camera();
  if (!blinking_snap()) return state.SkipWithError("no snap");
  if (FOVA_Set_Threads(1) != RES_OK) return state.SkipWithError("settings");
  if (!fova::force_sum_path(path)) return state.SkipWithError("not on this processor");
  std::vector<double> image(pixels);
  for (auto _ : state) {
    if (Image(camera, image.data()) != RES_OK) state.SkipWithError("failed");
    benchmark::DoNotOptimize(image.data());
  }
  fova::release_sum_path();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixels * frames));
}

BENCHMARK(BM_StatisticsImg_SumPath<FOVA_Average_Img>)
    ->Name("BM_AverageImg_SumPath")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatisticsImg_SumPath<FOVA_StDev_Img>)
    ->Name("BM_StDevImg_SumPath")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) { return fova_bench::run_benchmarks(argc, argv); }
