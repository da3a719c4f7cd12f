// The main of every SDK test program. Each program runs in a fresh temporary
// working directory that holds links to the simulated camera module, because
// the SDK loads the module from the working directory and writes its
// fixed-name files (calibration reports, dumps) there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/sim.h"
#include "support/virtual_time.h"

namespace fs = std::filesystem;

namespace {

fs::path program_directory() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

fs::path make_work_directory() {
  std::string pattern = (fs::temp_directory_path() / "fova-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("tests: mkdtemp");
    std::exit(2);
  }
  return pattern;
}

}  // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);

  const fs::path bin = program_directory();
  const fs::path work = make_work_directory();
  for (const char *module : {"libokFrontPanel.so", "libokFrontPanel.dylib"}) {
    std::error_code ec;
    fs::create_symlink(bin / module, work / module, ec);
  }
  fs::current_path(work);
  fova_test::use_real_time(false);

  const int result = RUN_ALL_TESTS();

  std::error_code ec;
  fs::current_path(bin, ec);
  fs::remove_all(work, ec);
  return result;
}
