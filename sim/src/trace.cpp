/*
 * Keeps a bounded log of bus events in call order. Compact entries go into one vector and wire-in
 * copies into another, and an entry finds its copy by index, so both must be emptied together.
 * Reading an event rebuilds the full public struct from the two.
 */
#include "trace.h"

#include <algorithm>

namespace fovasim {

void Trace::clear() {
  events_.clear();
  snapshots_.clear();
  events_.shrink_to_fit();
  snapshots_.shrink_to_fit();
  dropped_ = 0;
}

void Trace::record(const fovasim_event &event) {
  if (!enabled_) return;
  // When full, the oldest events stay and new ones only raise the counter.
  if (events_.size() >= capacity) {
    ++dropped_;
    return;
  }
  int32_t snapshot = -1;
  if (event.kind == FOVASIM_EV_UPDATE_WIRE_INS) {
    snapshot = static_cast<int32_t>(snapshots_.size());
    std::array<uint16_t, 32> &copy = snapshots_.emplace_back();
    std::copy(std::begin(event.wire_ins), std::end(event.wire_ins), copy.begin());
  }
  events_.push_back(Entry{event.kind, event.device, event.ep, event.bit, event.value, event.mask,
                          event.block, snapshot, event.length, event.result, event.time_ns});
}

bool Trace::get(size_t index, fovasim_event *out) const {
  if (out == nullptr || index >= events_.size()) return false;
  const Entry &e = events_[index];
  *out = fovasim_event{};
  out->kind = e.kind;
  out->device = e.device;
  out->ep = e.ep;
  out->bit = e.bit;
  out->value = e.value;
  out->mask = e.mask;
  out->block = e.block;
  out->length = e.length;
  out->result = e.result;
  out->time_ns = e.time_ns;
  // Without a snapshot the wire-ins stay zero from the initialisation above.
  if (e.snapshot >= 0) {
    const auto &copy = snapshots_[static_cast<size_t>(e.snapshot)];
    std::copy(copy.begin(), copy.end(), std::begin(out->wire_ins));
  }
  return true;
}

}  // namespace fovasim
