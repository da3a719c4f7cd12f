// The bus: every wire-in, wire-out, trigger and pipe access of the SDK goes
// through this one small type, which wraps the loaded module library's
// function table and a device handle.
#pragma once

#include <cstdint>

#include "FOVA_SDK.h"
#include "link/module_library.h"
#include "protocol/endpoints.h"

namespace fova::link {

class Bus {
 public:
  // A bus on a device handle of the loaded module library. Without a loaded
  // library every access does nothing and reads give 0 (pipe transfers -1),
  // so a stray call can never crash.
  explicit Bus(okFrontPanel_HANDLE device) : api_(module_api()), device_(device) {}

  // Stages the masked bits in the host copy; nothing moves until update.
  // Negative when the module did not take the value.
  int set_wire_in(int ep, uint32_t value, uint32_t mask = 0xFFFF) const {
    return api_ ? api_->SetWireInValue(device_, ep, value, mask) : -1;
  }
  void update_wire_ins() const {
    if (api_) api_->UpdateWireIns(device_);
  }
  void update_wire_outs() const {
    if (api_) api_->UpdateWireOuts(device_);
  }
  // The 16-bit value of `ep` in the last sample.
  uint16_t wire_out(int ep) const {
    return api_ ? static_cast<uint16_t>(api_->GetWireOutValue(device_, ep)) : 0;
  }
  // Samples all wire-outs, then gives `ep`.
  uint16_t sample(int ep) const {
    update_wire_outs();
    return wire_out(ep);
  }
  void trigger(int bit) const {
    if (api_) api_->ActivateTriggerIn(device_, ep::trigger, bit);
  }
  // Byte count moved, negative on failure.
  long read_pipe(int ep, int block, long length, uint8_t *data) const {
    return api_ ? api_->ReadFromBlockPipeOut(device_, ep, block, length, data) : -1;
  }
  long write_pipe(int ep, int block, long length, const uint8_t *data) const {
    // The module library's signature is not const-correct; it only reads.
    return api_ ? api_->WriteToBlockPipeIn(device_, ep, block, length, const_cast<uint8_t *>(data))
                : -1;
  }

  // Whether the module still answers: open, with its design responding. A
  // wire-out sample gives no result, and a module that is gone leaves the
  // last sample in place; where no other call's result tells, ask this.
  bool answers() const { return api_ != nullptr && api_->IsFrontPanelEnabled(device_) != 0; }

  const ModuleApi *api() const { return api_; }
  okFrontPanel_HANDLE device() const { return device_; }

 private:
  const ModuleApi *api_;
  okFrontPanel_HANDLE device_;
};

}  // namespace fova::link
