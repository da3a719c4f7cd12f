// Speed of the analysis of a snap on one core, each figure beside its
// reference in the same run:
// - FOVA_Average_Img and FOVA_StDev_Img of 131,072 full 8-bit frames beside
//   one plain read pass over the same bytes (the memory floor);
// - FOVA_Correlation_Img, multi-tau with 10 channels, 1,024 pixels x 65,536
//   frames, beside the plain per-pixel walk feeding MultiTauCorr and beside
//   Debian's python3-multipletau on the same frames (analysis_multipletau.py,
//   run by this program);
// - FOVA_Correlation_Img, FFT, 65,536 frames and 64 lags, beside a
//   per-pixel FFTW plan (r2c, |X|^2, c2r) on the same series;
// - the peak memory of each correlation call above what it held before;
// - each of them, and the read pass, on 1, 2, 8 and all threads (the
//   argument; 0 is all), and the multi-tau image of the 131,072 frames of
//   the statistics beside the read pass on as many threads.
// Goals: mean within 1.5x and standard deviation within 3x of the read
// pass; multi-tau at most 1.5 ns per sample and 30x faster than
// python3-multipletau; FFT within 2.5x of FFTW; peak under the image plus
// 64 MiB.
//
// The frames are the simulated camera's: a uniform scene for the
// statistics, the blinking scene for the correlation images, taken on the
// module's manual clock.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FOVA_SDK.h"
#include "bench_support.h"
#include "fovasim.h"

#if FOVA_BENCH_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

constexpr uint32_t pixels = 1024;
constexpr uint32_t statistics_frames = 131072;
constexpr uint32_t correlation_frames = 65536;
constexpr int32_t channels = 10;
constexpr int32_t fft_lags = 64;
constexpr double mib = 1024.0 * 1024.0;

enum class Scene { none, uniform, blinking };

using fova_bench::camera;

// The snap of `scene` in the camera's buffer, taken when another is there.
bool snap_of(Scene scene) {
  static Scene held = Scene::none;
  if (held == scene) return true;
  const bool blinking = scene == Scene::blinking;
  // Blinking: about 2 photons a frame when on, a correlation time of 16 frames.
  fovasim_set_scene(0, blinking ? FOVASIM_SCENE_BLINKING : FOVASIM_SCENE_UNIFORM, 2e5, 2e3, 1.6e-4);
  const uint32_t frames = blinking ? correlation_frames : statistics_frames;
  if (!fova_bench::take_snap(camera(), 500, frames)) return false;
  held = scene;
  return true;
}

void per_sample(benchmark::State &state, double samples) {
  state.counters["per_sample"] = benchmark::Counter(
      samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Resident memory, in bytes, from /proc/self/status.
// ---------------------------------------------------------------- statistics

// The SDK's thread count from the benchmark's argument (0: all); the count
// it resolves to.
uint32_t use_threads(benchmark::State &state) {
  int32_t n = 0;
  if (FOVA_Set_Threads(static_cast<int32_t>(state.range(0))) != RES_OK ||
      FOVA_Get_Threads(&n) != RES_OK) {
    state.SkipWithError("threads");
    return 1;
  }
  state.counters["threads"] = n;
  return static_cast<uint32_t>(n);
}

void read_words(const uint8_t *bytes, size_t words) {
  uint64_t sum[4] = {};
  for (size_t i = 0; i + 4 <= words; i += 4) {
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, bytes + 8 * (i + static_cast<size_t>(k)), sizeof w);
      sum[k] += w;
    }
  }
  benchmark::DoNotOptimize(sum);
}

// One plain read of the frames, split in equal parts over the threads.
void BM_ReadPass(benchmark::State &state) {
  if (!snap_of(Scene::uniform)) return state.SkipWithError("no snap");
  const uint32_t threads = use_threads(state);
  const uint8_t *bytes = fova_bench::snap_bytes(camera());
  const size_t words = size_t{statistics_frames} * pixels / 8;
  const size_t part = (words / threads + 3) / 4 * 4;
  for (auto _ : state) {
    std::vector<std::thread> others;
    for (uint32_t t = 1; t < threads; ++t) {
      const size_t first = std::min(words, part * t);
      others.emplace_back(read_words, bytes + 8 * first, std::min(part, words - first));
    }
    read_words(bytes, std::min(part, words));
    for (std::thread &t : others) t.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * words * 8));
}

void BM_AverageImg(benchmark::State &state) {
  if (!snap_of(Scene::uniform)) return state.SkipWithError("no snap");
  use_threads(state);
  std::vector<double> image(pixels);
  for (auto _ : state) {
    if (FOVA_Average_Img(camera(), image.data()) != RES_OK) state.SkipWithError("failed");
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * statistics_frames * pixels));
}

void BM_StDevImg(benchmark::State &state) {
  if (!snap_of(Scene::uniform)) return state.SkipWithError("no snap");
  use_threads(state);
  std::vector<double> image(pixels);
  for (auto _ : state) {
    if (FOVA_StDev_Img(camera(), image.data()) != RES_OK) state.SkipWithError("failed");
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * statistics_frames * pixels));
}

// ---------------------------------------------------------------- multi-tau

// One correlation image, with the memory it took beyond what was held before
// (the previous image released first) as counters.
void correlation_image(benchmark::State &state, int32_t algorithm, int32_t lags,
                       Scene scene = Scene::blinking) {
  FOVA_Camera *c = camera();
  if (!snap_of(scene)) return state.SkipWithError("no snap");
  use_threads(state);
  const uint32_t frames = scene == Scene::blinking ? correlation_frames : statistics_frames;
  if (FOVA_Set_Correlation_Mode(c, algorithm, lags, 1) != RES_OK)
    return state.SkipWithError("mode");
  CorrIm_destr(c->corr_image);
  c->corr_image = nullptr;
  malloc_trim(0);  // what was freed leaves the resident memory
  const double peak = fova_bench::peak_growth([c] { FOVA_Correlation_Img(c); });
  if (c->corr_image == nullptr) return state.SkipWithError("no image");
  const double image = 8.0 * c->corr_image->n_lags * (c->corr_image->n_pixels + 1.0);
  for (auto _ : state) {
    if (FOVA_Correlation_Img(c) != RES_OK) state.SkipWithError("failed");
  }
  per_sample(state, double{pixels} * frames);
  state.counters["image_MiB"] = image / mib;
  state.counters["peak_MiB"] = peak / mib;
}

void BM_CorrelationImg_MultiTau(benchmark::State &state) { correlation_image(state, 1, channels); }

// All 131,072 frames of a snap, beside the read pass of the same frames.
void BM_CorrelationImg_MultiTauLong(benchmark::State &state) {
  correlation_image(state, 1, channels, Scene::uniform);
}

// The algorithm as written: each pixel's series, frame by frame from the
// buffer, through one engine.
void BM_MultiTau_PerPixelWalk(benchmark::State &state) {
  FOVA_Camera *c = camera();
  if (!snap_of(Scene::blinking)) return state.SkipWithError("no snap");
  FOVA_Set_Threads(1);
  CorrChannels *engine = ConstrCorrChannels(channels);
  std::vector<double> mean(pixels), tau(8 * (channels + 1));
  FOVA_Average_Img(c, mean.data());
  const uint8_t *data = fova_bench::snap_bytes(c);
  for (auto _ : state) {
    for (uint32_t p = 0; p < pixels; ++p) {
      for (uint32_t f = 0; f < correlation_frames; ++f)
        MultiTauCorr(data[size_t{f} * pixels + p], engine);
      NormalizeG(engine, tau.data(), correlation_frames, mean[p] * mean[p], 1e-5);
      benchmark::DoNotOptimize(engine->G[0]);
      CorrChannels_Clear(engine);
    }
  }
  DestrCorrChannels(engine);
  per_sample(state, double{pixels} * correlation_frames);
}

// python3-multipletau on the same frames, timed by the script itself.
void BM_MultiTau_Python(benchmark::State &state) {
  FOVA_Camera *c = camera();
  if (!snap_of(Scene::blinking)) return state.SkipWithError("no snap");
  const char *file = "analysis_bench_frames.raw";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char *>(fova_bench::snap_bytes(c)),
              static_cast<std::streamsize>(size_t{correlation_frames} * pixels));
  }
  const std::string command = "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 /usr/bin/python3 " +
                              std::string(FOVA_BENCH_MULTIPLETAU_SCRIPT) + " " + file + " " +
                              std::to_string(correlation_frames) + " " + std::to_string(pixels) +
                              " 1 2>&1";
  for (auto _ : state) {
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    char line[512] = {};
    double seconds = 0.0;
    if (!pipe || std::fgets(line, sizeof line, pipe.get()) == nullptr ||
        std::sscanf(line, "multipletau seconds %lf", &seconds) != 1) {
      state.SkipWithError(("python3-multipletau did not run: " + std::string(line)).c_str());
      break;
    }
    state.SetIterationTime(seconds);
  }
  std::remove(file);
  per_sample(state, double{pixels} * correlation_frames);
}

// ---------------------------------------------------------------- FFT

void BM_CorrelationImg_FFT(benchmark::State &state) { correlation_image(state, 0, fft_lags); }

#if FOVA_BENCH_HAVE_FFTW
struct FftwFree {
  void operator()(void *p) const { fftw_free(p); }
};

// Each pixel's series (laid out pixel after pixel beforehand) through one
// pair of planned real transforms, the lags scaled as the SDK scales them.
void BM_FFT_FftwPerPixel(benchmark::State &state) {
  FOVA_Camera *c = camera();
  if (!snap_of(Scene::blinking)) return state.SkipWithError("no snap");
  const uint32_t n = correlation_frames;
  std::vector<uint8_t> series(size_t{n} * pixels);
  const uint8_t *data = fova_bench::snap_bytes(c);
  for (uint32_t f = 0; f < n; ++f) {
    for (uint32_t p = 0; p < pixels; ++p) series[size_t{p} * n + f] = data[size_t{f} * pixels + p];
  }
  std::vector<double> mean(pixels), curves(size_t{pixels} * fft_lags);
  FOVA_Average_Img(c, mean.data());
  const std::unique_ptr<double, FftwFree> in(fftw_alloc_real(n));
  const std::unique_ptr<double, FftwFree> out(fftw_alloc_real(n));
  const std::unique_ptr<fftw_complex, FftwFree> spectrum(fftw_alloc_complex(n / 2 + 1));
  fftw_plan forward =
      fftw_plan_dft_r2c_1d(static_cast<int>(n), in.get(), spectrum.get(), FFTW_MEASURE);
  fftw_plan inverse = fftw_plan_dft_c2r_1d(static_cast<int>(n), spectrum.get(), out.get(),
                                           FFTW_MEASURE | FFTW_DESTROY_INPUT);
  for (auto _ : state) {
    for (uint32_t p = 0; p < pixels; ++p) {
      const uint8_t *s = series.data() + size_t{p} * n;
      std::copy(s, s + n, in.get());
      fftw_execute(forward);
      fftw_complex *x = spectrum.get();
      for (uint32_t f = 0; f <= n / 2; ++f) {
        x[f][0] = x[f][0] * x[f][0] + x[f][1] * x[f][1];
        x[f][1] = 0.0;
      }
      fftw_execute(inverse);
      const double factor = 1.0 / (mean[p] * mean[p] * n * n);
      for (int32_t j = 0; j < fft_lags; ++j)
        curves[size_t{p} * fft_lags + static_cast<size_t>(j)] = out.get()[j] * factor;
    }
    benchmark::DoNotOptimize(curves.data());
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(inverse);
  per_sample(state, double{pixels} * n);
}
#endif

// Thread counts: 1, 2, 8 and all (0).
void thread_counts(benchmark::internal::Benchmark *b) {
  b->ArgName("threads")->Arg(1)->Arg(2)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ReadPass)->Apply(thread_counts);
BENCHMARK(BM_AverageImg)->Apply(thread_counts);
BENCHMARK(BM_StDevImg)->Apply(thread_counts);
BENCHMARK(BM_CorrelationImg_MultiTau)->Apply(thread_counts);
BENCHMARK(BM_CorrelationImg_MultiTauLong)->Apply(thread_counts);
BENCHMARK(BM_MultiTau_PerPixelWalk)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MultiTau_Python)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CorrelationImg_FFT)->Apply(thread_counts);
#if FOVA_BENCH_HAVE_FFTW
BENCHMARK(BM_FFT_FftwPerPixel)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char **argv) { return fova_bench::run_benchmarks(argc, argv); }
