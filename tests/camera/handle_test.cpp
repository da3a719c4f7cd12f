// The camera handle: construction checks and firmware judgement, release,
// the result-code messages, and the small queries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/camera.h"
#include "support/fixture.h"

namespace {

using fova_test::capture;
using fova_test::Captured;
using fova_test::sim;

// These tests open, query and release a camera on a simulated module, which sim() steers by
// setting its firmware, device count and status. Output is captured around a call so that the
// result code and the exact printed text are judged together. A failed construction must also
// leave the caller's handle variable null. A handle opened through open_camera has an owner, while
// one opened by calling FOVA_Constr directly must be passed to FOVA_Destr by the test. The closing
// ResultCodes tests need no camera and check the message table through a temporary stream.
std::string null_pointer(const char *label) {
  return std::string("(ERROR) ") + label + ": A NULL pointer was passed to the function.\n";
}

class Handle : public fova_test::SimTest {};

TEST_F(Handle, OpensTheCameraAndFillsTheRecord) {
  // The handle variable has to start as null, because construction refuses one that already points
  // at something.
  FOVA_Camera *camera = nullptr;
  const Captured printed =
      capture([&] { EXPECT_EQ(FOVA_Constr(&camera, 3, 10, 5, 32, 7, ""), RES_OK); });
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(camera->link, nullptr);
  // Other lines may be printed before the version line, so only the tail of the output is
  // compared. The size is checked first because the unsigned subtraction would wrap on shorter
  // output and substr would throw.
  const std::string version_line = "Firmware version: 3.20, SDK version: 3.21\n";
  ASSERT_GE(printed.out.size(), version_line.size());
  EXPECT_EQ(printed.out.substr(printed.out.size() - version_line.size()), version_line);
  EXPECT_EQ(camera->advanced_mode, 0) << "only mode 1 is the advanced mode";
  const FOVA_Settings &s = *camera->link->settings;
  // Bounds are passed 1-based and inclusive and stored 0-based: rows 3 to 10 become 2 to 9,
  // columns 5 to 32 become 4 to 31.
  EXPECT_EQ(s.row_first, 2);
  EXPECT_EQ(s.row_last, 9);
  EXPECT_EQ(s.col_first, 4);
  EXPECT_EQ(s.col_last, 31);
  EXPECT_EQ(camera->corr_image, nullptr);
  EXPECT_EQ(camera->snap_valid, 0);
  EXPECT_EQ(FOVA_Destr(camera), RES_OK);

  auto advanced = fova_test::open_camera(1);
  ASSERT_NE(advanced, nullptr);
  EXPECT_EQ(advanced->advanced_mode, 1);
}

// The bounds are wider than the 16 bits the constructor takes, so that a case can hold a number
// such as 65537 and show what is left of it after the cast.
struct SubArray {
  unsigned row_first, row_last, col_first, col_last;
  int result;
};

class SubArrayCheck : public Handle, public testing::WithParamInterface<SubArray> {};

TEST_P(SubArrayCheck, IsMadeBeforeAnythingIsBuilt) {
  const SubArray &c = GetParam();
  FOVA_Camera *camera = nullptr;
  int result = 0;
  const Captured printed = capture([&] {
    // The numbers are 16-bit: larger ones arrive as their low 16 bits.
    result =
        FOVA_Constr(&camera, static_cast<uint16_t>(c.row_first), static_cast<uint16_t>(c.row_last),
                    static_cast<uint16_t>(c.col_first), static_cast<uint16_t>(c.col_last), 0, "");
  });
  EXPECT_EQ(result, c.result);
  if (c.result == RES_OK) {
    EXPECT_NE(camera, nullptr);
    FOVA_Destr(camera);
  } else {
    // The error line must be the whole output. An attempt to open the device would print its own
    // lines first, so exact equality shows that the bounds are judged before that.
    EXPECT_EQ(camera, nullptr);
    EXPECT_EQ(printed.out,
              "(ERROR) FOVA_Constr: The parameters provided to the function were outside the "
              "valid boundaries.\n");
  }
}

// Each range needs 1 <= first < last <= 32, so a single row is refused and two by two is the
// smallest area accepted here. In the last two cases the cast decides: 65537 becomes 1 and 65568
// becomes 32, which are both valid.
const SubArray sub_arrays[] = {
    {1, 32, 1, 32, RES_OK},           {1, 2, 31, 32, RES_OK},
    {1, 1, 1, 32, RES_OUT_OF_RANGE},  {0, 5, 1, 5, RES_OUT_OF_RANGE},
    {1, 33, 1, 32, RES_OUT_OF_RANGE}, {1, 32, 0, 32, RES_OUT_OF_RANGE},
    {1, 32, 5, 4, RES_OUT_OF_RANGE},  {1, 32, 1, 33, RES_OUT_OF_RANGE},
    {65537, 32, 1, 32, RES_OK},       {1, 65568, 1, 32, RES_OK},
};
INSTANTIATE_TEST_SUITE_P(Cases, SubArrayCheck, testing::ValuesIn(sub_arrays));

TEST_F(Handle, RefusesAHandleVariableThatIsInUse) {
  auto camera = fova_test::open_camera();
  ASSERT_NE(camera, nullptr);
  // This is a second pointer to the same camera. Ownership stays with the holder, so the refused
  // call must leave both the pointer and the camera as they were.
  FOVA_Camera *in_use = camera.get();
  int result = 0;
  const Captured printed = capture([&] { result = FOVA_Constr(&in_use, 1, 32, 1, 32, 0, ""); });
  EXPECT_EQ(result, RES_INVALID_OPERATION);
  EXPECT_EQ(in_use, camera.get());
  EXPECT_EQ(printed.out,
            "(ERROR) FOVA_Constr: The required operation is not valid. Please check the manual "
            "for further details.\n");

  // A missing handle variable is told apart from an occupied one: it gives the null pointer code,
  // not the invalid operation code.
  const Captured no_variable = capture([&] { result = FOVA_Constr(nullptr, 1, 32, 1, 32, 0, ""); });
  EXPECT_EQ(result, RES_NULL_POINTER);
  EXPECT_EQ(no_variable.out, null_pointer("FOVA_Constr"));
}

TEST_F(Handle, RefusesEveryFirmwareButVersion320) {
  for (uint16_t word : {0x33, 0x31, 0x3A}) {
    // The word is set before construction, which is when the firmware is judged.
    sim().fovasim_set_firmware_word(0, word);
    FOVA_Camera *camera = nullptr;
    int result = 0;
    const Captured printed = capture([&] { result = FOVA_Constr(&camera, 1, 32, 1, 32, 0, ""); });
    EXPECT_EQ(result, RES_FIRMWARE_MISMATCH) << word;
    EXPECT_EQ(camera, nullptr);
    const std::string message =
        "(ERROR) FOVA_Constr: Camera firmware not compatible with the SDK version.\n";
    EXPECT_EQ(printed.out.substr(printed.out.size() - message.size()), message);
    // The version line belongs to a successful opening, so it must not appear when the firmware is
    // refused.
    EXPECT_EQ(printed.out.find("Firmware version:"), std::string::npos);
  }
}

TEST_F(Handle, WithoutAModuleReportsNoDevice) {
  sim().fovasim_set_device_count(0);
  // Tracing is on before the construction so that the release of the device object inside the
  // failing call is recorded.
  sim().fovasim_trace_enable(1);
  FOVA_Camera *camera = nullptr;
  int result = 0;
  const Captured printed = capture([&] { result = FOVA_Constr(&camera, 1, 32, 1, 32, 0, ""); });
  EXPECT_EQ(result, RES_NO_DEVICE);
  EXPECT_EQ(camera, nullptr);
  // The first line comes from the attempt to open the device, the second from the constructor
  // reporting its result code.
  const std::string tail =
      "The device could not be opened.  Is one connected?\n"
      "(ERROR) FOVA_Constr: The USB device was not recognized.\n";
  ASSERT_GE(printed.out.size(), tail.size());
  EXPECT_EQ(printed.out.substr(printed.out.size() - tail.size()), tail);
  // A search with rfind from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(printed.out.rfind("DLL loaded.  Built: ", 0), 0u);
  EXPECT_EQ(events(FOVASIM_EV_DESTRUCT).size(), 1u) << "the device object is released";
}

TEST_F(Handle, DestroyRefusesWhatIsNotAHandle) {
  int result = 0;
  Captured printed = capture([&] { result = FOVA_Destr(nullptr); });
  EXPECT_EQ(result, RES_NULL_POINTER);
  EXPECT_EQ(printed.out, null_pointer("FOVA_Destr"));

  // Value initialisation leaves the link null, and a record without a link is refused just like a
  // null handle. The record lives on the stack, so the refusal must come before anything is
  // released.
  FOVA_Camera linkless{};
  printed = capture([&] { result = FOVA_Destr(&linkless); });
  EXPECT_EQ(result, RES_NULL_POINTER);
  EXPECT_EQ(printed.out, null_pointer("FOVA_Destr"));
}

TEST_F(Handle, DestroyReleasesTheDevice) {
  auto camera = fova_test::open_camera();
  ASSERT_NE(camera, nullptr);
  sim().fovasim_trace_enable(1);
  // Giving up ownership here keeps the holder from destroying the same camera again at the end of
  // the test.
  EXPECT_EQ(FOVA_Destr(camera.release()), RES_OK);
  EXPECT_EQ(events(FOVASIM_EV_DESTRUCT).size(), 1u);
}

TEST_F(Handle, QueriesAnswerForTheCamera) {
  auto camera = fova_test::open_camera();
  ASSERT_NE(camera, nullptr);
  double firmware = 0, sdk = 0;
  EXPECT_EQ(FOVA_GetVersion(camera.get(), &firmware, &sdk), RES_OK);
  EXPECT_DOUBLE_EQ(firmware, 3.2);
  EXPECT_DOUBLE_EQ(sdk, 3.21);
  EXPECT_EQ(CheckFirmwareVersion(camera.get()), 1);

  sim().fovasim_set_status_faults(0, 0x0042);
  // The answer is masked because other status bits may be set besides the two injected ones.
  EXPECT_EQ(FOVA_Get_Status(camera.get()) & 0x0042, 0x0042);

  uint8_t *buffer = nullptr;
  EXPECT_EQ(FOVA_Get_Image_Buffer(camera.get(), &buffer), RES_OK);
  // The query hands out the link's own buffer, not a copy, so the pointer is of use only while the
  // camera is open.
  EXPECT_EQ(buffer, camera->link->data);
}

TEST_F(Handle, QueriesRefuseMissingPointers) {
  auto camera = fova_test::open_camera();
  ASSERT_NE(camera, nullptr);
  double value = 0;
  uint8_t *buffer = nullptr;
  struct Call {
    const char *label;
    std::function<int()> run;
  };
  // One pointer is missing per call and the others are valid, so each null check is exercised by
  // itself.
  const std::vector<Call> calls{
      {"FOVA_GetVersion", [&] { return FOVA_GetVersion(nullptr, &value, &value); }},
      {"FOVA_GetVersion", [&] { return FOVA_GetVersion(camera.get(), nullptr, &value); }},
      {"FOVA_GetVersion", [&] { return FOVA_GetVersion(camera.get(), &value, nullptr); }},
      {"FOVA_Get_Image_Buffer", [&] { return FOVA_Get_Image_Buffer(nullptr, &buffer); }},
      {"FOVA_Get_Image_Buffer", [&] { return FOVA_Get_Image_Buffer(camera.get(), nullptr); }},
      {"FOVA_Get_Status", [&] { return FOVA_Get_Status(nullptr); }},
  };
  for (const Call &call : calls) {
    int result = 0;
    const Captured printed = capture([&] { result = call.run(); });
    EXPECT_EQ(result, RES_NULL_POINTER) << call.label;
    EXPECT_EQ(printed.out, null_pointer(call.label));
  }
  // This query answers yes or no, so a missing handle gives 0 and not a negative result code.
  EXPECT_EQ(CheckFirmwareVersion(nullptr), 0);
}

// The first two numbers in statm are the total and the resident size in pages, hence the
// multiplication by the page size. If the file cannot be read, the result is 0.
long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST_F(Handle, AnIdleAcquisitionBufferCostsNoResidentMemory) {
  // Growth is measured before any byte of the buffer is read, since touching pages could make them
  // resident. The buffer is 2 * 134217729 bytes, about 256 MiB, so a limit of 16 MiB fails if
  // opening the camera fills it.
  const long before = resident_bytes();
  auto camera = fova_test::open_camera();
  ASSERT_NE(camera, nullptr);
  EXPECT_LT(resident_bytes() - before, 16L << 20);
  // The buffer is there, all of it, and zero.
  const uint8_t *data = camera->link->data;
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(data[2 * 134217729L - 1], 0);
}

// The text is the full line expected when the label is "L".
struct Message {
  int code;
  const char *text;  // null: prints nothing
};

// The list runs from 0 down to -19, including the codes that have no message, and adds one value
// beyond each end. Lines are compared character for character, so a change of wording in the
// library must be repeated here.
const Message messages[] = {
    {0, "(Message) L: The operation was successfully executed.\n"},
    {-1, "(ERROR) L: The USB device was not recognized.\n"},
    {-2, nullptr},
    {-3, "(ERROR) L: The configuration of the on-board FPGA failed.\n"},
    {-4, "(ERROR) L: The USB device was not properly initialized.\n"},
    {-5, nullptr},
    {-6, "(ERROR) L: The parameters provided to the function were outside the valid boundaries.\n"},
    {-7, "(ERROR) L: One or more DLL are missing.\n"},
    {-8, "(ERROR) L: The provided buffer is empty.\n"},
    {-9, "(ERROR) L: There is not enough memory available to run the SDK.\n"},
    {-10, "(ERROR) L: A NULL pointer was passed to the function.\n"},
    {-11,
     "(ERROR) L: The required operation is not valid. Please check the manual for further "
     "details.\n"},
    {-12, "(ERROR) L: Unable to create a file.\n"},
    {-13, "(ERROR) L: Unable to read a file.\n"},
    {-14, "(ERROR) L: Camera firmware not compatible with the SDK version.\n"},
    {-15,
     "(ERROR) L: Not enough power for the camera. Change USB port and check the length of the USB "
     "cable.\n"},
    {-16,
     "(ERROR) L: Too much light was detected by the camera. The protection mechanism has been "
     "enable.\n"},
    {-17,
     "(ERROR) L: The acquired number of images is not sufficient to calculate the required "
     "correlation function.\n"},
    {-18,
     "(ERROR) L: The FOVA internal memory got full during continous acquisition. Possible data "
     "loss.\n"},
    {-19, nullptr},
    {-100, nullptr},
    {1, nullptr},
};

// The rewind is required between writing and reading the same stream. Each character is held as an
// int so that EOF stays distinct from a byte of 0xFF.
std::string printed_to_stream(const char *label, int code) {
  std::FILE *file = std::tmpfile();
  PrintErrorCode(file, label, code);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

TEST(ResultCodes, EveryCodePrintsItsMessageWithTheLabel) {
  for (const Message &m : messages) {
    EXPECT_EQ(printed_to_stream("L", m.code), m.text ? m.text : "") << m.code;
    if (m.text == nullptr) {
      EXPECT_EQ(FOVA_Result_Message(m.code), nullptr) << m.code;
    } else {
      // The format is derived from the finished line by putting %s where the label stood: "(ERROR)
      // L: Unable" becomes "(ERROR) %s: Unable". The search includes the space and colon because a
      // bare L also occurs in words such as DLL.
      std::string format = m.text;
      format.replace(format.find(" L: ") + 1, 1, "%s");
      EXPECT_STREQ(FOVA_Result_Message(m.code), format.c_str()) << m.code;
    }
  }
}

TEST(ResultCodes, TheLabelIsTextNotAFormat) {
  // The conversions in the label must come out unchanged, which fails if the label is ever used as
  // part of the format.
  EXPECT_EQ(printed_to_stream("%s%n%d", -12), "(ERROR) %s%n%d: Unable to create a file.\n");
}

TEST(ResultCodes, ANullStreamIsReportedOnStandardOutput) {
  // The stream is judged before the code: success, a silent code and an unknown one all give the
  // same complaint as a real error.
  for (int code : {-10, 0, -2, 5}) {
    const Captured printed = capture([&] { PrintErrorCode(nullptr, "X", code); });
    EXPECT_EQ(printed.out, "(ERROR) PrintErrorCode: Invalid file pointer\n");
  }
}

}  // namespace
