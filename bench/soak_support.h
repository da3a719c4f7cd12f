// What the two stream soaks share: the start of a run (the simulated
// camera in real time on its stamp scene, which writes each frame's index
// into the frame, and an emptied directory for the file set), the names of
// the file set and the stamp of a frame.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "fovasim.h"

namespace fova_soak {

namespace fs = std::filesystem;

inline constexpr int64_t frame_bytes = 2048;  // 1,024 pixels of 16 bits

struct Soak {
  uint64_t target_bytes = 0;      // what to stream
  std::string base;               // the file set's path without extension
  FOVA_Camera *camera = nullptr;  // null when it did not open
};

// Starts a run of `program [GiB] [...] [directory]`: GiB 2.5 and the
// directory `name` in the temporary directory by default. The camera opens
// full-frame in `mode` from the program's own directory, where the module
// library is loaded from.
inline Soak start_soak(int argc, char **argv, const char *name, int32_t mode) {
  Soak soak;
  const double gib = argc > 1 ? std::atof(argv[1]) : 2.5;
  const fs::path directory =
      fs::absolute(argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / name);
  fs::create_directories(directory);
  for (const auto &entry : fs::directory_iterator(directory)) fs::remove(entry.path());
  fs::current_path(fs::read_symlink("/proc/self/exe").parent_path());
  soak.target_bytes = static_cast<uint64_t>(gib * (1u << 30));
  soak.base = (directory / "soak").string();

  fovasim_reset();
  fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 5.0e6, 0, 0);
  if (FOVA_Constr(&soak.camera, 1, 32, 1, 32, mode, "") != RES_OK) soak.camera = nullptr;
  return soak;
}

// File `index` of the set (1 for the first): base.fova, base2.fova, ...
inline std::string stream_file(const Soak &soak, int index) {
  return soak.base + (index == 1 ? std::string() : std::to_string(index)) + ".fova";
}

// The files the acquisition has written so far.
inline std::vector<std::string> stream_files(const Soak &soak) {
  std::vector<std::string> files;
  for (int k = 1; k <= soak.camera->stream_file_index; ++k) files.push_back(stream_file(soak, k));
  return files;
}

// The frame index the stamp scene writes into a frame's first 4 bytes.
inline uint32_t stamp_of(const uint8_t *frame) {
  return frame[0] | frame[1] << 8 | frame[2] << 16 | uint32_t{frame[3]} << 24;
}

}  // namespace fova_soak
