// What the fuzz targets share: the simulated camera module loaded from the
// program's own directory, waits that cost nothing, and a file made from the
// fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fovasim.h"

namespace fova_fuzz {

struct Module {
  decltype(&::fovasim_reset) reset = nullptr;
  decltype(&::fovasim_flash_write) flash_write = nullptr;
  decltype(&::fovasim_clock_set_manual) clock_set_manual = nullptr;
};

// Moves into the directory of the program (where the build puts the module),
// loads the module as the SDK will, and silences standard output: the SDK
// prints its start-up lines there on every construction.
const Module &module();

// A file holding exactly `bytes`, in memory; its path names it for fopen.
class MemoryFile {
 public:
  MemoryFile(const uint8_t *bytes, size_t size);
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;
  ~MemoryFile();
  const std::string &path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace fova_fuzz
