/*
 * Sets up what the fuzz targets run against. The first call of module() loads the simulated
 * library, resolves its control functions, resets it and switches it to the manual clock; later
 * calls return the same table. A MemoryFile copies its input into a memfd and exposes it as a
 * path. A failed load, lookup or copy aborts, so the run stops there.
 */
#include "fuzz_support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fova_fuzz {
namespace {

template <typename F>
F resolve(void *library, const char *name) {
  auto f = reinterpret_cast<F>(dlsym(library, name));
  if (f == nullptr) {
    std::fprintf(stderr, "fuzz: the module lacks %s\n", name);
    std::abort();
  }
  return f;
}

Module load() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The library path below is relative, so the working directory must change first.
  if (!ec) std::filesystem::current_path(self.parent_path(), ec);
  void *library = dlopen("./libokFrontPanel.so", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "fuzz: cannot load the simulated module: %s\n", dlerror());
    std::abort();
  }
  Module m;
  m.reset = resolve<decltype(m.reset)>(library, "fovasim_reset");
  m.flash_write = resolve<decltype(m.flash_write)>(library, "fovasim_flash_write");
  m.clock_set_manual = resolve<decltype(m.clock_set_manual)>(library, "fovasim_clock_set_manual");
  m.reset();
  m.clock_set_manual(1);
  // Flushed before the redirect, or buffered text would end up in /dev/null.
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  return m;
}

}  // namespace

const Module &module() {
  static const Module m = load();
  return m;
}

MemoryFile::MemoryFile(const uint8_t *bytes, size_t size) : fd_(memfd_create("fuzz", 0)) {
  if (fd_ < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd_, bytes + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  // The path stays usable while fd_ is open, so it must not outlive this object.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { close(fd_); }

}  // namespace fova_fuzz

// The SDK's protocol waits cost nothing here: the module runs on its manual
// clock, and nothing a target does waits for frames.
extern "C" int usleep(useconds_t) { return 0; }
