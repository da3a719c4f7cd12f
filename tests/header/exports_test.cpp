// The exported surface of each flavour is the C contract and nothing else:
// no internal C++ symbol, no standard-library template instance, no loader
// entry point, and the RC4 unit only in the macOS flavour.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "support/contract_symbols.h"
#include "support/elf_symbols.h"
#include "support/flavour.h"

namespace {

using fova_test::exported_symbols;

bool in(const auto &list, const std::string &name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

const bool macos = fova_test::macos_flavour();

TEST(Exports, EverySymbolBelongsToTheContract) {
  const std::set<std::string> symbols = exported_symbols(fova_test::library_file());
  for (const std::string &name : symbols) {
    const bool allowed = in(fova_test::contract_functions, name) ||
                         in(fova_test::contract_data, name) ||
                         (macos && in(fova_test::contract_macos_only, name));
    EXPECT_TRUE(allowed) << fova_test::library_file() << " exports " << name;
  }
}

TEST(Exports, NoRc4UnitInTheLinuxFlavour) {
  if (macos) GTEST_SKIP() << "the macOS flavour carries the RC4 unit";
  const std::set<std::string> symbols = exported_symbols(fova_test::library_file());
  for (const auto name : fova_test::contract_macos_only) {
    EXPECT_EQ(symbols.count(std::string(name)), 0u) << name;
  }
}

TEST(Exports, TheReaderSeesTheSymbolsOfAKnownLibrary) {
  // Guards the reader itself: an empty answer must not pass for "clean".
  const std::set<std::string> module = exported_symbols(fova_test::incomplete_module_file());
  EXPECT_EQ(module.count("okFrontPanel_Construct"), 1u);
  EXPECT_EQ(module.count("okFrontPanel_ReadFromBlockPipeOut"), 0u);
  EXPECT_THROW(exported_symbols("./no-such-library.so"), std::runtime_error);
}

}  // namespace
