// The sub-array as clients give it: rows and columns counted from 1.
#pragma once

#include <cstdint>

#include "protocol/endpoints.h"

namespace fova {

// At least 2 x 2 pixels within the sensor.
inline bool sub_array_valid(uint16_t row_first, uint16_t row_last, uint16_t col_first,
                            uint16_t col_last) {
  return row_first < row_last && col_first < col_last && row_last <= geom::sensor_side &&
         col_last <= geom::sensor_side && row_first >= 1 && col_first >= 1;
}

}  // namespace fova
