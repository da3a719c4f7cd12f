// No program or library of the build looks for its libraries in the working
// directory: the loader reads an empty search-path entry, ".", or any
// relative folder from wherever the program runs, and every program here
// runs in folders that hold user files. Allowed are absolute folders and
// folders from the file's own ($ORIGIN).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/elf_symbols.h"

namespace {

namespace fs = std::filesystem;
using fova_test::search_path_entries;

bool from_a_fixed_folder(const std::string &entry) {
  for (const char *origin : {"$ORIGIN", "${ORIGIN}"}) {
    const std::string token(origin);
    if (entry == token || entry.starts_with(token + "/")) return true;
  }
  return entry.starts_with('/');
}

bool is_elf(const fs::path &path) {
  std::array<char, 4> magic{};
  std::ifstream file(path, std::ios::binary);
  return file.read(magic.data(), magic.size()) &&
         magic == std::array<char, 4>{'\x7f', 'E', 'L', 'F'};
}

std::vector<fs::path> built_files() {
  std::vector<fs::path> files;
  for (const auto &item : fs::recursive_directory_iterator(FOVA_BIN_DIR)) {
    if (item.is_regular_file() && is_elf(item.path())) files.push_back(item.path());
  }
  return files;
}

TEST(SearchPaths, NoBuiltFileLooksInTheWorkingDirectory) {
  const std::vector<fs::path> files = built_files();
  std::set<std::string> names;
  for (const fs::path &file : files) {
    names.insert(file.filename().string());
    for (const std::string &entry : search_path_entries(file.string())) {
      EXPECT_TRUE(from_a_fixed_folder(entry))
          << file.string() << " searches \"" << entry << "\" for its libraries";
    }
  }
  // The listing reached what matters most: the program users run in their
  // data folders and the libraries it loads.
  for (const char *name : {"fova", "libFOVA.so", "libFOVA_SDK.so", "libokFrontPanel.so"}) {
    EXPECT_EQ(names.count(name), 1u) << name << " not found in " << FOVA_BIN_DIR;
  }
}

TEST(SearchPaths, TheReaderSeesEveryEntryAndTheRuleRefusesTheBadOnes) {
  // An entry lost by the reader (the empty one at the end above all) would
  // let the test above pass unseen.
  const std::vector<std::string> entries = search_path_entries(FOVA_SEARCH_PATH_FIXTURE);
  EXPECT_EQ(entries, (std::vector<std::string>{"/nowhere", ".", ""}));
  for (const std::string &entry : entries) {
    EXPECT_EQ(from_a_fixed_folder(entry), entry == "/nowhere") << '"' << entry << '"';
  }
  EXPECT_FALSE(from_a_fixed_folder("$ORIGINAL/lib"));
  EXPECT_FALSE(from_a_fixed_folder("lib"));

  const std::vector<std::string> program =
      search_path_entries((fs::path(FOVA_BIN_DIR) / "fova").string());
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.front(), "$ORIGIN");  // the SDK beside the program
  EXPECT_THROW(search_path_entries("./no-such-program"), std::runtime_error);
}

}  // namespace
