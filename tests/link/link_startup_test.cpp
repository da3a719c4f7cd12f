// Start-up of the camera link: the protocol sequence with its waits, the
// messages, the calibration bounds, and every way the start-up can fail.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/bus_log.h"
#include "support/camera.h"
#include "support/capture.h"
#include "support/fixture.h"
#include "support/flavour.h"

namespace {

using fova_test::bus_log;
using fova_test::Captured;
using fova_test::lines_of;
using fova_test::open_link;
using fova_test::sim;

const bool macos = fova_test::macos_flavour();

// The bus steps of reading one flash sector. It comes in 16 chunks of 4096 bytes, 65536 in all,
// with the byte offset of each chunk on wire 0x0C: chunk 15 starts at 15 << 12 = 0xF000. Each
// offset is latched and trigger 6 fired before the pipe is read. Wire 0x0B goes back to 0 at the
// end.
std::vector<std::string> sector_read(int sector) {
  char address[32];
  std::snprintf(address, sizeof address, "set 0x0D=0x%04X/0xFFFF", sector);
  std::vector<std::string> steps{"set 0x0B=0x200B/0xFFFF", "set 0x0E=0x07FF/0xFFFF", address,
                                 "update"};
  for (int k = 0; k < 16; ++k) {
    char chunk[32];
    std::snprintf(chunk, sizeof chunk, "set 0x0C=0x%04X/0xFFFF", k << 12);
    steps.insert(steps.end(), {chunk, "update", "trigger 6", "out 0xA2 1024 4096"});
  }
  steps.insert(steps.end(), {"set 0x0B=0x0000/0xFFFF", "update"});
  return steps;
}

// The bus steps of one hold-off change, the same that FOVA_Interface_ChangeHoldOff makes for a
// single index.
std::vector<std::string> holdoff_change(int index) {
  char value[32];
  std::snprintf(value, sizeof value, "set 0x05=0x%04X/0xFFFF", index);
  return {value, "update", "wait 300000", "trigger 1"};
}

class LinkStartup : public fova_test::SimTest {};

TEST_F(LinkStartup, RunsTheProtocolInOrderWithItsWaits) {
  // Tracing has to be on before the link is opened, since the start-up itself is what gets
  // compared.
  sim().fovasim_trace_enable(1);
  Captured printed;
  auto link = open_link(4096, "", &printed);
  ASSERT_NE(link, nullptr) << printed.out;

  // Everything up to "enabled" is the module being found, opened and identified. No wire may be
  // set before the design has answered.
  std::vector<std::string> expected{"construct",     "version",   "pll",         "device_count",
                                    "list_serial",   "open",      "board_model", "pll",
                                    "serial_number", "device_id", "enabled"};
  // Flash controller reset, hold bit cleared in the host copy, RAM reset.
  expected.insert(expected.end(),
                  {"set 0x0B=0x8000/0xFFFF", "update", "set 0x0B=0x0000/0xFFFF", "update",
                   "set 0x00=0x0000/0x0001", "set 0x00=0x1000/0x1000", "update", "wait 10000",
                   "set 0x00=0x0000/0x1000", "update", "wait 500000"});
  // The two calibration sectors are read one after the other, each with its full set of steps,
  // before the status sample and trigger 0.
  for (int sector : {50, 51}) {
    const auto steps = sector_read(sector);
    expected.insert(expected.end(), steps.begin(), steps.end());
  }
  expected.insert(expected.end(), {"sample", "get 0x24", "trigger 0"});
  // Taken from the link and not written as 60, because the calibration table can raise it.
  const int holdoff = link->settings->holdoff;
  // The sweep goes to the top index, then to the bottom, and only then to the working value, so
  // the camera is left on the last one.
  for (int index : {63, 0, holdoff}) {
    const auto steps = holdoff_change(index);
    expected.insert(expected.end(), steps.begin(), steps.end());
  }
  // Gating is switched off as the very last step, under the mask of bit 9 alone.
  expected.insert(expected.end(), {"set 0x00=0x0200/0x0200", "update", "wait 100000"});
  EXPECT_EQ(bus_log(), expected);

  const auto lines = lines_of(printed.out);
  // One line for the library, one heading, one for the single module and four for the opened
  // interface. A second module would add a line.
  ASSERT_EQ(lines.size(), 7u) << printed.out;
  // Only the beginning is compared, because the rest of the line depends on the build.
  EXPECT_EQ(lines[0].rfind("DLL loaded.  Built: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "Connected devices:");
  EXPECT_EQ(lines[2], "1) FOVA0001");
  EXPECT_EQ(lines[3], "Computer interface connected.");
  EXPECT_EQ(lines[4], "Device serial number: FOVA0001");
  EXPECT_EQ(lines[5].rfind("Device ID string: ", 0), 0u) << lines[5];
  EXPECT_EQ(lines[6], "Interface enabled!");
  EXPECT_EQ(printed.err, "");

  // The camera starts with gating off and the hold-off of the settings.
  EXPECT_EQ(sim().fovasim_holdoff_index(0), holdoff);
  EXPECT_NE(sim().fovasim_wire_in(0, 0x00) & 0x0200u, 0u);
  EXPECT_EQ(link->status, 0);
  // The simulated camera's firmware word 0x32 read as 3 x 100 + 2 x 10.
  EXPECT_EQ(link->firmware_version, 320);
}

// The list numbers modules from 1 while the simulator counts from 0, so "BBB", device 1, is
// printed as 2). Asking for the middle one shows that the serial decides, not the position.
TEST_F(LinkStartup, ListsEveryModuleAndOpensTheOneAsked) {
  sim().fovasim_set_device_count(3);
  sim().fovasim_set_serial(0, "AAA");
  sim().fovasim_set_serial(1, "BBB");
  sim().fovasim_set_serial(2, "CCC");
  Captured printed;
  auto link = open_link(4096, "BBB", &printed);
  ASSERT_NE(link, nullptr) << printed.out;
  EXPECT_NE(printed.out.find("Connected devices:\n1) AAA\n2) BBB\n3) CCC\n"), std::string::npos);
  EXPECT_NE(printed.out.find("Device serial number: BBB\n"), std::string::npos);
}

// The camera's state for one failing start-up and what must be printed. lists_devices tells
// whether the failure comes after the list of modules.
struct StartupFailure {
  const char *name;
  int devices;
  int board_model;
  int enabled;
  const char *serial;
  const char *message;  // the last line printed
  bool lists_devices;
};

class LinkStartupFailure : public fova_test::SimTest,
                           public testing::WithParamInterface<StartupFailure> {};

// Each case breaks one thing and leaves the others in order, so that the message can be put down
// to that step alone.
TEST_P(LinkStartupFailure, PrintsItsReasonAndReturnsNoLink) {
  const StartupFailure &c = GetParam();
  sim().fovasim_set_device_count(c.devices);
  sim().fovasim_set_board_model(0, c.board_model);
  sim().fovasim_set_enabled(0, c.enabled);
  sim().fovasim_trace_enable(1);
  Captured printed;
  auto link = open_link(4096, c.serial, &printed);
  EXPECT_EQ(link, nullptr);
  const std::string last = std::string(c.message) + "\n";
  ASSERT_GE(printed.out.size(), last.size()) << printed.out;
  // Compared from the end of the output: the reason must be the last thing printed, whatever came
  // before it.
  EXPECT_EQ(printed.out.substr(printed.out.size() - last.size()), last) << printed.out;
  EXPECT_EQ(printed.out.find("Connected devices:") != std::string::npos, c.lists_devices);
  // Nothing of the start-up proper reached the camera, and the device object
  // was released.
  const auto log = bus_log();
  EXPECT_TRUE(fova_test::only(log, {"set", "trigger", "out"}).empty());
  // Exactly one release: none would leak the device object, two would free it twice.
  EXPECT_EQ(fova_test::only(log, {"destruct"}).size(), 1u);
}

// The rows follow the order of the start-up: count, open, board model, then the check that the
// design answers. Without a module there is nothing to list, so only the first row expects no
// list.
const StartupFailure startup_failures[] = {
    {"NoModule", 0, 13, 1, "", "The device could not be opened.  Is one connected?", false},
    {"UnknownSerial", 1, 13, 1, "NOPE", "The device could not be opened.  Is one connected?", true},
    {"BoardModel7", 1, 7, 1, "", "Unsupported interface.", true},
    {"DesignNotAnswering", 1, 13, 0, "", "Interface not working.", true},
};
INSTANTIATE_TEST_SUITE_P(Cases, LinkStartupFailure, testing::ValuesIn(startup_failures),
                         [](const auto &info) { return std::string(info.param.name); });

// The same module is accepted or refused depending on the flavour the tests are built for, so both
// outcomes are checked here.
TEST_F(LinkStartup, BoardModel21OnlyInTheLinuxFlavour) {
  sim().fovasim_set_board_model(0, 21);
  Captured printed;
  auto link = open_link(4096, "", &printed);
  if (macos) {
    EXPECT_EQ(link, nullptr);
    EXPECT_NE(printed.out.find("Unsupported interface.\n"), std::string::npos);
  } else {
    EXPECT_NE(link, nullptr) << printed.out;
  }
}

// The link allocates twice the size it is given. 0x40000000 doubled is 2147483648, one more than
// an int32_t can hold, so it must be refused before the multiplication can go wrong. Zero and
// negative sizes get the same message.
TEST_F(LinkStartup, RefusesBufferSizesItCannotDouble) {
  for (int32_t size : {0, -5, 0x40000000}) {
    Captured printed;
    auto link = open_link(size, "", &printed);
    EXPECT_EQ(link, nullptr) << size;
    EXPECT_NE(printed.out.find("Not enough memory.\n"), std::string::npos) << size;
  }
}

// The settings are built here without a link, so no calibration has touched them: the hold-off is
// the plain default 60. The 1024 pixels agree with rows and columns 0 to 31.
TEST_F(LinkStartup, SettingsStartAtTheirDefaults) {
  FOVA_Settings *s = FOVA_Settings_constr();
  ASSERT_NE(s, nullptr);
  const std::array<int32_t, 14> fields{
      s->exposure,        s->n_frames,  s->n_integ_frames,     s->n_pixels,    s->col_first,
      s->col_last,        s->row_first, s->row_last,           s->dtc_enabled, s->gate_width_code,
      s->gate_shift_code, s->holdoff,   s->gate_width_percent, s->gate_mode};
  EXPECT_EQ(fields,
            (std::array<int32_t, 14>{1037, 10, 1, 1024, 0, 31, 0, 31, 0, 1000, 0, 60, 100, 0}));
  // The settings made by FOVA_Settings_constr belong to the caller here and are released with
  // free.
  std::free(s);
}

}  // namespace
