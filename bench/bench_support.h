// What the benchmarks that open the simulated camera share: the camera
// opened on the module's manual clock with its start-up lines kept off the
// report, the program's one camera and the snaps taken on it, the protocol
// waits on that clock, the peak memory of a call, and a main() run from the
// build's bin directory (the library loads the module from the working
// directory). Include it in one source file per program: it defines usleep
// for the program.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "FOVA_SDK.h"
#include "fovasim.h"

namespace fova_bench {

// A full-frame camera in advanced mode, or null.
inline FOVA_Camera *open_quiet_camera() {
  fovasim_reset();
  fovasim_clock_set_manual(1);
  std::fflush(stdout);
  const int saved = dup(1);
  std::FILE *null = std::fopen("/dev/null", "w");
  if (null != nullptr) dup2(fileno(null), 1);
  FOVA_Camera *camera = nullptr;
  const int result = FOVA_Constr(&camera, 1, 32, 1, 32, 1, "");
  std::fflush(stdout);
  if (saved >= 0) dup2(saved, 1), close(saved);
  if (null != nullptr) std::fclose(null);
  return result == RES_OK ? camera : nullptr;
}

// The program's one camera, opened at first use; null when it did not open.
inline FOVA_Camera *camera() {
  static FOVA_Camera *const opened = open_quiet_camera();
  return opened;
}

// A full-frame snap of `frames` 8-bit frames of `exposure` (20 ns units) of
// the module's scene, in the camera's buffer.
inline bool take_snap(FOVA_Camera *camera, uint16_t exposure, uint32_t frames) {
  return camera != nullptr && FOVA_Set_Camera_Par(camera, exposure, frames, 1) == RES_OK &&
         FOVA_Prepare_Snap(camera) == RES_OK && FOVA_Get_Snap(camera) == RES_OK &&
         camera->link->data[0] == 8;
}

// The frames of the snap in the camera's buffer, after its depth byte.
inline const uint8_t *snap_bytes(const FOVA_Camera *camera) { return camera->link->data + 1; }

inline double status_bytes(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) * 1024.0;
  }
  return 0.0;
}

// How far the resident memory rose above its level before `call`: the
// kernel's high-water mark is reset first.
template <typename Call>
double peak_growth(Call call) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = status_bytes("VmRSS:");
  call();
  return status_bytes("VmHWM:") - before;
}

inline int run_benchmarks(int argc, char **argv) {
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path(),
                                ec);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace fova_bench

// The protocol waits run on the module's manual clock.
extern "C" int usleep(useconds_t us) {
  fovasim_clock_sleep_us(static_cast<uint32_t>(us));
  return 0;
}
