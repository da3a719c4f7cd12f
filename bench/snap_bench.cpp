// The SDK's own cost in a snap: FOVA_Get_Snap of 131,072 full 8-bit frames
// on the simulated camera with virtual waits, beside the same pipe reads made
// straight on the module. The difference is what the library adds: nothing
// but the pipe reads, with no copy and no allocation of pixel data.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "FOVA_SDK.h"
#include "bench_support.h"
#include "fovasim.h"
#include "protocol/endpoints.h"
#include "protocol/module_api.h"

namespace {

namespace ep = fova::ep;
namespace geom = fova::geom;

constexpr uint32_t frames = 131072;
constexpr uint64_t payload = uint64_t{frames} * geom::max_pixels;

void prepare(benchmark::State &state, FOVA_Camera *camera) {
  if (FOVA_Set_Camera_Par(camera, 2000, frames, 1) != RES_OK ||
      FOVA_Prepare_Snap(camera) != RES_OK) {
    state.SkipWithError("cannot start the snap");
  }
}

// The module alone: the camera records the snap, the reads go straight into
// the acquisition buffer as the library's would.
void BM_ModulePipeReads(benchmark::State &state) {
  FOVA_Camera *camera = fova_bench::open_quiet_camera();
  if (camera == nullptr) return state.SkipWithError("no camera");
  uint8_t *data = camera->link->data;
  for (auto _ : state) {
    state.PauseTiming();
    prepare(state, camera);
    state.ResumeTiming();
    for (uint64_t done = 0; done < payload; done += geom::piece_bytes) {
      okFrontPanel_ReadFromBlockPipeOut(camera->link->device, ep::pipe_frames, geom::pipe_block,
                                        geom::piece_bytes, data + 1 + done);
    }
    state.PauseTiming();
    FOVA_Apply_settings(camera);  // holds the camera again
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload));
  FOVA_Destr(camera);
}

void BM_LibraryGetSnap(benchmark::State &state) {
  FOVA_Camera *camera = fova_bench::open_quiet_camera();
  if (camera == nullptr) return state.SkipWithError("no camera");
  for (auto _ : state) {
    state.PauseTiming();
    prepare(state, camera);
    state.ResumeTiming();
    if (FOVA_Get_Snap(camera) != RES_OK) state.SkipWithError("snap failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload));
  FOVA_Destr(camera);
}

BENCHMARK(BM_ModulePipeReads)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibraryGetSnap)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) { return fova_bench::run_benchmarks(argc, argv); }
