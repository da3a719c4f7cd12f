// The public header compiles as C++20 and declares every function with the
// exact types of the SDK's C interface: a drifted parameter or result type
// fails here at compile time. It also checks that the records stay plain C
// layouts, that the result codes keep their values and that the RC4 unit is
// declared only for its flavour. Nothing of the library is called or
// referenced, so the program links without it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "FOVA_SDK.h"

namespace {

// is_same_v allows no conversion: int and unsigned, or a pointer with and without const, count as
// different even where a call would compile. For functions, a noexcept in the header would also
// make the types differ.
template <typename Declared, typename Contract>
inline constexpr bool same = std::is_same_v<Declared, Contract>;

// Records: plain C layouts that C, C++ and foreign-function clients share.
template <typename Record>
inline constexpr bool plain_c_record =
    std::is_standard_layout_v<Record> &&std::is_trivially_copyable_v<Record>;

// Standard layout is what makes offsetof well defined for the checks below; trivially copyable
// means the bytes may be copied with memcpy. A virtual function, or a member with its own copy
// constructor, would break one or both.
static_assert(plain_c_record<FOVA_Settings>);
static_assert(plain_c_record<FOVA_Interface>);
static_assert(plain_c_record<CorrChannels>);
static_assert(plain_c_record<CorrIm>);
static_assert(plain_c_record<FOVA_Camera>);
static_assert(plain_c_record<RC4_Key>);
// 14 x 4 = 56 bytes, the same total the C client checks.
static_assert(sizeof(FOVA_Settings) == 14 * sizeof(int32_t));
static_assert(sizeof(RC4_Key) == (2 + 256) * sizeof(uint32_t));

// The offsets of a record's fields, listed in declaration order, rise.
template <std::size_t N>
constexpr bool ascending(const std::size_t (&offsets)[N]) {
  // Starts at 1 because each offset is compared with the one before it; a list of one passes. For
  // {0, 4, 8} both comparisons hold and the result is true.
  for (std::size_t i = 1; i < N; ++i) {
    // Equal offsets are refused too, so two fields folded into a union would fail just like two
    // swapped ones.
    if (offsets[i] <= offsets[i - 1]) return false;
  }
  return true;
}

// The list must name the fields in the intended order, not in whatever order the header has;
// copying a changed header order into it would make the check agree with the drift.
static_assert(
    ascending({offsetof(FOVA_Settings, exposure), offsetof(FOVA_Settings, n_frames),
               offsetof(FOVA_Settings, n_integ_frames), offsetof(FOVA_Settings, n_pixels),
               offsetof(FOVA_Settings, col_first), offsetof(FOVA_Settings, col_last),
               offsetof(FOVA_Settings, row_first), offsetof(FOVA_Settings, row_last),
               offsetof(FOVA_Settings, dtc_enabled), offsetof(FOVA_Settings, gate_width_code),
               offsetof(FOVA_Settings, gate_shift_code), offsetof(FOVA_Settings, holdoff),
               offsetof(FOVA_Settings, gate_width_percent), offsetof(FOVA_Settings, gate_mode)}));
// Rising order alone would allow gaps. With 13 four-byte fields before it, gate_mode at byte 52
// leaves no room for any.
static_assert(offsetof(FOVA_Settings, gate_mode) == 13 * sizeof(int32_t));

// Only the order is fixed here, not the distances, since pointer width and alignment set the real
// offsets from holdoff_table onwards.
static_assert(ascending(
    {offsetof(FOVA_Interface, status), offsetof(FOVA_Interface, firmware_version),
     offsetof(FOVA_Interface, holdoff_first), offsetof(FOVA_Interface, gate_width_lo),
     offsetof(FOVA_Interface, gate_width_hi), offsetof(FOVA_Interface, gate_shift_lo),
     offsetof(FOVA_Interface, gate_shift_hi), offsetof(FOVA_Interface, holdoff_table),
     offsetof(FOVA_Interface, gate_width_table), offsetof(FOVA_Interface, gate_shift_table),
     offsetof(FOVA_Interface, settings), offsetof(FOVA_Interface, data),
     offsetof(FOVA_Interface, pixel_buffer), offsetof(FOVA_Interface, device)}));
// The element types matter to clients that index these tables: all three have 2-byte elements, so
// a wrong sign would keep the layout intact and pass the offset check.
static_assert(same<decltype(FOVA_Interface::holdoff_table), uint16_t *>);
static_assert(same<decltype(FOVA_Interface::gate_width_table), int16_t *>);
static_assert(same<decltype(FOVA_Interface::gate_shift_table), int16_t *>);
// Written as void * rather than through the handle's typedef, so a change of the typedef itself is
// caught.
static_assert(same<decltype(FOVA_Interface::device), void *>);

// acc, taps, G, Zi and conti are all pointers, so swapping two of them would leave the record's
// size unchanged; the rising offsets are what reveals it.
static_assert(ascending({offsetof(CorrChannels, n_channels), offsetof(CorrChannels, acc),
                         offsetof(CorrChannels, taps), offsetof(CorrChannels, G),
                         offsetof(CorrChannels, Zi), offsetof(CorrChannels, conti)}));
static_assert(same<decltype(CorrChannels::taps), double **>);
static_assert(same<decltype(CorrChannels::conti), uint32_t *>);

// The int32 fields lead and the pointers follow. The types of these fields are not compared in
// this group, just their order.
static_assert(ascending({offsetof(CorrIm, n_lags), offsetof(CorrIm, n_pixels),
                         offsetof(CorrIm, algorithm), offsetof(CorrIm, curves),
                         offsetof(CorrIm, tau)}));

// With link at offset 0 the address of the camera record is also the address of its link pointer;
// any field put in front would break clients that read it there.
static_assert(offsetof(FOVA_Camera, link) == 0);
static_assert(ascending({offsetof(FOVA_Camera, link),
                         offsetof(FOVA_Camera, snap_settings),
                         offsetof(FOVA_Camera, gate_mode),
                         offsetof(FOVA_Camera, trigger_out_state),
                         offsetof(FOVA_Camera, sync_in_state),
                         offsetof(FOVA_Camera, background_subtraction),
                         offsetof(FOVA_Camera, advanced_mode),
                         offsetof(FOVA_Camera, corr_lags),
                         offsetof(FOVA_Camera, corr_algorithm),
                         offsetof(FOVA_Camera, corr_channels),
                         offsetof(FOVA_Camera, corr_image),
                         offsetof(FOVA_Camera, corr_enabled),
                         offsetof(FOVA_Camera, snap_valid),
                         offsetof(FOVA_Camera, live_mode),
                         offsetof(FOVA_Camera, snap_prepared),
                         offsetof(FOVA_Camera, cont_acq_active),
                         offsetof(FOVA_Camera, stream_file),
                         offsetof(FOVA_Camera, stream_base_path),
                         offsetof(FOVA_Camera, stream_path),
                         offsetof(FOVA_Camera, stream_bytes),
                         offsetof(FOVA_Camera, stream_file_index),
                         offsetof(FOVA_Camera, stream_header)}));
// decltype of a plain member name gives its declared type without reading an object, so a pointer
// to the settings in place of the embedded record would not match.
static_assert(same<decltype(FOVA_Camera::snap_settings), FOVA_Settings>);
static_assert(same<decltype(FOVA_Camera::stream_file), FILE *>);
// The bound belongs to the type: char[255] or char * would both fail, so the capacity clients may
// rely on cannot change unnoticed.
static_assert(same<decltype(FOVA_Camera::stream_base_path), char[256]>);
static_assert(same<decltype(FOVA_Camera::stream_path), char[256]>);
// 64 bits let the byte count pass the 2,147,483,647 limit of an int32.
static_assert(same<decltype(FOVA_Camera::stream_bytes), int64_t>);
static_assert(same<decltype(FOVA_Camera::stream_header), uint8_t[3]>);

// Together with the size check above, 1032 bytes, this leaves no space for another word in the
// record.
static_assert(ascending({offsetof(RC4_Key, x), offsetof(RC4_Key, y), offsetof(RC4_Key, state)}));
static_assert(same<decltype(RC4_Key::state), uint32_t[256]>);

// Result codes.
struct CodeValue {
  // Holds the header's constant, while the number beside it is written out by hand, so the two
  // sides of the comparison stay independent.
  FOVA_Result code;
  int value;
};
// The length must grow with the list. Too many entries fail to compile, but too few would leave
// zeroed ones, code 0 with value 0, which pass the comparison unnoticed.
constexpr std::array<CodeValue, 20> result_codes{{
    {RES_OK, 0},
    {RES_NO_DEVICE, -1},
    {RES_UNSUPPORTED_INTERFACE, -2},
    {RES_FPGA_CONFIG_FAILED, -3},
    {RES_DEVICE_NOT_READY, -4},
    {RES_TRANSFER_FAILED, -5},
    {RES_OUT_OF_RANGE, -6},
    {RES_LIBRARY_MISSING, -7},
    {RES_EMPTY_BUFFER, -8},
    {RES_OUT_OF_MEMORY, -9},
    {RES_NULL_POINTER, -10},
    {RES_INVALID_OPERATION, -11},
    {RES_FILE_CREATE_FAILED, -12},
    {RES_FILE_READ_FAILED, -13},
    {RES_FIRMWARE_MISMATCH, -14},
    {RES_LOW_POWER, -15},
    {RES_TOO_MUCH_LIGHT, -16},
    {RES_TOO_FEW_IMAGES, -17},
    {RES_MEMORY_FULL, -18},
    {RES_PIPE_READ_FAILED, -100},
}};
// Runs at compile time over the constexpr array. The cast makes it a comparison of plain ints; a
// single mismatch, say -19 for RES_MEMORY_FULL, makes all_of false.
static_assert(std::ranges::all_of(result_codes,
                                  [](CodeValue c) { return static_cast<int>(c.code) == c.value; }));

// Camera operations.
static_assert(same<decltype(FOVA_Constr), int(FOVA_Camera **, uint16_t, uint16_t, uint16_t,
                                              uint16_t, int32_t, const char *)>);
// decltype takes the function's type without using the function, so these lines leave no reference
// for the linker to resolve.
static_assert(same<decltype(FOVA_Destr), int(FOVA_Camera *)>);
static_assert(same<decltype(CheckFirmwareVersion), int(FOVA_Camera *)>);
// The code is a plain int here and in the next function, so a client can pass on the int results
// of the other calls without a cast.
static_assert(same<decltype(PrintErrorCode), void(FILE *, const char *, int)>);
static_assert(same<decltype(FOVA_Result_Message), const char *(int)>);
static_assert(same<decltype(FOVA_GetVersion), int(FOVA_Camera *, double *, double *)>);
static_assert(same<decltype(FOVA_Get_Status), int(FOVA_Camera *)>);
// The double pointer is an out parameter: the function can hand back an address, where a uint8_t *
// would let it do no more than fill the caller's memory.
static_assert(same<decltype(FOVA_Get_Image_Buffer), int(FOVA_Camera *, uint8_t **)>);

// The middle argument is 32 bits wide between two 16-bit ones. A header that swapped the widths
// would still accept most calls and silently cut large values; the exact comparison stops it.
static_assert(
    same<decltype(FOVA_Set_Camera_Par), int(FOVA_Camera *, uint16_t, uint32_t, uint16_t)>);
static_assert(same<decltype(FOVA_Set_Camera_SubArray),
                   int(FOVA_Camera *, uint16_t, uint16_t, uint16_t, uint16_t)>);
// Three int32 arguments in a row: their order is invisible to this check, so reordering them in
// the header must be caught elsewhere.
static_assert(
    same<decltype(FOVA_Set_Correlation_Mode), int(FOVA_Camera *, int32_t, int32_t, int32_t)>);
static_assert(same<decltype(FOVA_Set_DeadTime_Correction), int(FOVA_Camera *, int32_t)>);
static_assert(same<decltype(FOVA_Set_Advanced_Mode), int(FOVA_Camera *, int32_t)>);
static_assert(same<decltype(FOVA_Set_Background_Subtraction), int(FOVA_Camera *, int32_t)>);
static_assert(same<decltype(FOVA_Set_Gate_Mode), int(FOVA_Camera *, int32_t)>);
static_assert(same<decltype(FOVA_Set_Trigger_Out_State), int(FOVA_Camera *, int32_t)>);
static_assert(same<decltype(FOVA_Set_Sync_In_State), int(FOVA_Camera *, int32_t)>);
static_assert(same<decltype(get_Command), int(FOVA_Camera *, uint16_t)>);
static_assert(same<decltype(FOVA_Set_Live_Mode_ON), int(FOVA_Camera *)>);
static_assert(same<decltype(FOVA_Set_Live_Mode_OFF), int(FOVA_Camera *)>);
static_assert(same<decltype(FOVA_Apply_settings), int(FOVA_Camera *)>);

// The getter reports through a uint16_t *, whereas the gate width below comes back as double and
// the gate shift as int16_t. A caller's variable must have that exact type, since pointers to
// different types do not convert.
static_assert(same<decltype(FOVA_Get_DeadTime), int(FOVA_Camera *, uint16_t, uint16_t *)>);
static_assert(same<decltype(FOVA_Set_DeadTime), int(FOVA_Camera *, uint16_t)>);
static_assert(same<decltype(FOVA_Get_GateWidth), int(FOVA_Camera *, int16_t, double *)>);
static_assert(same<decltype(FOVA_Get_GateShift), int(FOVA_Camera *, int16_t, int16_t *)>);
static_assert(same<decltype(FOVA_Set_Gate_Values), int(FOVA_Camera *, int16_t, int16_t)>);

static_assert(same<decltype(FOVA_Get_Live_Img), int(FOVA_Camera *, uint16_t *)>);
// const separates input from output: the live image above is written into the caller's buffer,
// this one is just read, so clients may pass constant data.
static_assert(same<decltype(FOVA_Set_Background_Img), int(FOVA_Camera *, const uint16_t *)>);
static_assert(same<decltype(FOVA_Prepare_Snap), int(FOVA_Camera *)>);
static_assert(same<decltype(FOVA_Get_Snap), int(FOVA_Camera *)>);
static_assert(same<decltype(FOVA_Get_Img_Position), int(FOVA_Camera *, uint16_t *, uint32_t)>);
static_assert(same<decltype(FOVA_Is16Bit), int(FOVA_Camera *, int16_t *)>);
static_assert(same<decltype(FOVA_IsTriggered), int(FOVA_Camera *, int16_t *)>);

// The two counts before the path and the one after it are uint32_t; the path between them keeps
// the last from being mistaken for the others.
static_assert(same<decltype(FOVA_Save_Img_Disk),
                   int(FOVA_Camera *, uint32_t, uint32_t, const char *, uint32_t)>);
static_assert(same<decltype(FOVA_Start_ContAcq), int(FOVA_Camera *, const char *)>);
static_assert(same<decltype(FOVA_Get_Memory), int(FOVA_Camera *, double *)>);
static_assert(same<decltype(FOVA_Stop_ContAcq), int(FOVA_Camera *)>);
// Takes no camera, so a file can be read without a device. Pixels and dimensions come back through
// the two uint16_t pointers.
static_assert(same<decltype(FOVA_ReadFOVAFileFormatImage),
                   int(const char *, int32_t, uint16_t *, uint16_t *)>);

static_assert(same<decltype(FOVA_Average_Img), int(FOVA_Camera *, double *)>);
static_assert(same<decltype(FOVA_StDev_Img), int(FOVA_Camera *, double *)>);
static_assert(same<decltype(FOVA_Correlation_Img), int(FOVA_Camera *)>);
static_assert(same<decltype(FOVA_Save_Correlation_Img), int(FOVA_Camera *, const char *)>);
// The order is algorithm, lags, pixels, while the record stores n_lags, n_pixels, algorithm. All
// three are int32_t, so neither this check nor the compiler would notice a caller who follows the
// record's order.
static_assert(same<decltype(CorrIm_constr), int(CorrIm **, int32_t, int32_t, int32_t)>);
// The pointer is passed by value, so the caller's own variable keeps the old address after the
// call and must not be used again.
static_assert(same<decltype(CorrIm_destr), void(CorrIm *)>);
static_assert(same<decltype(CorrIm_write), int(CorrIm *, const char *)>);

static_assert(same<decltype(FOVA_Calibrate_DeadTime), int(FOVA_Camera *)>);
static_assert(same<decltype(FOVA_Calibrate_Gate), int(FOVA_Camera *)>);

// Camera link.
static_assert(same<decltype(FOVA_Settings_constr), FOVA_Settings *()>);
// Returns the new link directly instead of through an out parameter as FOVA_Constr does, so there
// is no result code beside the pointer.
static_assert(
    same<decltype(FOVA_Interface_constr), FOVA_Interface *(const char *, int32_t, const char *)>);
static_assert(same<decltype(FOVA_Interface_InitializeFPGA),
                   int(FOVA_Interface *, const char *, const char *)>);
static_assert(same<decltype(FOVA_Interface_destr), void(FOVA_Interface *)>);
// This and the next three functions return void: a caller gets no result code from them.
static_assert(same<decltype(FOVA_Interface_ReadHoldOffCalibration), void(FOVA_Interface *)>);
static_assert(same<decltype(FOVA_Interface_ReadGateCalibration), void(FOVA_Interface *)>);
static_assert(same<decltype(FOVA_Interface_GetFirmwareSerialNumber), void(FOVA_Interface *)>);
static_assert(same<decltype(FOVA_Interface_RamReset), void(FOVA_Interface *)>);
static_assert(same<decltype(FOVA_Interface_GetHoldOff), int(FOVA_Interface *, uint16_t)>);
static_assert(same<decltype(FOVA_Interface_GetHoldOff_DTC), int(FOVA_Interface *)>);
static_assert(same<decltype(FOVA_Interface_ChangeHoldOff), int(FOVA_Interface *, uint16_t)>);
// The first value is unsigned and the two after it are signed, which keeps negative settings
// possible for those two.
static_assert(
    same<decltype(FOVA_Interface_SetGate), void(FOVA_Interface *, uint16_t, int16_t, int16_t)>);
static_assert(same<decltype(FOVA_Interface_SendCommands), void(FOVA_Interface *, uint16_t)>);
static_assert(same<decltype(FOVA_Interface_16BitEnabled), int(FOVA_Interface *)>);
static_assert(same<decltype(FOVA_Interface_UpdateTriggerState), int(FOVA_Interface *)>);
static_assert(same<decltype(FOVA_Interface_CheckMemoryState), int32_t(FOVA_Interface *)>);
static_assert(same<decltype(FOVA_Interface_QRNSendCommands), void(FOVA_Interface *, uint16_t)>);
// Images are counted with uint32_t, blocks on the next line with int32_t; the difference belongs
// to the interface and must not be evened out.
static_assert(same<decltype(FOVA_Interface_ReadNImages), int(FOVA_Interface *, uint32_t)>);
static_assert(same<decltype(FOVA_Interface_ReadNBlocks), int(FOVA_Interface *, int32_t)>);
static_assert(same<decltype(FOVA_Interface_ReadLiveImage), int(FOVA_Interface *)>);
static_assert(same<decltype(FOVA_Interface_PhotonStatistics), int(FOVA_Interface *)>);
static_assert(same<decltype(FOVA_Interface_LoadBackgroundData), void(FOVA_Interface *)>);
static_assert(
    same<decltype(FOVA_Interface_AcquireQRNData), int(FOVA_Interface *, int32_t, int16_t)>);
static_assert(
    same<decltype(FOVA_Interface_WriteDataToDisk), int(FOVA_Interface *, const char *, uint32_t)>);

// Configuration flash.
static_assert(same<decltype(Flash_Reset), void(okFrontPanel_HANDLE)>);
// Sectors are numbered with 16 bits, while the page functions below take a 32-bit number, so the
// two cannot be exchanged freely.
static_assert(same<decltype(Flash_ReadSector), void(okFrontPanel_HANDLE, uint16_t, uint8_t *)>);
static_assert(same<decltype(Flash_EraseSector), void(okFrontPanel_HANDLE, uint16_t)>);
static_assert(
    same<decltype(Flash_WritePage), void(okFrontPanel_HANDLE, uint32_t, const uint8_t *)>);
static_assert(
    same<decltype(Flash_ReadNBytes), int(okFrontPanel_HANDLE, uint32_t, uint32_t, uint8_t *)>);
// The first number is uint16_t here but uint32_t in Flash_ReadNBytes. Passing a read position such
// as 65536 to this function would wrap to 0.
static_assert(same<decltype(Flash_WriteNBytes),
                   int(okFrontPanel_HANDLE, uint16_t, uint32_t, const uint8_t *)>);
// The result is an integer wide enough for a pointer, not a handle; C++ needs an explicit cast
// before it can go to CloseOKConnection, which takes void *.
static_assert(same<decltype(ConnectToOk), intptr_t()>);
static_assert(same<decltype(CloseOKConnection), void(okFrontPanel_HANDLE)>);

// Correlators.
static_assert(same<decltype(ConstrCorrChannels), CorrChannels *(int32_t)>);
static_assert(same<decltype(CheckMemCorrChannels), int(CorrChannels *)>);
static_assert(same<decltype(DestrCorrChannels), void(CorrChannels *)>);
static_assert(same<decltype(CorrChannels_Clear), void(CorrChannels *)>);
// The sample comes first and the channels second, the reverse of NormalizeG and SaveCorr, where
// the channels lead.
static_assert(same<decltype(MultiTauCorr), void(int32_t, CorrChannels *)>);
static_assert(same<decltype(NormalizeG), void(CorrChannels *, double *, uint32_t, double, double)>);
static_assert(same<decltype(CorrChannels_Print), void(CorrChannels *)>);
static_assert(same<decltype(SaveCorr), void(CorrChannels *, double)>);
static_assert(same<decltype(four1), void(double *, int32_t, int32_t)>);
static_assert(same<decltype(realft), void(double *, int32_t, int32_t)>);
static_assert(same<decltype(correl_Pow2), void(double *, int32_t, double *)>);
static_assert(same<decltype(correl), void(double *, int32_t, double *)>);
// The NR variants take two input arrays before the length, the plain ones above take one.
static_assert(same<decltype(correl_NR_Pow2), void(double *, double *, int32_t, double *)>);
static_assert(same<decltype(correl_NR), void(double *, double *, int32_t, double *)>);

// The key array, in both flavours.
static_assert(same<decltype(key_nox), const uint8_t[256]>);

}  // namespace

// The RC4 unit is declared for the macOS flavour, with its exact types, and
// not at all for the Linux flavour.
#if (defined(FOVA_FLAVOUR_MACOS) && FOVA_FLAVOUR_MACOS) || defined(__APPLE__)

namespace {
// These checks name the functions without calling them; if the header did not declare them in this
// branch, the names would be unknown and the compile would stop.
static_assert(same<decltype(RC4_Key_Constr), RC4_Key *()>);
static_assert(same<decltype(RC4_Key_Destr), void(RC4_Key *)>);
static_assert(same<decltype(RC4_set_key), void(RC4_Key *, int32_t, const uint8_t *)>);
static_assert(same<decltype(RC4), void(RC4_Key *, uint64_t, const uint8_t *, uint8_t *)>);
}  // namespace

#else

// Fallbacks of C++ linkage, never defined: a call resolves to them only when
// the header declares no function of that name.
struct Undeclared {};
// An ellipsis is the worst match in overload resolution, so a real declaration with fitting
// parameters wins over it. Its different parameter list also lets it stand beside a C function of
// the same name.
Undeclared RC4_Key_Constr(...);
Undeclared RC4_Key_Destr(...);
Undeclared RC4_set_key(...);
Undeclared RC4(...);

namespace {
// The call sits inside decltype and is not evaluated, so the fallback needs no definition. There
// is no argument to rank here: a header declaration would tie with the fallback, and the ambiguity
// would stop the compile as well.
static_assert(same<decltype(RC4_Key_Constr()), Undeclared>,
              "a Linux-flavour client must not see RC4_Key_Constr");
// declval supplies an argument of the right type without making a key; it may be used in
// unevaluated code such as this and nowhere else.
static_assert(same<decltype(RC4_Key_Destr(std::declval<RC4_Key *>())), Undeclared>,
              "a Linux-flavour client must not see RC4_Key_Destr");
// int32_t{1} and the declval types match the macOS signature exactly, so a declared function would
// be chosen, its void result would differ from Undeclared, and the assertion would fail.
static_assert(same<decltype(RC4_set_key(std::declval<RC4_Key *>(), int32_t{1},
                                        std::declval<const uint8_t *>())),
                   Undeclared>,
              "a Linux-flavour client must not see RC4_set_key");
static_assert(same<decltype(RC4(std::declval<RC4_Key *>(), uint64_t{1},
                                std::declval<const uint8_t *>(), std::declval<uint8_t *>())),
                   Undeclared>,
              "a Linux-flavour client must not see RC4");
}  // namespace

#endif

// Reaching a built program means every assertion held; running it adds no check and returns
// success.
int main() { return 0; }
