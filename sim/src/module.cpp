// The exported module-library entry points: each takes the lab lock,
// resolves its handle, dispatches to the module and records itself in the
// bus trace. Each is defined with C linkage, so the compiler holds it to its
// declaration in protocol/module_api.h.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "fovasim.h"
#include "lab.h"
#include "protocol/endpoints.h"
#include "protocol/module_api.h"

namespace fovasim {
namespace {

namespace ep = fova::ep;

constexpr char device_id[] = "FOVA camera";
constexpr int usb_firmware_major = 1;
constexpr int usb_firmware_minor = 8;
// The largest block the bus moves at once; every transfer of the SDK uses a
// block of at most one frame or 1024 bytes.
constexpr int max_block = 16384;

// One call of an entry point: holds the lock for its whole duration (but the
// waits of a pipe read) and records the call in the trace when it ends.
class Call {
 public:
  Call(okFrontPanel_HANDLE h, int kind) : lab_(fovasim::lab()), lock_(lab_.mutex) {
    event.kind = kind;
    resolve_again(h);
    // An unplug due with this call comes first: the call finds the module
    // gone, as one cut off in the middle of a sequence does.
    if (device != nullptr && device->unplug_fault.hit(kind)) {
      lab_.unplug(handle->device);
      resolve_again(h);
    }
  }
  ~Call() {
    event.time_ns = lab_.clock.now();
    lab_.trace.record(event);
  }
  Call(const Call &) = delete;
  Call &operator=(const Call &) = delete;

  Lab &lab() { return lab_; }
  std::unique_lock<std::mutex> &lock() { return lock_; }
  int64_t now() const { return lab_.clock.now(); }
  // After the lock was released: the handle may be gone, the module unplugged.
  void resolve_again(okFrontPanel_HANDLE h) {
    handle = lab_.handle(h);
    device = lab_.device_of(handle);
    event.device = device != nullptr ? handle->device : -1;
  }

  Handle *handle = nullptr;
  Device *device = nullptr;
  fovasim_event event{};

 private:
  Lab &lab_;
  std::unique_lock<std::mutex> lock_;
};

void copy_text(char *out, std::string_view text) {
  if (out == nullptr) return;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
}

// Arguments every pipe transfer must meet. A transfer may end in a partial
// block: the SDK's snap, memory and QRN reads have lengths that are no
// multiple of their block size.
long check_pipe(int endpoint, int first, int last, int block, long length, const void *data) {
  if (endpoint < first || endpoint > last) return FOVASIM_ERR_ENDPOINT;
  if (block < 1 || block > max_block || length <= 0) return FOVASIM_ERR_BLOCK_SIZE;
  if (data == nullptr) return FOVASIM_ERR_FAILED;
  return 0;
}

}  // namespace
}  // namespace fovasim

using fovasim::Call;

extern "C" void okFrontPanelDLL_GetVersion(char *date, char *time) {
  Call call(nullptr, FOVASIM_EV_GET_VERSION);
  fovasim::copy_text(date, __DATE__);
  fovasim::copy_text(time, __TIME__);
}

extern "C" okFrontPanel_HANDLE okFrontPanel_Construct(void) {
  Call call(nullptr, FOVASIM_EV_CONSTRUCT);
  return call.lab().add_handle();
}

extern "C" void okFrontPanel_Destruct(okFrontPanel_HANDLE h) {
  Call call(h, FOVASIM_EV_DESTRUCT);
  if (call.handle == nullptr) return;
  call.lab().remove_handle(h);
  call.handle = nullptr;
  call.device = nullptr;
}

extern "C" int okFrontPanel_GetDeviceCount(okFrontPanel_HANDLE h) {
  Call call(h, FOVASIM_EV_GET_DEVICE_COUNT);
  const int count = call.handle != nullptr ? call.lab().device_count() : 0;
  call.event.result = count;
  return count;
}

extern "C" void okFrontPanel_GetDeviceListSerial(okFrontPanel_HANDLE h, int index, char *serial) {
  Call call(h, FOVASIM_EV_GET_DEVICE_LIST_SERIAL);
  call.event.value = static_cast<uint32_t>(index);
  const fovasim::Device *listed = call.handle != nullptr ? call.lab().device(index) : nullptr;
  fovasim::copy_text(serial, listed != nullptr ? std::string_view(listed->config.serial) : "");
}

extern "C" int okFrontPanel_OpenBySerial(okFrontPanel_HANDLE h, const char *serial) {
  Call call(h, FOVASIM_EV_OPEN_BY_SERIAL);
  if (call.handle == nullptr) {
    call.event.result = FOVASIM_ERR_FAILED;
    return FOVASIM_ERR_FAILED;
  }
  const std::string_view wanted = serial != nullptr ? serial : "";
  fovasim::Lab &b = call.lab();
  int found = -1;
  for (int i = 0; i < b.device_count() && found < 0; ++i) {
    if (wanted.empty() || b.device(i)->config.serial == wanted) found = i;
  }
  call.handle->device = found;
  call.handle->host = {};
  call.handle->latched = {};
  call.device = b.device(found);
  call.event.device = call.device != nullptr ? found : -1;
  if (call.device == nullptr) {
    call.event.result = FOVASIM_ERR_FAILED;
    return FOVASIM_ERR_FAILED;
  }
  // Power-up: whatever design ran before, the module boots the camera design.
  call.device->boot();
  return 0;
}

extern "C" int okFrontPanel_GetBoardModel(okFrontPanel_HANDLE h) {
  Call call(h, FOVASIM_EV_GET_BOARD_MODEL);
  const int model = call.device != nullptr ? call.device->config.board_model : 0;
  call.event.result = model;
  return model;
}

extern "C" void okFrontPanel_GetSerialNumber(okFrontPanel_HANDLE h, char *text) {
  Call call(h, FOVASIM_EV_GET_SERIAL_NUMBER);
  fovasim::copy_text(text,
                     call.device != nullptr ? std::string_view(call.device->config.serial) : "");
}

extern "C" void okFrontPanel_GetDeviceID(okFrontPanel_HANDLE h, char *text) {
  Call call(h, FOVASIM_EV_GET_DEVICE_ID);
  fovasim::copy_text(text, call.device != nullptr ? fovasim::device_id : "");
}

extern "C" int okFrontPanel_GetDeviceMajorVersion(okFrontPanel_HANDLE h) {
  Call call(h, FOVASIM_EV_GET_MAJOR_VERSION);
  const int v = call.device != nullptr ? fovasim::usb_firmware_major : 0;
  call.event.result = v;
  return v;
}

extern "C" int okFrontPanel_GetDeviceMinorVersion(okFrontPanel_HANDLE h) {
  Call call(h, FOVASIM_EV_GET_MINOR_VERSION);
  const int v = call.device != nullptr ? fovasim::usb_firmware_minor : 0;
  call.event.result = v;
  return v;
}

extern "C" int okFrontPanel_LoadDefaultPLLConfiguration(okFrontPanel_HANDLE h) {
  Call call(h, FOVASIM_EV_LOAD_PLL);
  const int result = call.device != nullptr ? 0 : FOVASIM_ERR_NOT_OPEN;
  call.event.result = result;
  return result;
}

extern "C" int okFrontPanel_IsFrontPanelEnabled(okFrontPanel_HANDLE h) {
  Call call(h, FOVASIM_EV_IS_ENABLED);
  const int enabled = call.device != nullptr && call.device->config.enabled ? 1 : 0;
  call.event.result = enabled;
  return enabled;
}

extern "C" int okFrontPanel_ConfigureFPGA(okFrontPanel_HANDLE h, const char *file) {
  Call call(h, FOVASIM_EV_CONFIGURE_FPGA);
  int result = FOVASIM_ERR_NOT_OPEN;
  if (call.device != nullptr) {
    result = file != nullptr ? call.device->configure(file) : FOVASIM_ERR_BITSTREAM;
  }
  call.event.result = result;
  return result;
}

extern "C" int okFrontPanel_SetWireInValue(okFrontPanel_HANDLE h, int ep, uint32_t value,
                                           uint32_t mask) {
  Call call(h, FOVASIM_EV_SET_WIRE_IN);
  call.event.ep = ep;
  call.event.value = value;
  call.event.mask = mask;
  int result = 0;
  if (call.device == nullptr) {
    result = FOVASIM_ERR_NOT_OPEN;
  } else if (ep < fova::ep::wire_in_first ||
             ep >= fova::ep::wire_in_first + fova::ep::wire_in_count) {
    result = FOVASIM_ERR_ENDPOINT;
  } else {
    uint16_t &wire = call.handle->host[static_cast<size_t>(ep - fova::ep::wire_in_first)];
    wire = static_cast<uint16_t>((wire & ~mask) | (value & mask));
  }
  call.event.result = result;
  return result;
}

extern "C" void okFrontPanel_UpdateWireIns(okFrontPanel_HANDLE h) {
  Call call(h, FOVASIM_EV_UPDATE_WIRE_INS);
  if (call.device == nullptr) return;
  call.device->update_wire_ins(call.handle->host, call.now());
  std::copy(call.device->wire_ins().begin(), call.device->wire_ins().end(),
            std::begin(call.event.wire_ins));
}

extern "C" void okFrontPanel_UpdateWireOuts(okFrontPanel_HANDLE h) {
  Call call(h, FOVASIM_EV_UPDATE_WIRE_OUTS);
  if (call.device == nullptr) return;
  const int64_t now = call.now();
  for (size_t i = 0; i < call.handle->latched.size(); ++i) {
    call.handle->latched[i] =
        call.device->wire_out(fova::ep::wire_out_first + static_cast<int>(i), now);
  }
}

extern "C" uint32_t okFrontPanel_GetWireOutValue(okFrontPanel_HANDLE h, int ep) {
  Call call(h, FOVASIM_EV_GET_WIRE_OUT);
  call.event.ep = ep;
  uint32_t value = 0;
  // The value of the handle's last sample: a module that is gone no longer
  // refreshes it, and what it last gave stays.
  if (call.handle != nullptr && ep >= fova::ep::wire_out_first &&
      ep < fova::ep::wire_out_first + fova::ep::wire_out_count) {
    value = call.handle->latched[static_cast<size_t>(ep - fova::ep::wire_out_first)];
  }
  call.event.value = value;
  return value;
}

extern "C" int okFrontPanel_ActivateTriggerIn(okFrontPanel_HANDLE h, int ep, int bit) {
  Call call(h, FOVASIM_EV_TRIGGER);
  call.event.ep = ep;
  call.event.bit = bit;
  int result = 0;
  if (call.device == nullptr) {
    result = FOVASIM_ERR_NOT_OPEN;
  } else if (ep < fova::ep::trigger || ep > fova::ep::trigger + 0x1F) {
    result = FOVASIM_ERR_ENDPOINT;
  } else if (bit < 0 || bit > 31) {
    result = FOVASIM_ERR_FAILED;
  } else {
    result = call.device->trigger(ep, bit, call.now());
  }
  call.event.result = result;
  return result;
}

extern "C" long okFrontPanel_WriteToBlockPipeIn(okFrontPanel_HANDLE h, int ep, int block,
                                                long length, unsigned char *data) {
  Call call(h, FOVASIM_EV_PIPE_IN);
  call.event.ep = ep;
  call.event.block = block;
  call.event.length = length;
  long result = FOVASIM_ERR_NOT_OPEN;
  if (call.device != nullptr) {
    result = fovasim::check_pipe(ep, fova::ep::pipe_in_first, fova::ep::pipe_in_last, block, length,
                                 data);
    if (result == 0 && !call.device->serves_pipe_in(ep)) result = FOVASIM_ERR_ENDPOINT;
    if (result == 0 && call.device->fault.hit(ep)) result = FOVASIM_ERR_FAILED;
    if (result == 0) {
      call.device->write_pipe(ep, {data, static_cast<size_t>(length)});
      result = length;
    }
  }
  call.event.result = result;
  return result;
}

extern "C" long okFrontPanel_ReadFromBlockPipeOut(okFrontPanel_HANDLE h, int ep, int block,
                                                  long length, unsigned char *data) {
  Call call(h, FOVASIM_EV_PIPE_OUT);
  call.event.ep = ep;
  call.event.block = block;
  call.event.length = length;
  long result = FOVASIM_ERR_NOT_OPEN;
  if (call.device != nullptr) {
    result = fovasim::check_pipe(ep, fova::ep::pipe_out_first, fova::ep::pipe_out_last, block,
                                 length, data);
    if (result == 0 && !call.device->serves_pipe_out(ep)) result = FOVASIM_ERR_ENDPOINT;
    if (result == 0 && call.device->fault.hit(ep)) result = FOVASIM_ERR_FAILED;
  }
  // Wait for the data like a blocking read: for data that will come, as long
  // as it takes; for data that cannot come, the pipe timeout, then fail.
  std::optional<int64_t> deadline;
  while (result == 0) {
    const fovasim::Readiness ready =
        call.device->pipe_out_ready(ep, static_cast<uint64_t>(length), call.now());
    if (ready.kind == fovasim::Readiness::ready) {
      call.device->read_pipe(ep, {data, static_cast<size_t>(length)}, call.now());
      result = length;
      break;
    }
    if (ready.kind == fovasim::Readiness::later) {
      call.lab().wait_until(call.lock(), ready.at_ns);
    } else {
      if (!deadline) deadline = call.now() + int64_t{call.lab().pipe_timeout_ms} * 1'000'000;
      if (call.now() >= *deadline) {
        result = FOVASIM_ERR_TIMEOUT;
        break;
      }
      call.lab().wait_until(call.lock(), *deadline);
    }
    call.resolve_again(h);
    if (call.device == nullptr) result = FOVASIM_ERR_NOT_OPEN;
  }
  call.event.result = result;
  return result;
}
