// The module as a bus: device list and identity, host and device copies of
// the wire-ins, latched wire-outs, endpoint and block checks, the design
// files, and calls that must fail harmlessly.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "module_session.h"

namespace simtest {
namespace {

using BusTest = SimTest;

TEST_F(BusTest, WireInChangesOnlyTheMaskedBitsOfTheHostCopyUntilAnUpdate) {
  Session s;
  s.set(ep::exposure, 0x1234);
  EXPECT_EQ(fovasim_wire_in(0, ep::exposure), 0U) << "nothing reaches the device before an update";
  s.update();
  EXPECT_EQ(fovasim_wire_in(0, ep::exposure), 0x1234U);

  s.set(ep::exposure, 0xABCD, 0x00F0);
  s.set(ep::integ_frames, 0x3FFFF);  // wider than the wire: cut to 16 bits
  EXPECT_EQ(fovasim_wire_in(0, ep::exposure), 0x1234U);
  s.update();
  // Only bits 4 to 7 come from the new value: 0x1234 without them is 0x1204, 0xABCD under the mask
  // gives 0x00C0, and together they make 0x12C4.
  EXPECT_EQ(fovasim_wire_in(0, ep::exposure), 0x12C4U);
  EXPECT_EQ(fovasim_wire_in(0, ep::integ_frames), 0xFFFFU);
}

TEST_F(BusTest, EachHandleHasItsOwnHostCopy) {
  Session first;
  first.set(ep::holdoff, 7);
  Session second;  // same module
  second.update();
  // The 7 sits in the host copy of the first handle, so an update through the second cannot carry
  // it to the module they share.
  EXPECT_EQ(fovasim_wire_in(0, ep::holdoff), 0U) << "the second handle sent its own copy";
  first.update();
  EXPECT_EQ(fovasim_wire_in(0, ep::holdoff), 7U);
}

// The word is changed behind both handles, then only one of them samples again. The other must go
// on answering 0x32, which shows that the latch belongs to the handle and not to the module.
TEST_F(BusTest, WireOutsAreLatchedPerHandleBySampling) {
  Session a, b;
  okFrontPanel_UpdateWireOuts(a.handle());
  okFrontPanel_UpdateWireOuts(b.handle());
  ASSERT_EQ(okFrontPanel_GetWireOutValue(a.handle(), ep::firmware), 0x32U);
  fovasim_set_firmware_word(0, 0x3A);
  EXPECT_EQ(okFrontPanel_GetWireOutValue(a.handle(), ep::firmware), 0x32U) << "no new sample yet";
  // This reads the module's present word directly, past the latches of both handles, to prove that
  // the change did arrive.
  EXPECT_EQ(fovasim_wire_out(0, ep::firmware), 0x3AU);
  okFrontPanel_UpdateWireOuts(a.handle());
  EXPECT_EQ(okFrontPanel_GetWireOutValue(a.handle(), ep::firmware), 0x3AU);
  EXPECT_EQ(okFrontPanel_GetWireOutValue(b.handle(), ep::firmware), 0x32U);
}

// Probes values at the edges of each endpoint range: wire-ins end at 0x1F, wire-outs at 0x3F,
// triggers lie from 0x40 to 0x5F, in pipes from 0x80 to 0x9F and out pipes from 0xA0 to 0xBF. An
// endpoint of a neighbouring range is refused like one that belongs to none.
TEST_F(BusTest, EndpointsOutsideTheirRangesAreRefused) {
  Session s;
  uint8_t buffer[1024] = {};
  const okFrontPanel_HANDLE h = s.handle();
  EXPECT_EQ(okFrontPanel_SetWireInValue(h, 0x20, 1, 0xFFFF), FOVASIM_ERR_ENDPOINT);
  EXPECT_EQ(okFrontPanel_SetWireInValue(h, -1, 1, 0xFFFF), FOVASIM_ERR_ENDPOINT);
  EXPECT_EQ(okFrontPanel_SetWireInValue(h, 0x1F, 1, 0xFFFF), 0);
  // The return value is the wire itself, with no room for an error code, so an endpoint out of
  // range answers 0.
  EXPECT_EQ(okFrontPanel_GetWireOutValue(h, 0x1F), 0U);
  EXPECT_EQ(okFrontPanel_GetWireOutValue(h, 0x40), 0U);
  EXPECT_EQ(okFrontPanel_ActivateTriggerIn(h, 0x3F, 0), FOVASIM_ERR_ENDPOINT);
  EXPECT_EQ(okFrontPanel_ActivateTriggerIn(h, 0x60, 0), FOVASIM_ERR_ENDPOINT);
  EXPECT_EQ(okFrontPanel_WriteToBlockPipeIn(h, 0x7F, 1024, 1024, buffer), FOVASIM_ERR_ENDPOINT);
  EXPECT_EQ(okFrontPanel_WriteToBlockPipeIn(h, 0xA0, 1024, 1024, buffer), FOVASIM_ERR_ENDPOINT);
  EXPECT_EQ(okFrontPanel_WriteToBlockPipeIn(h, 0x85, 1024, 1024, buffer), FOVASIM_ERR_ENDPOINT)
      << "an in pipe the camera design does not serve";
  EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(h, 0x9F, 1024, 1024, buffer), FOVASIM_ERR_ENDPOINT);
  EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(h, 0xC0, 1024, 1024, buffer), FOVASIM_ERR_ENDPOINT);
}

// Because 0 in the last field stands for the full length, a case cannot ask for a result of 0
// bytes.
struct BlockCase {
  const char *what;
  int block;
  long length;
  long expected;  // 0: the length itself
};

class BlockSizeTest : public SimTest, public testing::WithParamInterface<BlockCase> {};

// Every block/length pair the SDK uses passes, on a QRN pipe that always has data.
TEST_P(BlockSizeTest, ReadOnAQrnPipe) {
  const BlockCase &c = GetParam();
  Session s;
  // At least one byte is allocated, so data[0] exists for the refused lengths too, and a negative
  // length is not cast to a huge size. The 0xEE fill shows whether a refused read wrote anything.
  std::vector<uint8_t> data(static_cast<size_t>(c.length > 0 ? c.length : 1), 0xEE);
  const long got = s.read(0xA4, c.block, c.length, data.data());
  EXPECT_EQ(got, c.expected == 0 ? c.length : c.expected);
  if (got < 0) {
    EXPECT_EQ(data[0], 0xEE) << "a refused read moves nothing";
  }
}

// Lengths such as 1025, 9 and 3000 are not whole blocks of 1024, yet the full length must come
// back. The refused cases each break one rule, for the block or for the length, so a failure
// points at its cause.
INSTANTIATE_TEST_SUITE_P(
    Transfers, BlockSizeTest,
    testing::Values(BlockCase{"snap of 10 16-bit frames", 1024, 21504, 0},
                    BlockCase{"piece of 8 MiB", 1024, 0x800000, 0},
                    BlockCase{"remainder of 8 MiB + 1 byte", 1024, 1025, 0},
                    BlockCase{"memory remainder below a block", 1024, 9, 0},
                    BlockCase{"live image of 3 x 3 pixels", 10, 20, 0},
                    BlockCase{"live image of 2 x 2 pixels", 4, 8, 0},
                    BlockCase{"statistics of 1024 pixels", 1024, 1024, 0},
                    BlockCase{"short QRN read", 1000, 1000, 0},
                    BlockCase{"QRN read of 3000 bytes", 1024, 3000, 0},
                    BlockCase{"block of 0", 0, 1024, FOVASIM_ERR_BLOCK_SIZE},
                    BlockCase{"negative block", -1024, 1024, FOVASIM_ERR_BLOCK_SIZE},
                    BlockCase{"block beyond the bus", 1 << 20, 1 << 20, FOVASIM_ERR_BLOCK_SIZE},
                    BlockCase{"length of 0", 1024, 0, FOVASIM_ERR_BLOCK_SIZE},
                    BlockCase{"negative length", 1024, -2048, FOVASIM_ERR_BLOCK_SIZE}),
    [](const testing::TestParamInfo<BlockCase> &info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name and needs the
      // names to be unique. "block of 0" becomes block_of_0, so two descriptions must differ in
      // more than their punctuation.
      std::string name = info.param.what;
      for (char &ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(BusTest, NullDataIsRefused) {
  Session s;
  // Pipe, block and length are all valid here, which leaves the null pointer as the only reason to
  // fail and explains the general error code.
  EXPECT_EQ(s.read(0xA4, 1024, 1024, nullptr), FOVASIM_ERR_FAILED);
  EXPECT_EQ(okFrontPanel_WriteToBlockPipeIn(s.handle(), ep::pipe_background, 1024, 2048, nullptr),
            FOVASIM_ERR_FAILED);
}

TEST_F(BusTest, DeviceListSerialsAndIdentity) {
  ASSERT_EQ(fovasim_set_device_count(3), FOVASIM_OK);
  ASSERT_EQ(fovasim_set_serial(2, "CAM-XYZ"), FOVASIM_OK);
  ASSERT_EQ(fovasim_set_board_model(1, 21), FOVASIM_OK);
  // The refused serial must leave the module at index 1 with its default one, which the list check
  // below confirms with FOVA0002.
  EXPECT_EQ(fovasim_set_serial(1, "ELEVENCHARS"), FOVASIM_E_ARGUMENT);
  EXPECT_EQ(fovasim_set_serial(3, "X"), FOVASIM_E_ARGUMENT) << "outside the list";

  const okFrontPanel_HANDLE h = okFrontPanel_Construct();
  ASSERT_EQ(okFrontPanel_GetDeviceCount(h), 3);
  const char *expected[] = {"FOVA0001", "FOVA0002", "CAM-XYZ"};
  for (int i = 0; i < 3; ++i) {
    // The buffer starts with text so that a call that writes nothing is noticed. Past the end of
    // the list the answer has to be an empty string, not the old content.
    char serial[20] = "garbage";
    okFrontPanel_GetDeviceListSerial(h, i, serial);
    EXPECT_STREQ(serial, expected[i]);
  }
  char none[20] = "garbage";
  okFrontPanel_GetDeviceListSerial(h, 3, none);
  EXPECT_STREQ(none, "");

  ASSERT_EQ(okFrontPanel_OpenBySerial(h, "FOVA0002"), 0);
  char text[64];
  okFrontPanel_GetSerialNumber(h, text);
  EXPECT_STREQ(text, "FOVA0002");
  // FOVA0002 is the module at index 1, whose model was set to 21 above, so this ties the opened
  // serial to the right entry of the list.
  EXPECT_EQ(okFrontPanel_GetBoardModel(h), 21);
  okFrontPanel_GetDeviceID(h, text);
  EXPECT_GT(std::strlen(text), 0U);
  EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(h), 1);
  EXPECT_GT(okFrontPanel_GetDeviceMajorVersion(h), 0);

  // The handle is still open on FOVA0002. Opening it again has to move it to the other module,
  // which the serial and the untouched default model 13 show.
  ASSERT_EQ(okFrontPanel_OpenBySerial(h, ""), 0) << "the empty serial opens the first";
  okFrontPanel_GetSerialNumber(h, text);
  EXPECT_STREQ(text, "FOVA0001");
  EXPECT_EQ(okFrontPanel_GetBoardModel(h), 13);
  fovasim_set_enabled(0, 0);
  EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(h), 0);
  okFrontPanel_Destruct(h);
}

TEST_F(BusTest, VersionTextsFitTheirBuffers) {
  char date[32], time[32];
  // Neither buffer holds a terminator beforehand, so a length below 32 can only come from one that
  // the call wrote.
  std::memset(date, 'x', sizeof date);
  std::memset(time, 'x', sizeof time);
  okFrontPanelDLL_GetVersion(date, time);
  EXPECT_GT(std::strlen(date), 0U);
  EXPECT_LT(std::strlen(date), 32U);
  EXPECT_GT(std::strlen(time), 0U);
  EXPECT_LT(std::strlen(time), 32U);
}

// Every call on `h` with no module behind it: fails or answers 0, no crash.
void expect_harmless(okFrontPanel_HANDLE h) {
  uint8_t buffer[2048] = {};
  char text[64] = "unchanged";
  okFrontPanel_GetSerialNumber(h, text);
  EXPECT_STREQ(text, "");
  okFrontPanel_GetDeviceID(h, text);
  // Null text buffers have no result to check; the calls only have to return.
  okFrontPanel_GetDeviceListSerial(h, 0, nullptr);
  okFrontPanel_GetSerialNumber(h, nullptr);
  EXPECT_EQ(okFrontPanel_GetBoardModel(h), 0);
  EXPECT_LE(okFrontPanel_GetDeviceMajorVersion(h), 0);
  EXPECT_LE(okFrontPanel_GetDeviceMinorVersion(h), 0);
  EXPECT_LT(okFrontPanel_LoadDefaultPLLConfiguration(h), 0);
  EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(h), 0);
  EXPECT_LT(okFrontPanel_ConfigureFPGA(h, "fova.bit"), 0);
  EXPECT_LT(okFrontPanel_SetWireInValue(h, 0, 1, 0xFFFF), 0);
  okFrontPanel_UpdateWireIns(h);
  okFrontPanel_UpdateWireOuts(h);
  // A handle keeps its last wire-out sample after its module is gone, so pass in a handle that has
  // not yet sampled a nonzero status word, or this check fails.
  EXPECT_EQ(okFrontPanel_GetWireOutValue(h, ep::status), 0U);
  EXPECT_LT(okFrontPanel_ActivateTriggerIn(h, ep::trigger, 0), 0);
  EXPECT_LT(okFrontPanel_WriteToBlockPipeIn(h, ep::pipe_background, 1024, 2048, buffer), 0);
  EXPECT_LT(okFrontPanel_ReadFromBlockPipeOut(h, ep::pipe_frames, 1024, 1024, buffer), 0);
}

TEST_F(BusTest, NoModuleConnected) {
  fovasim_set_device_count(0);
  // A handle can be made with an empty device list. Only opening it fails, so the calls below run
  // on a real handle that has no module.
  const okFrontPanel_HANDLE h = okFrontPanel_Construct();
  EXPECT_EQ(okFrontPanel_GetDeviceCount(h), 0);
  EXPECT_NE(okFrontPanel_OpenBySerial(h, ""), 0);
  expect_harmless(h);
  okFrontPanel_Destruct(h);
}

TEST_F(BusTest, UnknownSerialOpensNothing) {
  const okFrontPanel_HANDLE h = okFrontPanel_Construct();
  // This open must succeed first, so that the failed one after it has a module to take away from
  // the handle.
  ASSERT_EQ(okFrontPanel_OpenBySerial(h, nullptr), 0) << "NULL is the empty serial";
  EXPECT_NE(okFrontPanel_OpenBySerial(h, "NOSUCH"), 0);
  expect_harmless(h);  // the failed open left the handle without a module
  okFrontPanel_Destruct(h);
}

TEST_F(BusTest, NullAndStaleHandlesAreHarmless) {
  expect_harmless(nullptr);
  EXPECT_EQ(okFrontPanel_GetDeviceCount(nullptr), 0);
  EXPECT_NE(okFrontPanel_OpenBySerial(nullptr, ""), 0);
  okFrontPanel_Destruct(nullptr);

  const okFrontPanel_HANDLE h = okFrontPanel_Construct();
  ASSERT_EQ(okFrontPanel_OpenBySerial(h, ""), 0);
  okFrontPanel_Destruct(h);
  // The old pointer value is still passed in, so each call has to recognise a dead handle without
  // following the pointer.
  expect_harmless(h);  // destroyed: the module does not touch it again
}

TEST_F(BusTest, UnpluggedModuleFailsItsOpenHandle) {
  Session s;
  ASSERT_EQ(s.open_result(), 0);
  // Shrinking the list to zero removes the module while the session still holds its handle open.
  fovasim_set_device_count(0);
  expect_harmless(s.handle());
}

// Unplugs the first of two modules and follows both handles. A handle belongs to a module and not
// to a place in the list: the first one loses its module for good, while the second keeps working
// although its module moves from index 1 to index 0.
TEST_F(BusTest, AnUnpluggedModuleIsGoneForItsHandlesAndLeavesTheList) {
  ASSERT_EQ(fovasim_set_device_count(2), FOVASIM_OK);
  Session first("FOVA0001");
  Session second("FOVA0002");
  // Taken before the unplug so that the latch holds a known 0x32 for the check on the old sample
  // further down.
  ASSERT_EQ(first.sample(ep::firmware), 0x32);
  ASSERT_EQ(fovasim_unplug(0), FOVASIM_OK);
  EXPECT_EQ(fovasim_unplug(1), FOVASIM_E_ARGUMENT) << "the list has one module left";

  const okFrontPanel_HANDLE h = first.handle();
  uint8_t buffer[1024] = {};
  EXPECT_EQ(okFrontPanel_SetWireInValue(h, ep::exposure, 5, 0xFFFF), FOVASIM_ERR_NOT_OPEN);
  EXPECT_EQ(okFrontPanel_ActivateTriggerIn(h, ep::trigger, 1), FOVASIM_ERR_NOT_OPEN);
  EXPECT_EQ(okFrontPanel_ReadFromBlockPipeOut(h, ep::pipe_frames, 1024, 1024, buffer),
            FOVASIM_ERR_NOT_OPEN);
  EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(h), 0);
  // Index 0 now means FOVA0002. If the first handle still reached its module by index, its next
  // sample would read 0x3A instead of the old 0x32.
  fovasim_set_firmware_word(0, 0x3A);  // the module that moved up
  EXPECT_EQ(first.sample(ep::firmware), 0x32) << "the last sample stays, never refreshed";

  // The other module moved up one place and keeps working on its handle.
  char serial[20] = {};
  okFrontPanel_GetDeviceListSerial(h, 0, serial);
  EXPECT_STREQ(serial, "FOVA0002");
  EXPECT_EQ(second.sample(ep::firmware), 0x3A);
  EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(second.handle()), 1);

  // A module plugged in again is a new one: the old handle stays without it.
  ASSERT_EQ(fovasim_set_device_count(2), FOVASIM_OK);
  // The list has two entries again, but the handle stays without a module until it is opened anew,
  // as the next lines do.
  EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(h), 0);
  EXPECT_EQ(okFrontPanel_OpenBySerial(h, "FOVA0002"), 0);
  EXPECT_EQ(okFrontPanel_IsFrontPanelEnabled(h), 1);
}

// The last argument counts calls of the given kind from the moment it is set: with 2 the first
// read passes and the second is cut before any data moves, and 0 cancels the order. An event kind
// that cannot be cut, a negative count and an index outside the list are refused.
TEST_F(BusTest, AnUnplugCanComeWithAnyCallOfAKind) {
  Session s;
  std::vector<uint8_t> buffer(4096);
  EXPECT_EQ(fovasim_unplug_at(0, FOVASIM_EV_WAIT, 1), FOVASIM_E_ARGUMENT);
  EXPECT_EQ(fovasim_unplug_at(0, FOVASIM_EV_PIPE_OUT, -1), FOVASIM_E_ARGUMENT);
  EXPECT_EQ(fovasim_unplug_at(1, FOVASIM_EV_PIPE_OUT, 1), FOVASIM_E_ARGUMENT);
  ASSERT_EQ(fovasim_unplug_at(0, FOVASIM_EV_PIPE_OUT, 2), FOVASIM_OK);
  s.set(ep::exposure, 5);  // other kinds do not count
  EXPECT_EQ(s.read(0xA5, 1024, 4096, buffer.data()), 4096) << "the first read goes through";
  // Overwrites what the first read delivered. Otherwise its data could be mistaken for bytes moved
  // by the read that is cut.
  std::fill(buffer.begin(), buffer.end(), uint8_t{0xEE});
  EXPECT_EQ(s.read(0xA5, 1024, 4096, buffer.data()), FOVASIM_ERR_NOT_OPEN) << "cut";
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xEE), 4096) << "nothing moved";
  EXPECT_EQ(okFrontPanel_GetDeviceCount(s.handle()), 0);
  EXPECT_EQ(okFrontPanel_SetWireInValue(s.handle(), ep::exposure, 5, 0xFFFF), FOVASIM_ERR_NOT_OPEN);

  // Cleared, nothing happens.
  fovasim_reset();
  Session t;
  // Set for the very first call and then cancelled by the 0 on the next line. Had the cancel not
  // worked, the write below would lose the module instead of returning 0.
  ASSERT_EQ(fovasim_unplug_at(0, FOVASIM_EV_SET_WIRE_IN, 1), FOVASIM_OK);
  ASSERT_EQ(fovasim_unplug_at(0, FOVASIM_EV_SET_WIRE_IN, 0), FOVASIM_OK);
  EXPECT_EQ(okFrontPanel_SetWireInValue(t.handle(), ep::exposure, 5, 0xFFFF), 0);
}

TEST_F(BusTest, DesignFilesByBaseName) {
  Session s;
  const okFrontPanel_HANDLE h = s.handle();
  EXPECT_EQ(fovasim_design(0), FOVASIM_DESIGN_CAMERA);
  EXPECT_EQ(okFrontPanel_ConfigureFPGA(h, "some/dir/accessflash.bit"), 0);
  EXPECT_EQ(fovasim_design(0), FOVASIM_DESIGN_FLASH);
  // Only the last part of the path counts, and it must match as a whole: a directory in front is
  // accepted, an extra ending such as .bak is not. The design loaded before stays in place after
  // each refusal.
  EXPECT_EQ(okFrontPanel_ConfigureFPGA(h, "other.bit"), FOVASIM_ERR_BITSTREAM);
  EXPECT_EQ(okFrontPanel_ConfigureFPGA(h, "accessflash.bit.bak"), FOVASIM_ERR_BITSTREAM);
  EXPECT_EQ(okFrontPanel_ConfigureFPGA(h, nullptr), FOVASIM_ERR_BITSTREAM);
  EXPECT_EQ(fovasim_design(0), FOVASIM_DESIGN_FLASH) << "a refused file changes nothing";
  EXPECT_EQ(okFrontPanel_ConfigureFPGA(h, "fova.bit"), 0);
  EXPECT_EQ(fovasim_design(0), FOVASIM_DESIGN_CAMERA);
}

TEST_F(BusTest, OpeningBootsTheCameraDesign) {
  {
    Session maintenance;
    // The test loads no design after this one, so the camera design seen later has to come from
    // opening the second session.
    ASSERT_EQ(okFrontPanel_ConfigureFPGA(maintenance.handle(), "accessflash.bit"), 0);
    EXPECT_EQ(maintenance.sample(ep::firmware), 0) << "the flash design has no camera";
  }
  Session camera;
  EXPECT_EQ(fovasim_design(0), FOVASIM_DESIGN_CAMERA);
  EXPECT_EQ(camera.sample(ep::firmware), 0x32);
}

TEST_F(BusTest, StatusWordBits) {
  Session s;
  // The mask leaves out the other status bits, which this test makes no claim about.
  EXPECT_EQ(s.sample(ep::status) & (st::fault0 | st::fault1 | st::triggered), 0);
  fovasim_set_status_faults(0, st::fault0);
  fovasim_set_trigger_input(0, 1);
  EXPECT_EQ(s.sample(ep::status) & (st::fault0 | st::fault1 | st::triggered),
            st::fault0 | st::triggered);
  // With the faults set by hand cleared, fault1 in the checks below can come only from the light.
  fovasim_set_status_faults(0, 0);

  // Too much light: the flood is far below the limit, ten times the limit is not.
  fovasim_set_scene(0, FOVASIM_SCENE_FLOOD, 2e10, 0, 0);
  EXPECT_EQ(s.sample(ep::status) & st::fault1, 0);
  fovasim_set_scene(0, FOVASIM_SCENE_UNIFORM, 1e12, 0, 0);
  EXPECT_EQ(s.sample(ep::status) & st::fault1, st::fault1);
  // The default limit lies between 2e10, which passed, and 1e12, which did not. Raising it to 2e12
  // puts the same scene below it, and the bit clears without a change of scene.
  fovasim_set_light_limit(0, 2e12);
  EXPECT_EQ(s.sample(ep::status) & st::fault1, 0);
}

TEST_F(BusTest, HoldOffIsTakenByItsTrigger) {
  Session s;
  s.set(ep::holdoff, 42);
  s.update();
  EXPECT_EQ(s.sample(ep::holdoff_out), 0) << "not before the trigger";
  s.trigger(ep::trig_holdoff);
  EXPECT_EQ(s.sample(ep::holdoff_out), 42);
  // The index runs from 0 to 63. A value of 64 leaves the 42 in place instead of being wrapped or
  // cut to the largest index, and 63 is then taken as the upper edge.
  s.holdoff(64);  // no such index: ignored
  EXPECT_EQ(fovasim_holdoff_index(0), 42);
  s.holdoff(63);
  EXPECT_EQ(fovasim_holdoff_index(0), 63);
}

struct GateCase {
  uint16_t data;
  int shift;
  int width;
};

// One data wire serves both triggers. Bit 15 is the sign and the low bits are the magnitude, so
// 0x81F4 is -500 as a shift. The width code is the same number plus 500, which maps -500 to 500
// onto 0 to 1000: 0x8001 gives a shift of -1 and a width of 499.
TEST_F(BusTest, GateCodesFromSignAndMagnitude) {
  Session s;
  const GateCase cases[] = {
      {0x0000, 0, 500},
      {0x8001, -1, 499},
      {0x01F4, 500, 1000},
      {0x81F4, -500, 0},
      {0x0123, 0x123, 500 + 0x123},
  };
  for (const GateCase &c : cases) {
    s.set(ep::gate_data, c.data);
    s.update();
    s.trigger(ep::trig_gate_shift);
    EXPECT_EQ(fovasim_gate_shift_code(0), c.shift) << std::hex << c.data;
    EXPECT_EQ(fovasim_gate_width_code(0), 1000) << "width untouched by the shift trigger";
    s.trigger(ep::trig_gate_width);
    EXPECT_EQ(fovasim_gate_width_code(0), c.width) << std::hex << c.data;
    // The check that the shift trigger leaves the width alone expects 1000 at the start of every
    // case, so the width is put back here: 0x01F4 is 500, and 500 + 500 is 1000.
    s.set(ep::gate_data, 0x01F4);  // back to the full width
    s.update();
    s.trigger(ep::trig_gate_width);
  }
}

TEST_F(BusTest, BackgroundTakesEffectWithItsTrigger) {
  Session s;
  std::vector<uint8_t> image(2048);
  for (size_t i = 0; i < 1024; ++i) {
    // Each pixel gets its own value, 0x4000 + i with the low byte first, so a shifted or
    // byte-swapped image cannot pass. Pixel 0x105 is sent as 0x05, 0x41 and must read back as
    // 0x4105.
    image[2 * i] = static_cast<uint8_t>(i & 0xFF);
    image[2 * i + 1] = static_cast<uint8_t>(i >> 8 | 0x40);
  }
  ASSERT_EQ(s.write(ep::pipe_background, 1024, image), 2048);
  uint16_t background[1024];
  fovasim_background(0, background);
  // Pixel 5 would read 0x4005 if the upload alone had taken effect.
  EXPECT_EQ(background[5], 0) << "not before the trigger";
  s.trigger(ep::trig_background);
  fovasim_background(0, background);
  // The assertion stops at the first wrong pixel instead of reporting up to 1024 of them.
  for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(background[i], 0x4000 + i) << i;
}

TEST_F(BusTest, StartupPulsesAreCounted) {
  Session s;
  s.trigger(ep::trig_startup);
  // Two pulses in a row tell a counter from a flag, which would stay at 1.
  s.trigger(ep::trig_startup);
  EXPECT_EQ(fovasim_startup_pulses(0), 2U);
}

}  // namespace
}  // namespace simtest
