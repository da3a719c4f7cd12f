// Two cameras at once: two simulated modules with their own serials and
// seeds, each handle driven by its own thread through snaps and a stream.
// Every result must equal the one of running the two one after the other,
// the analysis included, on worker threads of its own in each session.
// Built plain and, in a ThreadSanitizer configuration, to prove that
// separate handles share nothing but the module library.
//
// This program has its own main and its own usleep: the harness's wait
// record is meant for one thread. Waits move the module's manual clock,
// which the module guards like every other entry point.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "FOVA_SDK.h"
#include "fovasim.h"

namespace {

namespace fs = std::filesystem;

struct Module {
  decltype(&::fovasim_reset) reset;
  decltype(&::fovasim_set_device_count) set_device_count;
  decltype(&::fovasim_set_serial) set_serial;
  decltype(&::fovasim_set_seed) set_seed;
  decltype(&::fovasim_set_scene) set_scene;
  decltype(&::fovasim_clock_set_manual) clock_set_manual;
  decltype(&::fovasim_clock_sleep_us) sleep_us;
  decltype(&::fovasim_clock_advance_ns) advance_ns;
};

const Module &module() {
  static const Module m = [] {
    void *library = dlopen("./" FOVA_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) std::abort();
    auto get = [&](const char *name) {
      void *f = dlsym(library, name);
      if (f == nullptr) std::abort();
      return f;
    };
    return Module{
        reinterpret_cast<decltype(&::fovasim_reset)>(get("fovasim_reset")),
        reinterpret_cast<decltype(&::fovasim_set_device_count)>(get("fovasim_set_device_count")),
        reinterpret_cast<decltype(&::fovasim_set_serial)>(get("fovasim_set_serial")),
        reinterpret_cast<decltype(&::fovasim_set_seed)>(get("fovasim_set_seed")),
        reinterpret_cast<decltype(&::fovasim_set_scene)>(get("fovasim_set_scene")),
        reinterpret_cast<decltype(&::fovasim_clock_set_manual)>(get("fovasim_clock_set_manual")),
        reinterpret_cast<decltype(&::fovasim_clock_sleep_us)>(get("fovasim_clock_sleep_us")),
        reinterpret_cast<decltype(&::fovasim_clock_advance_ns)>(get("fovasim_clock_advance_ns")),
    };
  }();
  return m;
}

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What one camera's session produced.
struct Outcome {
  std::vector<int> results;
  std::vector<std::vector<uint8_t>> snaps;  // the frames of each snap
  std::vector<uint8_t> stream;              // the stream file
  std::vector<uint8_t> analysis;            // the bytes of every image and curve
  bool operator==(const Outcome &) const = default;
};

constexpr uint32_t frames_per_snap = 200;
// More frames than one worker sums at a time; FFT mode uses 4,096.
constexpr uint32_t analysis_frames = 9000;
constexpr int64_t frame_bytes = 1024;

// One camera, start to end: two snaps of different sizes, a stream drained
// until a fixed number of frames is on disk, a raw export.
Outcome session(const char *serial, const std::string &prefix) {
  Outcome out;
  FOVA_Camera *camera = nullptr;
  out.results.push_back(FOVA_Constr(&camera, 1, 32, 1, 32, 1, serial));
  if (camera == nullptr) return out;
  out.results.push_back(FOVA_Set_Camera_Par(camera, 2000, frames_per_snap, 1));
  for (uint32_t n : {frames_per_snap, frames_per_snap / 3}) {
    out.results.push_back(FOVA_Set_Camera_Par(camera, 2000, n, 1));
    out.results.push_back(FOVA_Prepare_Snap(camera));
    out.results.push_back(FOVA_Get_Snap(camera));
    const uint8_t *data = camera->link->data;
    out.snaps.emplace_back(data, data + 1 + n * frame_bytes);
  }
  out.results.push_back(FOVA_Save_Img_Disk(camera, 1, 10, (prefix + ".raw").c_str(), 0));
  out.snaps.push_back(read_file(prefix + ".raw"));

  // The analysis of a snap long enough to be shared out over the threads.
  auto keep = [&out](const double *values, size_t n) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(values);
    out.analysis.insert(out.analysis.end(), bytes, bytes + n * sizeof(double));
  };
  out.results.push_back(FOVA_Set_Camera_Par(camera, 2000, analysis_frames, 1));
  out.results.push_back(FOVA_Prepare_Snap(camera));
  out.results.push_back(FOVA_Get_Snap(camera));
  std::vector<double> image(1024);
  for (auto op : {FOVA_Average_Img, FOVA_StDev_Img}) {
    out.results.push_back(op(camera, image.data()));
    keep(image.data(), image.size());
  }
  for (const int32_t algorithm : {1, 0}) {
    out.results.push_back(FOVA_Set_Correlation_Mode(camera, algorithm, algorithm ? 10 : 64, 1));
    out.results.push_back(FOVA_Correlation_Img(camera));
    if (const CorrIm *im = camera->corr_image) keep(im->curves, size_t{1024} * im->n_lags);
  }

  // The stream: the other thread's waits move the shared clock too, so the
  // camera memory fills at another pace; the frames themselves do not change.
  out.results.push_back(FOVA_Start_ContAcq(camera, prefix.c_str()));
  constexpr uint64_t wanted = 10000;  // a whole block and a remainder
  uint64_t on_disk = 0;
  for (int i = 0; i < 1000 && on_disk < wanted * frame_bytes; ++i) {
    double moved = 0;
    if (FOVA_Get_Memory(camera, &moved) != RES_OK) out.results.push_back(-1000 - i);
    on_disk += static_cast<uint64_t>(moved);
  }
  out.results.push_back(FOVA_Stop_ContAcq(camera));
  const auto file = read_file(prefix + ".fova");
  const size_t kept = std::min<size_t>(file.size(), 3 + wanted * frame_bytes);
  out.stream.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(kept));
  FOVA_StreamCorr *correlator = nullptr;
  out.results.push_back(FOVA_StreamCorr_Constr(&correlator, 10, 1024));
  for (size_t at = 3; correlator != nullptr && at < out.stream.size(); at += 1 << 20) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(1 << 20, out.stream.size() - at));
    out.results.push_back(FOVA_StreamCorr_Feed(correlator, out.stream.data() + at, n, 8));
  }
  std::vector<double> tau(88), curves(88 * 1024);
  out.results.push_back(FOVA_StreamCorr_Curves(correlator, 1e-5, tau.data(), curves.data()));
  keep(curves.data(), curves.size());
  FOVA_StreamCorr_Destr(correlator);
  out.results.push_back(FOVA_Destr(camera));
  return out;
}

class TwoCameras : public testing::Test {
 protected:
  void SetUp() override {
    const Module &m = module();
    m.reset();
    m.clock_set_manual(1);
    ASSERT_EQ(m.set_device_count(2), FOVASIM_OK);
    ASSERT_EQ(m.set_serial(0, "CAM-A"), FOVASIM_OK);
    ASSERT_EQ(m.set_serial(1, "CAM-B"), FOVASIM_OK);
    m.set_seed(0, 11);
    m.set_seed(1, 29);
    // Frame numbers in the first pixels: a frame lost, doubled or torn
    // between the threads shows.
    m.set_scene(0, FOVASIM_SCENE_STAMP, 3.0e6, 0, 0);
    m.set_scene(1, FOVASIM_SCENE_PATTERN, 2.0e6, 0, 0);
    // Workers in both sessions at once, however many processors there are.
    ASSERT_EQ(FOVA_Set_Threads(3), RES_OK);
  }
};

TEST_F(TwoCameras, InParallelAsOneAfterTheOther) {
  const Outcome a_alone = session("CAM-A", "a_alone");
  const Outcome b_alone = session("CAM-B", "b_alone");
  ASSERT_EQ(a_alone.results, std::vector<int>(a_alone.results.size(), RES_OK));
  ASSERT_EQ(b_alone.results, std::vector<int>(b_alone.results.size(), RES_OK));
  ASSERT_EQ(a_alone.stream.size(), 3 + 10000 * frame_bytes);
  ASSERT_NE(a_alone.snaps, b_alone.snaps) << "the two cameras see different scenes";
  ASSERT_EQ(a_alone.analysis.size(), (2 * 1024 + 1024 * (88 + 64) + 88 * 1024) * sizeof(double));

  SetUp();  // the same lab again
  Outcome a;
  Outcome b;
  std::thread ta([&] { a = session("CAM-A", "a_parallel"); });
  std::thread tb([&] { b = session("CAM-B", "b_parallel"); });
  ta.join();
  tb.join();
  EXPECT_EQ(a.results, a_alone.results);
  EXPECT_EQ(b.results, b_alone.results);
  EXPECT_TRUE(a.snaps == a_alone.snaps);
  EXPECT_TRUE(b.snaps == b_alone.snaps);
  EXPECT_TRUE(a.stream == a_alone.stream);
  EXPECT_TRUE(b.stream == b_alone.stream);
  EXPECT_TRUE(a.analysis == a_alone.analysis);
  EXPECT_TRUE(b.analysis == b_alone.analysis);
}

}  // namespace

extern "C" int usleep(useconds_t us) {
  module().sleep_us(static_cast<uint32_t>(us));
  return 0;
}

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  // The SDK loads the module from the working directory: run in a fresh one
  // that links the program's module.
  std::error_code ec;
  const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
  std::string pattern = (fs::temp_directory_path() / "fova-two-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  fs::create_symlink(bin / FOVA_MODULE_FILE, fs::path(pattern) / FOVA_MODULE_FILE, ec);
  fs::current_path(pattern);
  const int result = RUN_ALL_TESTS();
  fs::current_path(bin, ec);
  fs::remove_all(pattern, ec);
  return result;
}
