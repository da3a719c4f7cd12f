// The memory a camera handle points to: the public FOVA_Camera record, whose
// fields the contract fixes, followed by what the SDK keeps for itself and
// the record has no field for. FOVA_Constr builds the two in one block, and
// FOVA_Destr destroys the SDK's part before it frees the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "FOVA_SDK.h"
#include "files/stream_file.h"
#include "files/stream_manifest.h"
#include "memory.h"

namespace fova {

// What the client asked for where the record keeps only what the SDK made
// of it: the exposure normal mode ignores, the dead time and gate requests
// the lookups round to calibrated values.
struct Choices {
  bool camera_par_set;
  int32_t exposure;  // 20 ns units, as given
  int32_t n_integ_frames;
  bool dead_time_set;
  uint16_t dead_time_ns;    // as given
  int32_t dead_time_index;  // the hold-off index it chose
  bool gate_values_set;
  int16_t gate_shift;  // -50 ... 50, as given
  int16_t gate_width;  // percent, as given
  // The hold-off index last programmed through the handle; before any, the
  // link's start-up index is in force.
  bool holdoff_programmed;
  int32_t holdoff_index;
};

struct CameraRecord {
  FOVA_Camera record;  // first: the handle points here
  StreamState stream;
  Choices choices;
  char serial[128];  // the module's serial number, once asked; empty before
  bool serial_known;
  Owned<StreamManifest> manifest;  // of the current or last stream set
  // What the correlation image in the record was computed from, for the
  // description written beside its file.
  Owned<nlohmann::ordered_json> correlation;
  const CorrIm *correlation_of;  // the image `correlation` describes
};

static_assert(std::is_standard_layout_v<CameraRecord> && offsetof(CameraRecord, record) == 0);

// A new zero-filled record, or null when memory runs out; the handle is
// &block->record.
inline CameraRecord *new_camera_record() noexcept {
  void *block = std::calloc(1, sizeof(CameraRecord));
  return block != nullptr ? ::new (block) CameraRecord{} : nullptr;
}

// Releases a record from new_camera_record, given its handle.
void delete_camera_record(FOVA_Camera *camera) noexcept;

inline CameraRecord &camera_record(FOVA_Camera &camera) {
  return reinterpret_cast<CameraRecord &>(camera);
}

// The SDK's part of a handle from FOVA_Constr.
inline StreamState &stream_state(FOVA_Camera &camera) { return camera_record(camera).stream; }
inline Choices &choices(FOVA_Camera &camera) { return camera_record(camera).choices; }
inline const Choices &choices(const FOVA_Camera &camera) {
  return reinterpret_cast<const CameraRecord &>(camera).choices;
}

}  // namespace fova
