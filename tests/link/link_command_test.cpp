// The command transfer: every setting on its wire-in, the word under its
// mask, the waits, and how each reader maps the status word.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/bus_log.h"
#include "support/camera.h"
#include "support/camera_fixture.h"
#include "support/fixture.h"

namespace {

using fova_test::bus_log;
using fova_test::sim;

// Gives the tests the settings that the link itself owns. A change made here reaches the camera
// only with the next FOVA_Interface_SendCommands.
class Command : public fova_test::LinkTest {
 protected:
  FOVA_Settings &settings() { return *link->settings; }
};

// The settings are latched by their own update and given 10000 to settle before the command word
// follows, so the camera never acts on a word with old settings. The word's mask 0xF9FF leaves out
// bits 9 and 10. The status is sampled last, after the longer wait.
TEST_F(Command, TransfersTheSettingsInOrderThenTheWord) {
  FOVA_Interface_SendCommands(link.get(), 0x0207);
  EXPECT_EQ(bus_log(),
            (std::vector<std::string>{
                "set 0x01=0x040D/0xFFFF", "set 0x02=0x0001/0xFFFF", "set 0x03=0x0FE0/0xFFFF",
                "set 0x06=0x000C/0xFFFF", "set 0x09=0x0000/0xFFFF", "set 0x0F=0x000A/0xFFFF",
                "set 0x10=0x0000/0xFFFF", "set 0x07=0x07C0/0xFFFF", "set 0x0A=0x0510/0xFFFF",
                "set 0x04=0x0400/0xFFFF", "update", "wait 10000", "set 0x00=0x0207/0xF9FF",
                "update", "wait 100000", "sample", "get 0x20"}));
}

// A case names only the wires it cares about; the others go unchecked. n_pixels is a result,
// worked out from the sub-array during the transfer, not an input.
struct Transfer {
  const char *name;
  void (*adjust)(FOVA_Settings &);
  std::map<int, uint32_t> wires;  // wire-in -> value the camera sees
  int32_t n_pixels;
};

class SettingsTransfer : public Command, public testing::WithParamInterface<Transfer> {};

TEST_P(SettingsTransfer, PutsEachValueOnItsWire) {
  const Transfer &t = GetParam();
  t.adjust(settings());
  FOVA_Interface_SendCommands(link.get(), 0x0007);
  EXPECT_EQ(settings().n_pixels, t.n_pixels);
  for (const auto &[ep, value] : t.wires) {
    EXPECT_EQ(sim().fovasim_wire_in(0, ep), value) << "wire-in 0x" << std::hex << ep;
  }
}

// Wire 0x0A carries (exposure x 20) >> 4, so 1037 gives 1296. With gating on, the exposure is
// first scaled by the width percentage and cut to a whole number: 50 % of 1037 is 518, which gives
// 647, while wire 0x01 keeps the full 1037. Wires 0x0F and 0x10 are the low and high halves of the
// frame count, so 131072 travels as 0 and 2.
const Transfer transfers[] = {
    {"FullFrame",
     [](FOVA_Settings &) {},
     {{0x01, 1037},
      {0x02, 1},
      {0x03, 0x0FE0},
      {0x04, 1024},
      {0x06, 12},
      {0x07, 0x07C0},
      {0x09, 0},
      {0x0A, 1296},
      {0x0F, 10},
      {0x10, 0}},
     1024},
    {"TwoByTwo",
     [](FOVA_Settings &s) { s.row_first = 0, s.row_last = 1, s.col_first = 4, s.col_last = 5; },
     {{0x03, (4 + 32) | ((5 + 32) << 6)}, {0x04, 4}, {0x06, 267}, {0x07, 1 << 6}, {0x09, 0}},
     4},
    {"MostFrames",
     [](FOVA_Settings &s) { s.n_frames = 131072; },
     {{0x0F, 0}, {0x10, 2}, {0x06, 2}, {0x09, 2}},
     1024},
    {"GatedHalfWidth",
     [](FOVA_Settings &s) { s.gate_mode = 1, s.gate_width_percent = 50; },
     {{0x01, 1037}, {0x0A, 647}},
     1024},
    {"GateModeTwoScalesToo",
     [](FOVA_Settings &s) { s.gate_mode = 2, s.gate_width_percent = 25; },
     {{0x0A, (259 * 20) >> 4}},
     1024},
    // (65535 x 20) >> 4 needs 17 bits; only the low 16 travel.
    {"LongestExposure",
     [](FOVA_Settings &s) { s.exposure = 65535; },
     {{0x01, 65535}, {0x0A, ((65535 * 20) >> 4) & 0xFFFF}},
     1024},
    {"IntegratedFrames", [](FOVA_Settings &s) { s.n_integ_frames = 7; }, {{0x02, 7}}, 1024},
};
INSTANTIATE_TEST_SUITE_P(Cases, SettingsTransfer, testing::ValuesIn(transfers),
                         [](const auto &info) { return std::string(info.param.name); });

// Bits 9 and 10 belong to the gate and the background upload. From 0x0407 only 0x0007 passes the
// mask, and the gate's 0x0200 is still there, giving 0x0207. From 0xFFFF the mask passes 0xF9FF,
// and the same gate bit makes it 0xFBFF.
TEST_F(Command, TheWordNeverTouchesTheGateAndUploadBits) {
  FOVA_Interface_SetGate(link.get(), 1, 0, 1000);   // gate off: bit 9 set
  FOVA_Interface_SendCommands(link.get(), 0x0407);  // bit 10 set, bit 9 clear in the word
  EXPECT_EQ(sim().fovasim_wire_in(0, 0x00), 0x0207u);
  FOVA_Interface_SendCommands(link.get(), 0xFFFF);
  EXPECT_EQ(sim().fovasim_wire_in(0, 0x00), 0xFBFFu);
}

// A last row before the first one leaves no pixels. Neither the settings nor the command word may
// go out then, but n_pixels is still brought up to date.
TEST_F(Command, AnEmptySubArrayIsNotSent) {
  settings().row_first = 5;
  settings().row_last = 4;
  FOVA_Interface_SendCommands(link.get(), 0x0007);
  EXPECT_TRUE(fova_test::only(bus_log(), {"set", "update"}).empty());
  EXPECT_EQ(settings().n_pixels, 0);
}

// The status is seeded with before because a command adds to the recorded code and does not clear
// it. The same bits mean something else to FOVA_Interface_ReadNBlocks, where bit 0 stands for
// RES_LOW_POWER.
struct StatusCase {
  uint16_t bits;
  int32_t before;
  int32_t after_command;
};

class CommandStatus : public Command, public testing::WithParamInterface<StatusCase> {};

TEST_P(CommandStatus, MapsBitZeroAndOneTheLaterWinning) {
  const StatusCase &c = GetParam();
  link->status = c.before;
  // The bits must be in place before the command, which samples the status word as its last step.
  sim().fovasim_set_status_faults(0, c.bits);
  FOVA_Interface_SendCommands(link.get(), 0x0007);
  EXPECT_EQ(link->status, c.after_command);
}

const StatusCase status_cases[] = {
    {0x0000, 0, 0},
    {0x0001, 0, RES_FIRMWARE_MISMATCH},
    {0x0002, 0, RES_LOW_POWER},
    {0x0003, 0, RES_LOW_POWER},
    // No bit of its own: an earlier code is kept.
    {0x0000, RES_FIRMWARE_MISMATCH, RES_FIRMWARE_MISMATCH},
    {0x0000, RES_LOW_POWER, RES_LOW_POWER},
    {0x0008, RES_LOW_POWER, RES_LOW_POWER},
};
INSTANTIATE_TEST_SUITE_P(Cases, CommandStatus, testing::ValuesIn(status_cases));

TEST_F(Command, QueriesSampleTheCameraAtTheCall) {
  sim().fovasim_set_trigger_input(0, 1);
  EXPECT_EQ(FOVA_Interface_UpdateTriggerState(link.get()), 1);
  sim().fovasim_set_trigger_input(0, 0);
  EXPECT_EQ(FOVA_Interface_UpdateTriggerState(link.get()), 0);

  // Normal mode (exposure 1037) delivers 16-bit pixels; an 8-bit exposure
  // with nothing else on does not.
  FOVA_Interface_SendCommands(link.get(), 0x0007);
  EXPECT_EQ(FOVA_Interface_16BitEnabled(link.get()), 1);
  // Changing the setting alone does not alter the pixel depth; it takes the command below to carry
  // it to the camera.
  settings().exposure = 2000;
  FOVA_Interface_SendCommands(link.get(), 0x0007);
  EXPECT_EQ(FOVA_Interface_16BitEnabled(link.get()), 0);
  // Two trigger queries, two commands and two depth queries make six samples: no query may answer
  // from an earlier one.
  EXPECT_EQ(fova_test::only(bus_log(), {"sample"}).size(), 6u);
}

TEST_F(Command, MemoryStateCountsTheBytesWaitingInTheCamera) {
  EXPECT_EQ(FOVA_Interface_CheckMemoryState(link.get()), 0);
  // A continuous acquisition (bit 11, bit 3 clear) records while it runs.
  settings().exposure = 2000;
  FOVA_Interface_RamReset(link.get());
  // Bit 0 is set by the first word and cleared by the second, with the other bits unchanged; the
  // acquisition then records as the simulated clock moves on.
  FOVA_Interface_SendCommands(link.get(), 0x0807);
  FOVA_Interface_SendCommands(link.get(), 0x0806);
  sim().fovasim_clock_advance_ns(100000000);  // 100 ms: 2500 frames of 40 us
  const int32_t waiting = FOVA_Interface_CheckMemoryState(link.get());
  // The simulator's own count is the reference. About 2500 frames of 1024 bytes are 2,560,000
  // bytes, far more than one 16-bit wire-out can report.
  EXPECT_EQ(static_cast<uint64_t>(waiting), sim().fovasim_memory_bytes(0));
  EXPECT_GT(waiting, 0x10000) << "the count needs both wire-outs";
  EXPECT_EQ(waiting % 1024, 0) << "whole frames only";
}

// The whole 16-bit word is passed on with no wait and no trigger. FOVA_Interface_SetGate puts its
// codes on this same wire-in 0x08, but follows each with a trigger.
TEST_F(Command, QrnWordGoesToItsWireWithOneUpdate) {
  FOVA_Interface_QRNSendCommands(link.get(), 0xBEEF);
  EXPECT_EQ(bus_log(), (std::vector<std::string>{"set 0x08=0xBEEF/0xFFFF", "update"}));
  EXPECT_EQ(sim().fovasim_wire_in(0, 0x08), 0xBEEFu);
}

}  // namespace
