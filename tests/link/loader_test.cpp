// The module-library loader. Loading succeeds once per process and is then
// permanent, so the whole life cycle is walked in one test, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "flavour.h"
#include "link/module_library.h"
#include "support/flavour.h"
#include "support/sim.h"

namespace {

using fova::link::module_api;

TEST(ModuleLibraryLoader, FailsAliveThenLoadsOnceForGood) {
  ASSERT_EQ(module_api(), nullptr) << "nothing may load the module before this test";

  // A missing file and a library lacking one function fail alike, and leave
  // nothing loaded.
  EXPECT_EQ(okFrontPanelDLL_LoadLib("./no-such-module.so"), 0);
  EXPECT_EQ(okFrontPanelDLL_LoadLib(fova_test::incomplete_module_file()), 0);
  EXPECT_EQ(okFrontPanelDLL_LoadLib(nullptr), 0);
  EXPECT_EQ(module_api(), nullptr);

  // The flavour's own file name, relative to the working directory; several
  // threads racing to load it all succeed and see one table.
  std::vector<std::thread> racers;
  std::atomic<int> loaded{0};
  for (int i = 0; i < 4; ++i) {
    racers.emplace_back([&] { loaded += okFrontPanelDLL_LoadLib(fova::module_library_file); });
  }
  for (auto &t : racers) t.join();
  EXPECT_EQ(loaded.load(), 4);
  const fova::link::ModuleApi *api = module_api();
  ASSERT_NE(api, nullptr);

  // Every entry of the table is resolved and is the module's own function.
  fova_test::sim().fovasim_reset();
  void *handle = api->Construct();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(api->GetDeviceCount(handle), 1);
  char serial[32] = {};
  api->GetDeviceListSerial(handle, 0, serial);
  EXPECT_STREQ(serial, "FOVA0001");
  api->Destruct(handle);

  // Once loaded, any later call succeeds at once, whatever the name (the
  // maintenance connection asks for a name that cannot exist here).
  EXPECT_NE(okFrontPanelDLL_LoadLib("okFrontPanel.dll"), 0);
  EXPECT_NE(okFrontPanelDLL_LoadLib("./no-such-module.so"), 0);
  EXPECT_EQ(module_api(), api);
}

}  // namespace
