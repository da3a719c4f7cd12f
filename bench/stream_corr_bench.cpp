// Speed of the stream correlator on one core, each figure beside its
// reference in the same run:
// - feeding 65,536 full 8-bit frames of the blinking scene, in the 8 MiB
//   chunks a drain moves, beside the simulated camera handing the same
//   frames over as a snap (the fastest it delivers them here), in frames
//   per second;
// - FOVA_Correlation_Img of the same snap, the engine's path for a snap;
// - a 1 GiB ".fova" set (two files: the roll-over) correlated through one
//   4 MiB read buffer from the page cache, beside reading it alone and
//   beside feeding the same bytes from memory (the engine's own cost), with
//   the peak memory of the pass above what was held before.
// The feeds, the snap's image and the offline pass on 1, 2, 8 and all
// threads (the argument; 0 is all).
// Goals: feeding at least 3x the camera's frame rate on one core and 10x on
// all; the offline pass within 2x of reading plus feeding, in bounded
// memory.
#include <fcntl.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t pixels = 1024;
constexpr uint32_t snap_frames = 65536;
constexpr int32_t channels = 10;
constexpr size_t drain_chunk = 8 << 20;
constexpr size_t read_chunk = 4 << 20;
constexpr uint64_t set_bytes = uint64_t{1} << 30;  // of frames
constexpr uint64_t file_limit = uint64_t{1} << 30;
constexpr double mib = 1024.0 * 1024.0;
constexpr uint32_t exposure = 500;  // 10 us: 100,000 frames a second

using fova_bench::camera;

// A snap of the blinking scene, 8-bit, in the camera's buffer.
bool take_snap() {
  fovasim_set_scene(0, FOVASIM_SCENE_BLINKING, 2e5, 2e3, 1.6e-4);
  return fova_bench::take_snap(camera(), exposure, snap_frames);
}

const uint8_t *snap_bytes() {
  static const bool taken = take_snap();
  return taken ? fova_bench::snap_bytes(camera()) : nullptr;
}

struct Correlator {
  Correlator() { FOVA_StreamCorr_Constr(&state, channels, pixels); }
  ~Correlator() { FOVA_StreamCorr_Destr(state); }
  Correlator(const Correlator &) = delete;
  Correlator &operator=(const Correlator &) = delete;
  // The curves at the end, as a measurement takes them.
  bool finish() {
    std::vector<double> tau(8 * (channels + 1)), curves(tau.size() * pixels);
    return FOVA_StreamCorr_Curves(state, 1e-5, tau.data(), curves.data()) == RES_OK;
  }
  FOVA_StreamCorr *state = nullptr;
};

bool feed(FOVA_StreamCorr *state, const uint8_t *bytes, size_t n, size_t chunk) {
  for (size_t at = 0; at < n; at += chunk) {
    const auto size = static_cast<uint32_t>(std::min(chunk, n - at));
    if (FOVA_StreamCorr_Feed(state, bytes + at, size, 8) != RES_OK) return false;
  }
  return true;
}

// The SDK's thread count from the benchmark's argument (0: all).
void use_threads(benchmark::State &state) {
  int32_t n = 0;
  if (FOVA_Set_Threads(static_cast<int32_t>(state.range(0))) != RES_OK ||
      FOVA_Get_Threads(&n) != RES_OK) {
    return state.SkipWithError("threads");
  }
  state.counters["threads"] = n;
}

void frames_per_second(benchmark::State &state, uint64_t frames) {
  state.counters["frames_per_s"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["ns_per_sample"] = benchmark::Counter(
      static_cast<double>(frames) * pixels * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------- live feed

void BM_CameraDeliversSnap(benchmark::State &state) {
  if (snap_bytes() == nullptr) return state.SkipWithError("no snap");
  for (auto _ : state) {
    if (!take_snap()) state.SkipWithError("snap failed");
  }
  frames_per_second(state, snap_frames);
  state.counters["camera_frames_per_s"] = 1.0 / (exposure * 20e-9);
}

void BM_FeedSnapInDrainChunks(benchmark::State &state) {
  const uint8_t *bytes = snap_bytes();
  if (bytes == nullptr) return state.SkipWithError("no snap");
  use_threads(state);
  for (auto _ : state) {
    Correlator correlator;
    if (!feed(correlator.state, bytes, size_t{snap_frames} * pixels, drain_chunk) ||
        !correlator.finish()) {
      state.SkipWithError("feeding failed");
    }
  }
  frames_per_second(state, snap_frames);
}

// The same frames through FOVA_Correlation_Img: the snap's own path.
void BM_CorrelationImgOfSnap(benchmark::State &state) {
  if (snap_bytes() == nullptr) return state.SkipWithError("no snap");
  if (FOVA_Set_Correlation_Mode(camera(), 1, channels, 1) != RES_OK) {
    return state.SkipWithError("mode");
  }
  use_threads(state);
  for (auto _ : state) {
    if (FOVA_Correlation_Img(camera()) != RES_OK) state.SkipWithError("failed");
  }
  frames_per_second(state, snap_frames);
}

// ---------------------------------------------------------------- offline

fs::path set_directory() {
  return fs::temp_directory_path() / ("fova-bench-stream-" + std::to_string(getpid()));
}

// The set: copies of the snap's frames, a 3-byte header per file, the next
// file begun on a frame boundary before a file would pass 2^30 bytes.
std::vector<fs::path> make_set() {
  const uint8_t *bytes = snap_bytes();
  if (bytes == nullptr) return {};
  fs::create_directories(set_directory());
  std::vector<fs::path> files;
  const uint64_t frames = set_bytes / pixels;
  const uint64_t per_file = (file_limit - 3) / pixels;
  for (uint64_t done = 0; done < frames;) {
    const std::string name =
        files.empty() ? "set.fova" : "set" + std::to_string(files.size() + 1) + ".fova";
    files.push_back(set_directory() / name);
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(files.back().c_str(), "wb"),
                                                          &std::fclose);
    const uint8_t header[3] = {32, 32, 8};
    if (!file || std::fwrite(header, 1, 3, file.get()) != 3) return {};
    for (uint64_t in_file = 0; in_file < per_file && done < frames;) {
      const uint64_t f = done % snap_frames;
      const uint64_t n = std::min({per_file - in_file, frames - done, uint64_t{snap_frames} - f});
      if (std::fwrite(bytes + f * pixels, pixels, n, file.get()) != n) return {};
      in_file += n;
      done += n;
    }
  }
  return files;
}

const std::vector<fs::path> &the_set() {
  static const std::vector<fs::path> files = make_set();
  return files;
}

// Reads every file of the set after its header through one buffer, handing
// each read to `take`.
template <typename Take>
bool read_set(std::vector<uint8_t> &buffer, Take take) {
  for (const fs::path &path : the_set()) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool ok = lseek(fd, 3, SEEK_SET) == 3;
    for (ssize_t got = 0; ok && (got = read(fd, buffer.data(), buffer.size())) != 0;) {
      ok = got > 0 && take(buffer.data(), static_cast<size_t>(got));
    }
    close(fd);
    if (!ok) return false;
  }
  return true;
}

void BM_ReadSetFromPageCache(benchmark::State &state) {
  if (the_set().empty()) return state.SkipWithError("no file set");
  std::vector<uint8_t> buffer(read_chunk);
  for (auto _ : state) {
    uint64_t sum = 0;
    const bool ok = read_set(buffer, [&sum](const uint8_t *b, size_t n) {
      sum += b[0] + b[n - 1];
      return true;
    });
    if (!ok) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set_bytes));
}

void BM_FeedSetBytesFromMemory(benchmark::State &state) {
  const uint8_t *bytes = snap_bytes();
  if (bytes == nullptr) return state.SkipWithError("no snap");
  const size_t snap = size_t{snap_frames} * pixels;
  use_threads(state);
  for (auto _ : state) {
    Correlator correlator;
    for (uint64_t done = 0; done < set_bytes; done += snap) {
      if (!feed(correlator.state, bytes, snap, read_chunk)) state.SkipWithError("feeding failed");
    }
    correlator.finish();
  }
  frames_per_second(state, set_bytes / pixels);
}

bool correlate_set(std::vector<uint8_t> &buffer) {
  Correlator correlator;
  return read_set(buffer,
                  [&correlator](const uint8_t *b, size_t n) {
                    return FOVA_StreamCorr_Feed(correlator.state, b, static_cast<uint32_t>(n), 8) ==
                           RES_OK;
                  }) &&
         correlator.finish();
}

void BM_CorrelateSetOffline(benchmark::State &state) {
  if (the_set().empty()) return state.SkipWithError("no file set");
  std::vector<uint8_t> buffer(read_chunk);
  use_threads(state);
  malloc_trim(0);
  bool ok = true;
  const double peak = fova_bench::peak_growth([&] { ok = correlate_set(buffer); });
  if (!ok) return state.SkipWithError("correlation failed");
  for (auto _ : state) {
    if (!correlate_set(buffer)) state.SkipWithError("correlation failed");
  }
  frames_per_second(state, set_bytes / pixels);
  state.counters["peak_MiB"] = peak / mib;
}

BENCHMARK(BM_CameraDeliversSnap)->Unit(benchmark::kMillisecond);
// Thread counts: 1, 2, 8 and all (0).
void thread_counts(benchmark::internal::Benchmark *b) {
  b->ArgName("threads")->Arg(1)->Arg(2)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FeedSnapInDrainChunks)->Apply(thread_counts);
BENCHMARK(BM_CorrelationImgOfSnap)->Apply(thread_counts);
BENCHMARK(BM_ReadSetFromPageCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedSetBytesFromMemory)->Apply(thread_counts)->Iterations(1);
BENCHMARK(BM_CorrelateSetOffline)->Apply(thread_counts)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
  const int result = fova_bench::run_benchmarks(argc, argv);
  std::error_code ec;
  fs::remove_all(set_directory(), ec);
  return result;
}
