// The memory a camera handle points to: the public FOVA_Camera record, whose
// fields the contract fixes, followed by what the SDK keeps for itself and
// the record has no field for. FOVA_Constr allocates the two as one block,
// so FOVA_Destr's free() of the handle releases both.
#pragma once

#include <cstddef>
#include <type_traits>

#include "FOVA_SDK.h"
#include "files/stream_file.h"
#include "memory.h"

namespace fova {

struct CameraRecord {
  FOVA_Camera record;  // first: the handle points here
  StreamState stream;
};

static_assert(std::is_standard_layout_v<CameraRecord> && offsetof(CameraRecord, record) == 0);
// Released with free(), like every C record.
static_assert(std::is_trivially_destructible_v<CameraRecord>);

// A zero-filled block; the handle is &block->record.
inline CBuffer<CameraRecord> allocate_camera_record() { return zeroed<CameraRecord>(1); }

// The SDK's part of a handle from FOVA_Constr.
inline StreamState &stream_state(FOVA_Camera &camera) {
  return reinterpret_cast<CameraRecord &>(camera).stream;
}

}  // namespace fova
