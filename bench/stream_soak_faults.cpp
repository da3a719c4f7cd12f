// Soak of the continuous acquisition with faults (not part of the test
// suite): the stream soak of stream_soak.cpp, in real time, with failing
// pipe transfers and camera-memory-full episodes injected at random. The
// client retries as the API allows (a failed drain is simply called again).
// Afterwards every frame in the files must be one the camera recorded, in
// order, without doubles, and every gap in the frame numbers must sit where
// a drain reported a failure: no loss goes unreported.
//
//   stream_soak_faults [GiB] [seed] [directory]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "FOVA_SDK.h"
#include "fovasim.h"
#include "soak_support.h"

namespace fs = std::filesystem;

namespace {

using fova_soak::frame_bytes;
constexpr uint32_t memory_bytes = 256u << 20;

struct Verdict {
  uint64_t frames = 0;
  uint64_t missing = 0;
  uint64_t gaps = 0;
  bool ok = true;
};

// `reported`: frames on disk before and after every drain that failed;
// `produced`: frames the camera took, those lost in its memory included.
Verdict verify(const std::vector<std::string> &files,
               const std::vector<std::pair<uint64_t, uint64_t>> &reported, uint64_t produced) {
  Verdict v;
  int64_t expected = 0;
  std::vector<uint8_t> frame(frame_bytes);
  for (const std::string &name : files) {
    const auto size = static_cast<int64_t>(fs::file_size(name));
    if ((size - 3) % frame_bytes != 0 || size > (int64_t{1} << 30)) {
      std::printf("%s: %lld bytes, not whole frames within 2^30\n", name.c_str(),
                  static_cast<long long>(size));
      v.ok = false;
      return v;
    }
    std::FILE *in = std::fopen(name.c_str(), "rb");
    uint8_t header[3];
    if (in == nullptr || std::fread(header, 1, 3, in) != 3 || header[2] != 16) {
      std::printf("%s: bad header\n", name.c_str());
      v.ok = false;
      return v;
    }
    while (std::fread(frame.data(), 1, frame_bytes, in) == size_t(frame_bytes)) {
      const int64_t stamp = fova_soak::stamp_of(frame.data());
      if (stamp < expected || uint64_t(stamp) >= produced) {
        std::printf("%s: frame %lld after %lld: doubled, out of order or never recorded\n",
                    name.c_str(), static_cast<long long>(stamp),
                    static_cast<long long>(expected - 1));
        v.ok = false;
      } else if (stamp > expected) {
        ++v.gaps;
        v.missing += uint64_t(stamp - expected);
        const bool explained = std::any_of(reported.begin(), reported.end(), [&](const auto &call) {
          return call.first <= v.frames && v.frames <= call.second;
        });
        if (!explained) {
          std::printf("%s: frames %lld ... %lld lost without a report\n", name.c_str(),
                      static_cast<long long>(expected), static_cast<long long>(stamp - 1));
          v.ok = false;
        }
      }
      expected = stamp + 1;
      ++v.frames;
    }
    std::fclose(in);
  }
  return v;
}

}  // namespace

int main(int argc, char **argv) {
  const auto seed = static_cast<uint32_t>(argc > 2 ? std::atoi(argv[2]) : 1);
  // Normal mode: 16-bit pixels.
  const fova_soak::Soak soak = fova_soak::start_soak(argc, argv, "fova-soak-faults", 0);
  FOVA_Camera *camera = soak.camera;
  if (camera == nullptr) return 2;
  FOVA_Set_Camera_Par(camera, 1037, 10, 1);
  const uint64_t target = soak.target_bytes;

  std::mt19937 random(seed);
  const auto start = std::chrono::steady_clock::now();
  if (FOVA_Start_ContAcq(camera, soak.base.c_str()) != RES_OK) return 2;
  uint64_t written = 0;
  uint64_t pipe_faults = 0, full_episodes = 0, transfer_failed = 0, memory_full = 0, other = 0;
  // Frame counts on disk at the start and at the end of every drain that
  // reported a failure: a gap in the frame numbers must lie in one of them.
  std::vector<std::pair<uint64_t, uint64_t>> reported;
  auto on_disk = [&] {
    uint64_t frames = 0;
    for (const std::string &f : fova_soak::stream_files(soak)) {
      if (fs::exists(f)) frames += (fs::file_size(f) - 3) / frame_bytes;
    }
    return frames;
  };
  auto drain = [&] {
    const uint64_t before = on_disk();
    double moved = 0;
    const int result = FOVA_Get_Memory(camera, &moved);
    if (result == RES_OK) {
      written += static_cast<uint64_t>(moved);
      return;
    }
    if (result == RES_TRANSFER_FAILED)
      ++transfer_failed;
    else if (result == RES_MEMORY_FULL)
      ++memory_full;
    else
      ++other;
    const uint64_t after = on_disk();
    written = after * frame_bytes;
    reported.emplace_back(before, after);
  };
  while (written < target && other == 0) {
    const uint32_t dice = random() % 100;
    if (dice < 10) {
      fovasim_fail_pipe(0, 0xA1, 1 + int(random() % 3), 1);  // one of the next reads
      ++pipe_faults;
    } else if (dice < 12) {
      // A memory-full episode: a small camera memory and a slow client.
      fovasim_set_memory_size(0, 8u << 20);
      usleep(200000);
      drain();
      fovasim_set_memory_size(0, memory_bytes);
      ++full_episodes;
    }
    drain();
  }
  fovasim_fail_pipe(0, -1, 0, 0);
  FOVA_Apply_settings(camera);  // stop recording, then drain what is left
  for (int i = 0; i < 100 && fovasim_memory_bytes(0) > 0; ++i) drain();
  const uint64_t recorded = fovasim_frames_recorded(0);
  const uint64_t lost_in_camera = fovasim_frames_lost(0);
  const int stopped = FOVA_Stop_ContAcq(camera);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<std::string> files = fova_soak::stream_files(soak);
  FOVA_Destr(camera);

  // The camera numbers every frame it takes, also those its full memory
  // could not keep; those it kept and the SDK did not write are the frames a
  // failed transfer had already taken.
  const uint64_t produced = recorded + lost_in_camera;
  const Verdict v = verify(files, reported, produced);
  const uint64_t dropped = recorded - std::min(recorded, v.frames);
  const bool pass = v.ok && stopped == RES_OK && other == 0 && v.frames <= recorded &&
                    v.frames + v.missing <= produced;
  std::printf(
      "\nsoak-faults: %.2f GiB in %zu files, %.1f s; injected %llu pipe faults, %llu memory-full "
      "episodes\n",
      written / double(1u << 30), files.size(), seconds, (unsigned long long)pipe_faults,
      (unsigned long long)full_episodes);
  std::printf(
      "soak-faults: reported %llu transfer failures, %llu memory-full; camera recorded %llu frames "
      "(%llu lost in its memory)\n",
      (unsigned long long)transfer_failed, (unsigned long long)memory_full,
      (unsigned long long)recorded, (unsigned long long)lost_in_camera);
  std::printf(
      "soak-faults: files hold %llu frames in order; %llu frames missing in %llu gaps (%llu lost "
      "in the camera, %llu read but dropped with a failed transfer), each at a reported failure: "
      "%s\n",
      (unsigned long long)v.frames, (unsigned long long)v.missing, (unsigned long long)v.gaps,
      (unsigned long long)lost_in_camera, (unsigned long long)dropped, pass ? "PASS" : "FAILED");
  for (const std::string &f : files) fs::remove(f);
  return pass ? 0 : 1;
}
