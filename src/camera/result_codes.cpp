// The result codes and their messages: one table, used by FOVA_Result_Message
// and PrintErrorCode, so every text exists once.
#include <array>
#include <cstdio>
#include <string_view>

#include "FOVA_SDK.h"
#include "messages/messages.h"

namespace {

// One row of the table. A null format marks a code that is listed but silent.
struct CodeMessage {
  int code;
  const char *format;  // "%s" stands for the label; null: the code prints nothing
};

// The count is fixed and matches the rows: one more row does not compile until it is raised, and
// one row fewer would leave a zeroed last entry, code 0 with a null format.
constexpr std::array<CodeMessage, 20> messages{{
    {RES_OK, "(Message) %s: The operation was successfully executed.\n"},
    {RES_NO_DEVICE, "(ERROR) %s: The USB device was not recognized.\n"},
    {RES_UNSUPPORTED_INTERFACE, nullptr},
    {RES_FPGA_CONFIG_FAILED, "(ERROR) %s: The configuration of the on-board FPGA failed.\n"},
    {RES_DEVICE_NOT_READY, "(ERROR) %s: The USB device was not properly initialized.\n"},
    {RES_TRANSFER_FAILED, nullptr},
    {RES_OUT_OF_RANGE,
     "(ERROR) %s: The parameters provided to the function were outside the valid "
     "boundaries.\n"},
    {RES_LIBRARY_MISSING, "(ERROR) %s: One or more DLL are missing.\n"},
    {RES_EMPTY_BUFFER, "(ERROR) %s: The provided buffer is empty.\n"},
    {RES_OUT_OF_MEMORY, "(ERROR) %s: There is not enough memory available to run the SDK.\n"},
    {RES_NULL_POINTER, "(ERROR) %s: A NULL pointer was passed to the function.\n"},
    {RES_INVALID_OPERATION,
     "(ERROR) %s: The required operation is not valid. Please check the manual for further "
     "details.\n"},
    {RES_FILE_CREATE_FAILED, "(ERROR) %s: Unable to create a file.\n"},
    {RES_FILE_READ_FAILED, "(ERROR) %s: Unable to read a file.\n"},
    {RES_FIRMWARE_MISMATCH, "(ERROR) %s: Camera firmware not compatible with the SDK version.\n"},
    {RES_LOW_POWER,
     "(ERROR) %s: Not enough power for the camera. Change USB port and check the length of "
     "the USB cable.\n"},
    {RES_TOO_MUCH_LIGHT,
     "(ERROR) %s: Too much light was detected by the camera. The protection mechanism has "
     "been enable.\n"},
    {RES_TOO_FEW_IMAGES,
     "(ERROR) %s: The acquired number of images is not sufficient to calculate the required "
     "correlation function.\n"},
    {RES_MEMORY_FULL,
     "(ERROR) %s: The FOVA internal memory got full during continous acquisition. Possible "
     "data loss.\n"},
    {RES_PIPE_READ_FAILED, nullptr},
}};

}  // namespace

// Scans the table in order and returns the first match, so a code listed twice would answer with
// its earlier row. The text is the raw format, "%s" included, in static storage that the caller
// must not free.
const char *FOVA_Result_Message(int code) {
  for (const CodeMessage &entry : messages) {
    if (entry.code == code) return entry.format;
  }
  // Null thus means an unknown code as well as a silent one; test for it before using the result
  // as a format.
  return nullptr;
}

// Writes the label between the two parts of the text instead of formatting it, so a percent sign
// in a label comes out unchanged.
void PrintErrorCode(FILE *stream, const char *label, int code) {
  if (stream == nullptr) {
    fova::messages::put_line("(ERROR) PrintErrorCode: Invalid file pointer");
    return;
  }
  std::string_view before;
  std::string_view after;
  if (!fova::messages::result_parts(code, before, after)) return;
  // The parts are views with a length and no promised terminator, hence fwrite. A null label just
  // leaves its place empty, as in "(ERROR) : Unable to read a file."
  std::fwrite(before.data(), 1, before.size(), stream);
  if (label != nullptr) std::fputs(label, stream);
  std::fwrite(after.data(), 1, after.size(), stream);
}
