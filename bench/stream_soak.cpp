// Soak of the continuous acquisition (not part of the test suite): streams
// at least 2.5 GiB of 16-bit full frames from the simulated camera in real
// time, draining its memory as a client does, across roll-overs, then checks
// every frame of the file set against what the camera recorded: each frame
// carries its index (the camera's "stamp" scene), so a frame lost, doubled
// or torn shows. Every file but the last must end at a frame boundary within
// 2^30 bytes.
//
//   stream_soak [GiB] [exposure in 20 ns units] [directory]
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "fovasim.h"
#include "soak_support.h"

namespace fs = std::filesystem;

namespace {

using fova_soak::frame_bytes;

bool verify(const std::vector<std::string> &files, uint64_t &frames) {
  uint32_t next = 0;
  std::vector<uint8_t> frame(frame_bytes);
  for (size_t i = 0; i < files.size(); ++i) {
    const auto size = static_cast<int64_t>(fs::file_size(files[i]));
    if ((size - 3) % frame_bytes != 0 || size > (int64_t{1} << 30)) {
      std::printf("%s: %lld bytes, not whole frames within 2^30\n", files[i].c_str(),
                  static_cast<long long>(size));
      return false;
    }
    if (i + 1 < files.size() && size + frame_bytes <= (int64_t{1} << 30)) {
      std::printf("%s: closed before its last whole frame\n", files[i].c_str());
      return false;
    }
    std::FILE *in = std::fopen(files[i].c_str(), "rb");
    uint8_t header[3];
    if (in == nullptr || std::fread(header, 1, 3, in) != 3 || header[0] != 32 || header[1] != 32 ||
        header[2] != 16) {
      std::printf("%s: bad header\n", files[i].c_str());
      return false;
    }
    while (std::fread(frame.data(), 1, frame_bytes, in) == size_t(frame_bytes)) {
      const uint32_t stamp = fova_soak::stamp_of(frame.data());
      if (stamp != next) {
        std::printf("%s: frame %u where %u was due\n", files[i].c_str(), stamp, next);
        std::fclose(in);
        return false;
      }
      ++next;
    }
    std::fclose(in);
  }
  frames = next;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const auto exposure = static_cast<uint16_t>(argc > 2 ? std::atoi(argv[2]) : 1037);
  // The normal mode's fixed exposure delivers 16-bit pixels by itself; any
  // other exposure needs the advanced mode and dead-time correction for them.
  const bool normal = exposure == 1037;
  const fova_soak::Soak soak = fova_soak::start_soak(argc, argv, "fova-soak", normal ? 0 : 1);
  FOVA_Camera *camera = soak.camera;
  if (camera == nullptr) return 2;
  if (!normal) FOVA_Set_DeadTime_Correction(camera, 1);
  FOVA_Set_Camera_Par(camera, exposure, 10, 1);
  const uint64_t target = soak.target_bytes;

  const auto start = std::chrono::steady_clock::now();
  if (FOVA_Start_ContAcq(camera, soak.base.c_str()) != RES_OK) return 2;
  uint64_t written = 0;
  int result = RES_OK;
  double fill_max = 0;
  while (written < target && result == RES_OK) {
    double moved = 0;
    result = FOVA_Get_Memory(camera, &moved);
    written += static_cast<uint64_t>(moved);
    fill_max = std::max(fill_max, moved);
  }
  FOVA_Apply_settings(camera);  // stop recording, then drain what is left
  double moved = 1;
  while (result == RES_OK && moved > 0) {
    result = FOVA_Get_Memory(camera, &moved);
    written += static_cast<uint64_t>(moved);
  }
  const uint64_t recorded = fovasim_frames_recorded(0);
  const uint64_t lost = fovasim_frames_lost(0);
  const int stopped = FOVA_Stop_ContAcq(camera);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<std::string> files = fova_soak::stream_files(soak);
  FOVA_Destr(camera);

  uint64_t frames = 0;
  const bool whole = result == RES_OK && stopped == RES_OK && verify(files, frames);
  std::printf("\nsoak: %.2f GiB in %zu files, %.1f s, %.0f MB/s, largest drain %.0f MB\n",
              written / double(1u << 30), files.size(), seconds, written / seconds / 1e6,
              fill_max / 1e6);
  std::printf("soak: camera recorded %llu frames, lost %llu; files hold %llu frames: %s\n",
              static_cast<unsigned long long>(recorded), static_cast<unsigned long long>(lost),
              static_cast<unsigned long long>(frames),
              whole && frames == recorded && lost == 0 ? "every frame, in order" : "FAILED");
  for (const std::string &f : files) fs::remove(f);
  return whole && frames == recorded && lost == 0 ? 0 : 1;
}
