/*
 * Routes one module's wire, trigger and pipe traffic to its flash controller or its camera,
 * depending on the design loaded. Flash traffic is served under both designs, camera traffic under
 * the camera design. update_wire_ins stores the device copy of the wires, and a later trigger runs
 * on that copy, so the host has to update before it strobes. The serves_ checks tell which pipes
 * the loaded design has; the pipe calls do not look at the design again.
 */
#include "device.h"

#include <cstdio>
#include <filesystem>

#include "fovasim.h"

namespace fovasim {
namespace {

namespace ep = fova::ep;

constexpr std::string_view camera_design_file = "fova.bit";
constexpr std::string_view flash_design_file = "accessflash.bit";

}  // namespace

// Transfers are numbered from 1, because seen goes up before the test: first = 2 and count = 3
// fail the second, third and fourth matching transfer. Other endpoints do not advance the number.
bool PipeFault::hit(int endpoint) {
  if (count == 0 || (ep != -1 && ep != endpoint)) return false;
  ++seen;
  return seen >= first && seen < first + count;
}

// True for a single call: seen keeps growing past nth, so the fault does not fire again unless
// seen is set back.
bool UnplugFault::hit(int call_kind) {
  if (nth == 0 || call_kind != kind) return false;
  return ++seen == nth;
}

Device::Device(int index) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "FOVA%04d", index + 1);
  config.serial = serial;
  boot();
}

// The flash contents and pending faults stay. The QRN stream starts over from the seed, which
// configure does not do.
void Device::boot() {
  design_ = FOVASIM_DESIGN_CAMERA;
  wire_ins_ = {};
  flash_controller.reset();
  camera.boot();
  qrn_ = Wyrand(stream_state(config.seed, Stream::qrn, 0));
}

// Goes by the file name alone and never opens the file, so a path in front makes no difference. An
// unknown name returns before anything is touched, and the running design carries on.
int Device::configure(std::string_view file) {
  const std::string name = std::filesystem::path(file).filename().string();
  if (name == camera_design_file) {
    design_ = FOVASIM_DESIGN_CAMERA;
  } else if (name == flash_design_file) {
    design_ = FOVASIM_DESIGN_FLASH;
  } else {
    return FOVASIM_ERR_BITSTREAM;
  }
  // A freshly loaded design starts from its power-up state.
  wire_ins_ = {};
  flash_controller.reset();
  camera.boot();
  return 0;
}

void Device::set_seed(uint64_t seed) {
  config.seed = seed;
  qrn_ = Wyrand(stream_state(seed, Stream::qrn, 0));
}

void Device::update_wire_ins(const WireIns &host, int64_t now) {
  const WireIns before = wire_ins_;
  wire_ins_ = host;
  flash_controller.on_update(wire_ins_[ep::flash_command]);
  if (design_ == FOVASIM_DESIGN_CAMERA) camera.on_update(before, wire_ins_, now);
}

uint16_t Device::wire_out(int endpoint, int64_t now) {
  if (endpoint == ep::flash_status) return flash_controller.status();
  if (design_ != FOVASIM_DESIGN_CAMERA) return 0;
  camera.sync(now);
  return camera.wire_out(endpoint, wire_ins_);
}

int Device::trigger(int endpoint, int bit, int64_t now) {
  if (endpoint != ep::trigger) return 0;  // trigger words the designs leave unused
  if (bit == ep::trig_flash) {
    // Strobes reach the flash under both designs; only the flash design lets them erase or
    // program.
    flash_controller.on_strobe(wire_ins_[ep::flash_command], wire_ins_[ep::flash_address_lo],
                               wire_ins_[ep::flash_address_hi], design_ == FOVASIM_DESIGN_FLASH);
  } else if (design_ == FOVASIM_DESIGN_CAMERA) {
    camera.on_trigger(bit, wire_ins_, now);
  }
  return 0;
}

bool Device::serves_pipe_in(int endpoint) const {
  if (endpoint == ep::pipe_flash_page) return true;
  return design_ == FOVASIM_DESIGN_CAMERA && endpoint == ep::pipe_background;
}

bool Device::serves_pipe_out(int endpoint) const {
  if (endpoint == ep::pipe_flash_read) return true;
  // The camera design answers every out pipe: those without a function of
  // their own deliver QRN data.
  return design_ == FOVASIM_DESIGN_CAMERA && endpoint >= ep::pipe_out_first &&
         endpoint <= ep::pipe_out_last;
}

// Whatever is not the flash page lands in the background buffer, so the caller asks serves_pipe_in
// first.
void Device::write_pipe(int endpoint, std::span<const uint8_t> data) {
  if (endpoint == ep::pipe_flash_page) {
    flash_controller.write_page_data(data);
  } else {
    camera.write_background(data);
  }
}

Readiness Device::pipe_out_ready(int endpoint, uint64_t length, int64_t now) {
  switch (endpoint) {
    case ep::pipe_live:
      return camera.live_ready(now);
    case ep::pipe_frames:
      return camera.frames_ready(length, now);
    case ep::pipe_flash_read:
      // Nothing more arrives without another read command.
      return flash_controller.read_ready() >= length ? Readiness{Readiness::ready} : Readiness{};
    default:
      return {Readiness::ready};
  }
}

void Device::read_pipe(int endpoint, std::span<uint8_t> out, int64_t now) {
  switch (endpoint) {
    case ep::pipe_live:
      camera.read_live(out, now);
      return;
    case ep::pipe_frames:
      camera.read_frames(out);
      return;
    case ep::pipe_flash_read:
      flash_controller.read(out);
      return;
    case ep::pipe_statistics:
      camera.read_statistics(out, wire_ins_, now);
      return;
    default: {
      size_t i = 0;
      for (; i + 8 <= out.size(); i += 8) {
        const uint64_t r = qrn_.next();
        for (size_t b = 0; b < 8; ++b) out[i + b] = static_cast<uint8_t>(r >> (8 * b));
      }
      // Each word goes out low byte first. The tail takes a word of its own: 20 bytes use two full
      // words and four bytes of a third. That word is drawn even when no tail is left, so 16 bytes
      // also advance the generator by three.
      const uint64_t r = qrn_.next();
      for (size_t b = 0; i < out.size(); ++i, ++b) out[i] = static_cast<uint8_t>(r >> (8 * b));
      return;
    }
  }
}

}  // namespace fovasim
