// Whether what is about to go into the calibration sectors of the flash is
// a calibration the camera can use: the dead-time table of sector 50 and
// the gate tables of sector 51 by their sizes, value ranges and order, and
// whether the light of a self-calibration allowed a meaningful result.
// Every camera start reads these sectors, and the lookups trust them. Each
// check answers what is wrong, in words, or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fova::cli {

// The bytes a write puts into the flash from the start of `first_sector`
// on: every calibration sector among those it erases must receive exactly
// its tables, or a whole sector that begins with them.
std::optional<std::string> calibration_write_problem(uint16_t first_sector,
                                                     std::span<const uint8_t> bytes);

// The report of FOVA_Calibrate_DeadTime or FOVA_Calibrate_Gate, as printed:
// whether its counts were high enough for the values derived from them.
std::optional<std::string> dead_time_light_problem(std::string_view report);
std::optional<std::string> gate_light_problem(std::string_view report);

}  // namespace fova::cli
