// The bus trace: every module-library call in the order the module saw it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fovasim.h"

namespace fovasim {

class Trace {
 public:
  // Enough for every call of a long session; beyond it events are counted,
  // not kept, so a soak test cannot exhaust memory.
  static constexpr size_t capacity = size_t{1} << 21;

  void enable(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  void clear();
  // Keeps `event`; the wire-in snapshot only for wire-in updates.
  void record(const fovasim_event &event);
  size_t size() const { return events_.size(); }
  size_t dropped() const { return dropped_; }
  bool get(size_t index, fovasim_event *out) const;

 private:
  // The event without its 64-byte snapshot, which most events do not need.
  struct Entry {
    int32_t kind, device, ep, bit;
    uint32_t value, mask;
    int32_t block;
    int32_t snapshot;  // index into snapshots_, or -1
    int64_t length, result, time_ns;
  };

  bool enabled_ = false;
  size_t dropped_ = 0;
  std::vector<Entry> events_;
  std::vector<std::array<uint16_t, 32>> snapshots_;
};

}  // namespace fovasim
