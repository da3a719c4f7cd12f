// The names the SDK's shared libraries export: the functions of both
// flavours, the RC4 functions of the macOS flavour only, and the data. The
// export tests hold each built library's dynamic symbol table against these
// lists, which must follow include/FOVA_SDK.h.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace fova_test {

// Exported by both flavours, in the order of the public header.
inline constexpr auto contract_functions = std::to_array<std::string_view>({
    // Result codes and camera lifecycle.
    "PrintErrorCode",
    "FOVA_Result_Message",
    "FOVA_Constr",
    "FOVA_Destr",
    "CheckFirmwareVersion",
    "FOVA_GetVersion",
    "FOVA_Get_Status",
    "FOVA_Get_Image_Buffer",
    // Settings and modes.
    "FOVA_Set_Camera_Par",
    "FOVA_Set_Camera_SubArray",
    "FOVA_Set_Correlation_Mode",
    "FOVA_Set_DeadTime_Correction",
    "FOVA_Set_Advanced_Mode",
    "FOVA_Set_Background_Subtraction",
    "FOVA_Set_Gate_Mode",
    "FOVA_Set_Trigger_Out_State",
    "FOVA_Set_Sync_In_State",
    "get_Command",
    "FOVA_Set_Live_Mode_ON",
    "FOVA_Set_Live_Mode_OFF",
    "FOVA_Apply_settings",
    // Calibration lookups.
    "FOVA_Get_DeadTime",
    "FOVA_Set_DeadTime",
    "FOVA_Get_GateWidth",
    "FOVA_Get_GateShift",
    "FOVA_Set_Gate_Values",
    // Acquisition.
    "FOVA_Get_Live_Img",
    "FOVA_Set_Background_Img",
    "FOVA_Prepare_Snap",
    "FOVA_Get_Snap",
    "FOVA_Get_Img_Position",
    "FOVA_Is16Bit",
    "FOVA_IsTriggered",
    // Files.
    "FOVA_Save_Img_Disk",
    "FOVA_Start_ContAcq",
    "FOVA_Get_Memory",
    "FOVA_Stop_ContAcq",
    "FOVA_ReadFOVAFileFormatImage",
    // Analysis.
    "FOVA_Average_Img",
    "FOVA_StDev_Img",
    "FOVA_Correlation_Img",
    "FOVA_Save_Correlation_Img",
    "CorrIm_constr",
    "CorrIm_destr",
    "CorrIm_write",
    // Stream correlation (the SDK's own extension).
    "FOVA_StreamCorr_Constr",
    "FOVA_StreamCorr_Destr",
    "FOVA_StreamCorr_Feed",
    "FOVA_StreamCorr_Curves",
    "FOVA_StreamCorr_Frames",
    // Analysis threads (the SDK's own extension).
    "FOVA_Set_Threads",
    "FOVA_Get_Threads",
    // Messages (the SDK's own extension).
    "FOVA_Set_Message_Handler",
    // Self-calibration.
    "FOVA_Calibrate_DeadTime",
    "FOVA_Calibrate_Gate",
    // Camera link.
    "FOVA_Settings_constr",
    "FOVA_Interface_constr",
    "FOVA_Interface_InitializeFPGA",
    "FOVA_Interface_destr",
    "FOVA_Interface_ReadHoldOffCalibration",
    "FOVA_Interface_ReadGateCalibration",
    "FOVA_Interface_GetFirmwareSerialNumber",
    "FOVA_Interface_RamReset",
    "FOVA_Interface_GetHoldOff",
    "FOVA_Interface_GetHoldOff_DTC",
    "FOVA_Interface_ChangeHoldOff",
    "FOVA_Interface_SetGate",
    "FOVA_Interface_SendCommands",
    "FOVA_Interface_16BitEnabled",
    "FOVA_Interface_UpdateTriggerState",
    "FOVA_Interface_CheckMemoryState",
    "FOVA_Interface_QRNSendCommands",
    "FOVA_Interface_ReadNImages",
    "FOVA_Interface_ReadNBlocks",
    "FOVA_Interface_ReadLiveImage",
    "FOVA_Interface_PhotonStatistics",
    "FOVA_Interface_LoadBackgroundData",
    "FOVA_Interface_AcquireQRNData",
    "FOVA_Interface_WriteDataToDisk",
    // Configuration flash.
    "Flash_Reset",
    "Flash_ReadSector",
    "Flash_EraseSector",
    "Flash_WritePage",
    "Flash_ReadNBytes",
    "Flash_WriteNBytes",
    "ConnectToOk",
    "CloseOKConnection",
    // Correlators.
    "ConstrCorrChannels",
    "CheckMemCorrChannels",
    "DestrCorrChannels",
    "CorrChannels_Clear",
    "MultiTauCorr",
    "NormalizeG",
    "CorrChannels_Print",
    "SaveCorr",
    "four1",
    "realft",
    "correl_Pow2",
    "correl",
    "correl_NR_Pow2",
    "correl_NR",
});

// Exported by the macOS flavour only.
inline constexpr auto contract_macos_only = std::to_array<std::string_view>({
    "RC4_Key_Constr",
    "RC4_Key_Destr",
    "RC4_set_key",
    "RC4",
});

// Data, exported by both flavours.
inline constexpr auto contract_data = std::to_array<std::string_view>({"key_nox"});

namespace contract_checks {

// A name listed twice (within or across the lists) would let the export
// tests miss the function it displaced.
template <std::size_t A, std::size_t B, std::size_t C>
constexpr bool all_distinct(const std::array<std::string_view, A> &a,
                            const std::array<std::string_view, B> &b,
                            const std::array<std::string_view, C> &c) {
  std::array<std::string_view, A + B + C> names{};
  auto out = std::copy(a.begin(), a.end(), names.begin());
  out = std::copy(b.begin(), b.end(), out);
  std::copy(c.begin(), c.end(), out);
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

static_assert(all_distinct(contract_functions, contract_macos_only, contract_data));
// The public header declares 101 functions for both flavours (93 of the
// camera's interface, the 5 of stream correlation, the 2 of the analysis
// threads and the message handler's setter) and 4 for the macOS flavour
// alone; a list of another length has lost or gained one.
static_assert(contract_functions.size() == 101);
static_assert(contract_macos_only.size() == 4);

}  // namespace contract_checks

}  // namespace fova_test
