// The bad-input table over the exports: a null handle, a handle without
// link, each null pointer argument, and each bound just outside and just
// inside. Every row gives its code and prints exactly its one message with
// its label; a call inside its bounds prints nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/camera_fixture.h"

namespace {

using fova_test::capture;

// One table entry. The label is the name the printed message must carry, which isn't always the
// exported symbol's spelling: FOVA_Get_Img_Position reports itself as FOVA_Get_Image_Position, and
// FOVA_Apply_settings as FOVA_Apply_Settings.
struct Row {
  const char *label;
  int code;
  std::function<int(FOVA_Camera *)> call;  // gets the open camera
};

// Builds the exact text a failing call must print by putting the label in place of the format's
// first "%s". For RES_FILE_CREATE_FAILED and FOVA_Save_Img_Disk that is "(ERROR)
// FOVA_Save_Img_Disk: Unable to create a file.\n". RES_OK gives an empty string, so accepted calls
// are held to silence by the same comparison. A non-null format without "%s" would make replace
// throw.
std::string message_of(int code, const char *label) {
  const char *format = FOVA_Result_Message(code);
  if (code == RES_OK || format == nullptr) return "";
  std::string text = format;
  text.replace(text.find("%s"), 2, label);
  return text;
}

// Runs tables of calls against the camera the base fixture opens. A new case is normally one more
// row.
class BadInput : public fova_test::CameraTest {
 protected:
  // All rows of a table share one open camera and run in order, so what an accepted row changes is
  // still in force for the rows after it. EXPECT rather than ASSERT lets the remaining rows run
  // after a mismatch, and the trace names the row that failed.
  void run(const std::vector<Row> &table) {
    for (const Row &row : table) {
      SCOPED_TRACE(row.label);
      int result = 0;
      // Only the call runs inside the capture, so the text compared below is the call's own
      // output.
      const auto printed = capture([&] { result = row.call(camera.get()); });
      EXPECT_EQ(result, row.code);
      EXPECT_EQ(printed.out, message_of(row.code, row.label));
    }
  }
  // A snap of `frames` frames in the buffer.
  void snap(uint32_t frames) {
    // The three calls depend on each other: the frame count must be set before the prepare, and
    // the prepare must come before the read. A failed ASSERT leaves only this helper, not the test
    // that called it.
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, frames, 1), RES_OK);
    ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
    ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
  }
};

// Every export that takes a handle, with a null handle and with a handle
// whose link is null.
TEST_F(BadInput, NullHandleAndHandleWithoutLink) {
  // Valid targets for every output argument. With these in place, the handle is the only thing
  // wrong in each call below.
  uint16_t u16 = 0;
  int16_t i16 = 0;
  double real = 0;
  uint8_t *buffer = nullptr;
  std::vector<uint16_t> image(1024);
  // Exports that take just the handle are stored directly, while the others are wrapped with
  // arguments meant to be acceptable. A new export that takes a handle needs an entry here to be
  // covered.
  const std::vector<std::pair<const char *, std::function<int(FOVA_Camera *)>>> calls{
      {"FOVA_Destr", FOVA_Destr},
      {"FOVA_GetVersion", [&](FOVA_Camera *c) { return FOVA_GetVersion(c, &real, &real); }},
      {"FOVA_Get_Status", FOVA_Get_Status},
      {"FOVA_Get_Image_Buffer", [&](FOVA_Camera *c) { return FOVA_Get_Image_Buffer(c, &buffer); }},
      {"FOVA_Set_Camera_Par", [](FOVA_Camera *c) { return FOVA_Set_Camera_Par(c, 2000, 10, 1); }},
      {"FOVA_Set_Camera_SubArray",
       [](FOVA_Camera *c) { return FOVA_Set_Camera_SubArray(c, 1, 2, 1, 2); }},
      {"FOVA_Set_Correlation_Mode",
       [](FOVA_Camera *c) { return FOVA_Set_Correlation_Mode(c, 1, 4, 1); }},
      {"FOVA_Set_DeadTimeCorrection",
       [](FOVA_Camera *c) { return FOVA_Set_DeadTime_Correction(c, 1); }},
      {"FOVA_Set_Advanced_Mode", [](FOVA_Camera *c) { return FOVA_Set_Advanced_Mode(c, 1); }},
      {"FOVA_Set_Background_Subtraction",
       [](FOVA_Camera *c) { return FOVA_Set_Background_Subtraction(c, 1); }},
      {"FOVA_Set_Gate_Mode", [](FOVA_Camera *c) { return FOVA_Set_Gate_Mode(c, 1); }},
      {"FOVA_Set_Trigger_Out_State",
       [](FOVA_Camera *c) { return FOVA_Set_Trigger_Out_State(c, 1); }},
      {"FOVA_Set_Sync_In_State", [](FOVA_Camera *c) { return FOVA_Set_Sync_In_State(c, 1); }},
      {"FOVA_Set_Live_Mode_ON", FOVA_Set_Live_Mode_ON},
      {"FOVA_Set_Live_Mode_OFF", FOVA_Set_Live_Mode_OFF},
      {"FOVA_Apply_Settings", FOVA_Apply_settings},
      {"FOVA_Get_DeadTime", [&](FOVA_Camera *c) { return FOVA_Get_DeadTime(c, 300, &u16); }},
      {"FOVA_Set_DeadTime", [](FOVA_Camera *c) { return FOVA_Set_DeadTime(c, 300); }},
      {"FOVA_Get_GateWidth", [&](FOVA_Camera *c) { return FOVA_Get_GateWidth(c, 50, &real); }},
      {"FOVA_Get_GateShift", [&](FOVA_Camera *c) { return FOVA_Get_GateShift(c, 5, &i16); }},
      {"FOVA_Set_Gate_Values", [](FOVA_Camera *c) { return FOVA_Set_Gate_Values(c, 0, 50); }},
      {"FOVA_Get_Live_Img", [&](FOVA_Camera *c) { return FOVA_Get_Live_Img(c, image.data()); }},
      {"FOVA_Set_Background_Img",
       [&](FOVA_Camera *c) { return FOVA_Set_Background_Img(c, image.data()); }},
      {"FOVA_Prepare_Snap", FOVA_Prepare_Snap},
      {"FOVA_Get_Snap", FOVA_Get_Snap},
      {"FOVA_Get_Image_Position",
       [&](FOVA_Camera *c) { return FOVA_Get_Img_Position(c, image.data(), 1); }},
      {"FOVA_Is16Bit", [&](FOVA_Camera *c) { return FOVA_Is16Bit(c, &i16); }},
      {"FOVA_IsTriggered", [&](FOVA_Camera *c) { return FOVA_IsTriggered(c, &i16); }},
      {"FOVA_Save_Img_Disk",
       [](FOVA_Camera *c) { return FOVA_Save_Img_Disk(c, 1, 1, "x.raw", 0); }},
      {"FOVA_Start_ContAcq", [](FOVA_Camera *c) { return FOVA_Start_ContAcq(c, "x"); }},
      {"FOVA_Get_Memory", [&](FOVA_Camera *c) { return FOVA_Get_Memory(c, &real); }},
      {"FOVA_Stop_ContAcq", FOVA_Stop_ContAcq},
  };
  // Value-initialised, so link is null. It lives on the stack, and FOVA_Destr is called on it too,
  // so that export must refuse it before releasing anything.
  FOVA_Camera without_link{};
  for (const auto &entry : calls) {
    const char *label = entry.first;
    const auto &call = entry.second;
    // The cast is needed because the braced list must have one element type; a bare nullptr beside
    // &without_link would not deduce.
    for (FOVA_Camera *handle : {static_cast<FOVA_Camera *>(nullptr), &without_link}) {
      SCOPED_TRACE(std::string(label) + (handle == nullptr ? " null handle" : " without link"));
      int result = 0;
      const auto printed = capture([&] { result = call(handle); });
      EXPECT_EQ(result, RES_NULL_POINTER);
      // Both handles must give the same message, so a caller can't tell a null handle from one
      // without a link by the text.
      EXPECT_EQ(printed.out, message_of(RES_NULL_POINTER, label));
    }
  }
  // get_Command answers without a message, with the flavour's pattern.
  const auto printed = capture([] { EXPECT_LT(get_Command(nullptr, 6) & 0xFFFF, 0x10000); });
  EXPECT_EQ(printed.out, "");
}

// Here the handle is good and one pointer at a time is null. Exports with several pointers get a
// row for each, so a check dropped for one of them shows up. The last row differs: FOVA_Constr is
// given a handle that is already set and must refuse with RES_INVALID_OPERATION. It receives the
// address of the lambda's own copy, so the fixture's pointer can't be overwritten.
TEST_F(BadInput, NullPointerArguments) {
  std::vector<uint16_t> pixels(1024);
  uint16_t dims[2];
  run({
      {"FOVA_GetVersion", RES_NULL_POINTER,
       [](FOVA_Camera *c) {
         // Left uninitialised because it is only a valid address for the output that isn't under
         // test.
         double d;
         return FOVA_GetVersion(c, nullptr, &d);
       }},
      {"FOVA_GetVersion", RES_NULL_POINTER,
       [](FOVA_Camera *c) {
         double d;
         return FOVA_GetVersion(c, &d, nullptr);
       }},
      {"FOVA_Get_Image_Buffer", RES_NULL_POINTER,
       [](FOVA_Camera *c) { return FOVA_Get_Image_Buffer(c, nullptr); }},
      {"FOVA_Get_DeadTime", RES_NULL_POINTER,
       [](FOVA_Camera *c) { return FOVA_Get_DeadTime(c, 300, nullptr); }},
      {"FOVA_Get_GateWidth", RES_NULL_POINTER,
       [](FOVA_Camera *c) { return FOVA_Get_GateWidth(c, 5, nullptr); }},
      {"FOVA_Get_GateShift", RES_NULL_POINTER,
       [](FOVA_Camera *c) { return FOVA_Get_GateShift(c, 5, nullptr); }},
      {"FOVA_Get_Live_Img", RES_NULL_POINTER,
       [](FOVA_Camera *c) { return FOVA_Get_Live_Img(c, nullptr); }},
      {"FOVA_Set_Background_Img", RES_NULL_POINTER,
       [](FOVA_Camera *c) { return FOVA_Set_Background_Img(c, nullptr); }},
      {"FOVA_Get_Image_Position", RES_NULL_POINTER,
       [](FOVA_Camera *c) { return FOVA_Get_Img_Position(c, nullptr, 1); }},
      {"FOVA_Save_Img_Disk", RES_NULL_POINTER,
       [](FOVA_Camera *c) { return FOVA_Save_Img_Disk(c, 1, 1, nullptr, 0); }},
      {"FOVA_Start_ContAcq", RES_NULL_POINTER,
       [](FOVA_Camera *c) { return FOVA_Start_ContAcq(c, nullptr); }},
      {"FOVA_Get_Memory", RES_NULL_POINTER,
       [](FOVA_Camera *c) { return FOVA_Get_Memory(c, nullptr); }},
      {"FOVA_ReadFOVAFileFormatImage", RES_NULL_POINTER,
       [&](FOVA_Camera *) {
         // This export takes no camera, so the row ignores its parameter. The path, pixel and
         // dimension pointers are each null in turn, and the code must be RES_NULL_POINTER, not a
         // file error.
         return FOVA_ReadFOVAFileFormatImage(nullptr, 1, pixels.data(), dims);
       }},
      {"FOVA_ReadFOVAFileFormatImage", RES_NULL_POINTER,
       [&](FOVA_Camera *) { return FOVA_ReadFOVAFileFormatImage("x.fova", 1, nullptr, dims); }},
      {"FOVA_ReadFOVAFileFormatImage", RES_NULL_POINTER,
       [&](FOVA_Camera *) {
         return FOVA_ReadFOVAFileFormatImage("x.fova", 1, pixels.data(), nullptr);
       }},
      {"FOVA_Constr", RES_INVALID_OPERATION,
       [](FOVA_Camera *c) { return FOVA_Constr(&c, 1, 32, 1, 32, 1, ""); }},
  });
}

// Pairs values on either side of a limit. 131072 frames pass and 131073 fail; gate shifts of -50
// and 50 pass, -51 and 51 fail; gate widths of 0 and 100 pass, -1 and 101 fail. A subarray needs
// its first index below its last, within 1 to 32, so 2, 2 is refused as well as 0 and 33. For
// correlation, the second argument's lower limit depends on the first: with 0 it is 3, with 1 it
// is 1.
TEST_F(BadInput, SettingBoundsJustInsideAndJustOutside) {
  // The stream rows stand last because the accepted 240-character name starts an acquisition that
  // no row stops. The 241-character name must then still be refused for its length. The temporary
  // string behind c_str() lives until the call has returned.
  run({
      {"FOVA_Set_Camera_Par", RES_OK,
       [](FOVA_Camera *c) { return FOVA_Set_Camera_Par(c, 1, 131072, 1); }},
      {"FOVA_Set_Camera_Par", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Camera_Par(c, 1, 131073, 1); }},
      {"FOVA_Set_Camera_Par", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Camera_Par(c, 0, 10, 1); }},
      {"FOVA_Set_Camera_Par", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Camera_Par(c, 1, 0, 1); }},
      {"FOVA_Set_Camera_Par", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Camera_Par(c, 1, 10, 0); }},
      {"FOVA_Set_Camera_SubArray", RES_OK,
       [](FOVA_Camera *c) { return FOVA_Set_Camera_SubArray(c, 1, 2, 31, 32); }},
      {"FOVA_Set_Camera_SubArray", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Camera_SubArray(c, 0, 2, 1, 2); }},
      {"FOVA_Set_Camera_SubArray", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Camera_SubArray(c, 1, 33, 1, 2); }},
      {"FOVA_Set_Camera_SubArray", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Camera_SubArray(c, 1, 2, 2, 2); }},
      {"FOVA_Set_Camera_SubArray", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Camera_SubArray(c, 1, 2, 1, 33); }},
      {"FOVA_Set_Correlation_Mode", RES_OK,
       [](FOVA_Camera *c) { return FOVA_Set_Correlation_Mode(c, 0, 3, 1); }},
      {"FOVA_Set_Correlation_Mode", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Correlation_Mode(c, 0, 2, 1); }},
      {"FOVA_Set_Correlation_Mode", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Correlation_Mode(c, 1, 0, 1); }},
      {"FOVA_Set_Correlation_Mode", RES_OK,
       [](FOVA_Camera *c) { return FOVA_Set_Correlation_Mode(c, 1, 1, 1); }},
      {"FOVA_Set_Correlation_Mode", RES_OK,
       [](FOVA_Camera *c) { return FOVA_Set_Correlation_Mode(c, 1, 31, 1); }},
      // The engine's shift test needs fewer than 32 channels; a negative
      // count cannot build one.
      {"FOVA_Set_Correlation_Mode", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Correlation_Mode(c, 1, 32, 1); }},
      {"FOVA_Set_Correlation_Mode", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Correlation_Mode(c, 1, -1, 1); }},
      {"FOVA_Set_Gate_Values", RES_OK,
       [](FOVA_Camera *c) { return FOVA_Set_Gate_Values(c, -50, 0); }},
      {"FOVA_Set_Gate_Values", RES_OK,
       [](FOVA_Camera *c) { return FOVA_Set_Gate_Values(c, 50, 100); }},
      {"FOVA_Set_Gate_Values", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Gate_Values(c, -51, 0); }},
      {"FOVA_Set_Gate_Values", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Gate_Values(c, 51, 0); }},
      {"FOVA_Set_Gate_Values", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Gate_Values(c, 0, -1); }},
      {"FOVA_Set_Gate_Values", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Set_Gate_Values(c, 0, 101); }},
      {"FOVA_Start_ContAcq", RES_OK,
       [](FOVA_Camera *c) { return FOVA_Start_ContAcq(c, std::string(240, 'p').c_str()); }},
      {"FOVA_Start_ContAcq", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Start_ContAcq(c, std::string(241, 'p').c_str()); }},
  });
}

// Frames are numbered from 1, so after a snap of 10 the positions 1 and 10 pass while 0 and 11
// fail. A save range may be a single frame, as 10 to 10, but not reversed, as 3 to 2. The row with
// range 0 to 0 and format 3 breaks two rules and must give RES_OUT_OF_RANGE, which fixes that the
// range is judged before the format.
TEST_F(BadInput, FrameBoundsJustInsideAndJustOutside) {
  // Must come before the table: the accepted rows need frames in the buffer, and the upper limit
  // of 10 comes from this count.
  snap(10);
  // Room for one full frame of 32 by 32 pixels.
  std::vector<uint16_t> image(1024);
  run({
      {"FOVA_Get_Image_Position", RES_OK,
       [&](FOVA_Camera *c) { return FOVA_Get_Img_Position(c, image.data(), 1); }},
      {"FOVA_Get_Image_Position", RES_OK,
       [&](FOVA_Camera *c) { return FOVA_Get_Img_Position(c, image.data(), 10); }},
      {"FOVA_Get_Image_Position", RES_OUT_OF_RANGE,
       [&](FOVA_Camera *c) { return FOVA_Get_Img_Position(c, image.data(), 0); }},
      {"FOVA_Get_Image_Position", RES_OUT_OF_RANGE,
       [&](FOVA_Camera *c) { return FOVA_Get_Img_Position(c, image.data(), 11); }},
      {"FOVA_Save_Img_Disk", RES_OK,
       [](FOVA_Camera *c) { return FOVA_Save_Img_Disk(c, 1, 10, "a.raw", 0); }},
      {"FOVA_Save_Img_Disk", RES_OK,
       [](FOVA_Camera *c) { return FOVA_Save_Img_Disk(c, 10, 10, "a.tif", 2); }},
      {"FOVA_Save_Img_Disk", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Save_Img_Disk(c, 0, 10, "a.raw", 0); }},
      {"FOVA_Save_Img_Disk", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Save_Img_Disk(c, 1, 11, "a.raw", 0); }},
      {"FOVA_Save_Img_Disk", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Save_Img_Disk(c, 3, 2, "a.raw", 0); }},
      {"FOVA_Save_Img_Disk", RES_OUT_OF_RANGE,
       [](FOVA_Camera *c) { return FOVA_Save_Img_Disk(c, 0, 0, "a.raw", 3); }},
      {"FOVA_Save_Img_Disk", RES_INVALID_OPERATION,
       [](FOVA_Camera *c) { return FOVA_Save_Img_Disk(c, 1, 1, "b.raw", 3); }},
      {"FOVA_Save_Img_Disk", RES_FILE_CREATE_FAILED,
       [](FOVA_Camera *c) { return FOVA_Save_Img_Disk(c, 1, 1, "no-such-directory/a.raw", 0); }},
  });
  // The name b.raw is used by the refused row alone. The accepted save writes a.raw, so checking
  // that name would prove nothing.
  EXPECT_FALSE(std::filesystem::exists("b.raw")) << "a refused format creates no file";
}

// Checks the limits on the four subarray arguments of FOVA_Constr. Each pair must rise and stay
// within 1 to 32: 1, 2 and 31, 32 pass, while 1, 1 and 2, 1 and anything with 0 or 33 are refused.
TEST_F(BadInput, ConstructionBounds) {
  // Releases the fixture's camera, since each case opens its own.
  camera.reset();
  struct Case {
    uint16_t rf, rl, cf, cl;
    int code;
  };
  for (const Case &c :
       {Case{1, 2, 1, 2, RES_OK}, Case{1, 32, 31, 32, RES_OK}, Case{1, 1, 1, 32, RES_OUT_OF_RANGE},
        Case{0, 5, 1, 5, RES_OUT_OF_RANGE}, Case{1, 33, 1, 32, RES_OUT_OF_RANGE},
        Case{1, 32, 1, 33, RES_OUT_OF_RANGE}, Case{2, 1, 1, 32, RES_OUT_OF_RANGE}}) {
    SCOPED_TRACE(testing::Message() << c.rf << " " << c.rl << " " << c.cf << " " << c.cl);
    // Fresh and null for each case, because a handle that is already set is refused with
    // RES_INVALID_OPERATION before the bounds could be tested.
    FOVA_Camera *handle = nullptr;
    int result = 0;
    const auto printed =
        capture([&] { result = FOVA_Constr(&handle, c.rf, c.rl, c.cf, c.cl, 1, ""); });
    EXPECT_EQ(result, c.code);
    if (c.code == RES_OK) {
      // ASSERT, since the handle is destroyed just below.
      ASSERT_NE(handle, nullptr);
      // A successful start may print other text, so only the absence of an error is checked here,
      // not silence.
      EXPECT_EQ(printed.out.find("(ERROR)"), std::string::npos);
      // Closes this case's camera before the next case opens one.
      FOVA_Destr(handle);
    } else {
      EXPECT_EQ(handle, nullptr);
      EXPECT_EQ(printed.out, message_of(c.code, "FOVA_Constr"))
          << "refused before anything is opened";
    }
  }
}

// Hold-off indexes run from 0 to 63. 64 is the first one outside and 0xFFFF the largest 16-bit
// value; both must give -1.
TEST_F(BadInput, LinkBoundsRefuseWithoutTransfer) {
  // Drops the traffic the fixture caused while opening the camera, which would otherwise make the
  // empty-log check fail.
  fova_test::sim().fovasim_trace_clear();
  const auto printed = capture([&] {
    EXPECT_EQ(FOVA_Interface_ChangeHoldOff(link, 64), -1);
    EXPECT_EQ(FOVA_Interface_GetHoldOff(link, 64), -1);
    EXPECT_EQ(FOVA_Interface_ChangeHoldOff(link, 0xFFFF), -1);
  });
  // One line for each refused call. These link functions print a plain text without the export
  // label, so message_of doesn't apply.
  EXPECT_EQ(printed.out,
            "Invalid hold-off value\nInvalid hold-off value\nInvalid hold-off value\n");
  EXPECT_TRUE(fova_test::bus_log().empty()) << "nothing sent";
  // The last valid index returns the entry held in the link's table. It runs after the log check,
  // so it can't affect that result.
  EXPECT_EQ(FOVA_Interface_GetHoldOff(link, 63), link->holdoff_table[63]);
}

}  // namespace
