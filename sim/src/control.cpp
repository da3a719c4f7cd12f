// The control interface of fovasim.h: what tests, tools and scripts use to
// set up the lab and to look inside the modules.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "detector.h"
#include "fovasim.h"
#include "lab.h"
#include "protocol/endpoints.h"

namespace {

using fovasim::Device;
using fovasim::Lab;

namespace ep = fova::ep;
namespace geom = fova::geom;

// Characters, without the terminating zero.
constexpr size_t max_serial = 10;

// Holds the lab's mutex for as long as the object lives. Members are initialised in the order of
// their declaration, so lab has to stay above lock, which takes its mutex from it.
struct Locked {
  Locked() : lab(fovasim::lab()), lock(lab.mutex) {}
  Lab &lab;
  std::lock_guard<std::mutex> lock;
};

// Runs `f` on module `device` under the lock: FOVASIM_E_ARGUMENT when the
// list has no such module, else what `f` gives.
template <typename F>
int with_device(int device, F f) {
  // The lock is held while f runs, and std::mutex is not recursive, so f must not call another
  // function of this interface that locks the lab.
  Locked l;
  Device *d = l.lab.device(device);
  return d == nullptr ? FOVASIM_E_ARGUMENT : f(*d, l.lab);
}

// The same for getters, which give `fallback` for a module not on the list.
template <typename T, typename F>
T read_device(int device, T fallback, F f) {
  // T is deduced from the fallback alone and the result of f is converted to it, which is why
  // callers write uint32_t{0} or uint64_t{0} rather than a plain 0.
  Locked l;
  Device *d = l.lab.device(device);
  return d == nullptr ? fallback : f(*d, l.lab);
}

}  // namespace

FOVASIM_API void fovasim_reset(void) {
  Locked l;
  l.lab.reset();
}

FOVASIM_API int fovasim_set_device_count(int count) {
  // Checked before the lock is taken, as arguments that need no module are throughout these
  // functions.
  if (count < 0 || count > FOVASIM_MAX_DEVICES) return FOVASIM_E_ARGUMENT;
  Locked l;
  l.lab.set_device_count(count);
  return FOVASIM_OK;
}

FOVASIM_API int fovasim_set_serial(int device, const char *serial) {
  // The null test has to come first, because the other two read the string. Ten characters are
  // accepted, eleven are not.
  if (serial == nullptr || *serial == '\0' || std::strlen(serial) > max_serial) {
    return FOVASIM_E_ARGUMENT;
  }
  return with_device(device, [serial](Device &d, Lab &) {
    d.config.serial = serial;
    return FOVASIM_OK;
  });
}

FOVASIM_API int fovasim_set_board_model(int device, int model) {
  return with_device(device, [model](Device &d, Lab &) {
    d.config.board_model = model;
    return FOVASIM_OK;
  });
}

FOVASIM_API int fovasim_set_firmware_word(int device, uint16_t word) {
  return with_device(device, [word](Device &d, Lab &) {
    d.config.firmware_word = word;
    return FOVASIM_OK;
  });
}

FOVASIM_API int fovasim_set_enabled(int device, int enabled) {
  return with_device(device, [enabled](Device &d, Lab &) {
    d.config.enabled = enabled != 0;
    return FOVASIM_OK;
  });
}

FOVASIM_API int fovasim_set_status_faults(int device, uint16_t bits) {
  return with_device(device, [bits](Device &d, Lab &) {
    // These bits are a base: the camera's status word adds its own computed bits with OR, so
    // clearing one here does not hide a condition that is really present.
    d.config.status_faults = bits;
    return FOVASIM_OK;
  });
}

FOVASIM_API int fovasim_set_trigger_input(int device, int level) {
  return with_device(device, [level](Device &d, Lab &) {
    d.config.trigger_input = level != 0;
    return FOVASIM_OK;
  });
}

FOVASIM_API int fovasim_set_memory_size(int device, uint32_t bytes) {
  return with_device(device, [bytes](Device &d, Lab &b) {
    d.camera.sync(b.clock.now());  // frames completed so far met the old size
    // A size below what is already stored discards nothing; the camera then finds no room, and
    // further frames count as lost until there is some.
    d.config.memory_size = bytes;
    return FOVASIM_OK;
  });
}

FOVASIM_API int fovasim_set_scene(int device, int kind, double rate, double rate_low,
                                  double tau_s) {
  const fovasim::Scene scene{kind, rate, rate_low, tau_s};
  // An invalid scene is refused whole and the module keeps the one it had.
  if (!fovasim::valid_scene(scene)) return FOVASIM_E_ARGUMENT;
  return with_device(device, [&scene](Device &d, Lab &) {
    d.config.scene = scene;
    return FOVASIM_OK;
  });
}

FOVASIM_API int fovasim_set_seed(int device, uint64_t seed) {
  return with_device(device, [seed](Device &d, Lab &) {
    d.set_seed(seed);
    return FOVASIM_OK;
  });
}

FOVASIM_API double fovasim_pixel_rate(int device, int row, int col) {
  const int last = static_cast<int>(geom::sensor_side) - 1;
  // The result -1.0 stands for a position off the sensor as well as for a module not on the list.
  if (row < 0 || row > last || col < 0 || col > last) return -1.0;
  return read_device(device, -1.0, [row, col](Device &d, Lab &) {
    return fovasim::pixel_rate(d.config.scene, row, col);
  });
}

FOVASIM_API double fovasim_true_dead_time_ns(int device, int holdoff_index) {
  // Without this check an index of 70 would quietly give the dead time of 63, since
  // true_dead_time_ns clamps. The device is used just to see that the module exists; the value is
  // the same for all modules.
  if (holdoff_index < 0 || holdoff_index > 63) return -1.0;
  return read_device(device, -1.0, [holdoff_index](Device &, Lab &) {
    return fovasim::true_dead_time_ns(holdoff_index);
  });
}

FOVASIM_API double fovasim_gate_fraction(int device, int width_code) {
  // The same reason as for the dead time: true_gate_fraction would clamp 1001 to 1000 instead of
  // reporting it.
  if (width_code < 0 || width_code > 1000) return -1.0;
  return read_device(device, -1.0, [width_code](Device &, Lab &) {
    return fovasim::true_gate_fraction(width_code);
  });
}

FOVASIM_API int fovasim_set_light_limit(int device, double rate) {
  // Written as a negation so that NaN is refused too, as it fails every comparison. Infinity
  // passes and keeps the light fault from being raised.
  if (!(rate >= 0.0)) return FOVASIM_E_ARGUMENT;
  return with_device(device, [rate](Device &d, Lab &) {
    d.config.light_limit = rate;
    return FOVASIM_OK;
  });
}

FOVASIM_API int fovasim_fail_pipe(int device, int ep, int first, int count) {
  // The parameter ep does not hide the namespace ep here: a name before :: is looked up among
  // namespaces and types, not variables.
  const bool pipe = ep >= ep::pipe_in_first && ep <= ep::pipe_out_last;
  // An endpoint of -1 is accepted besides the pipe range. First must be at least 1 only when count
  // is above 0, so a count of 0 goes with any first.
  if ((ep != -1 && !pipe) || count < 0 || (count > 0 && first < 1)) return FOVASIM_E_ARGUMENT;
  return with_device(device, [ep, first, count](Device &d, Lab &) {
    // Replaces the whole fault, so settings from an earlier call do not linger.
    d.fault = fovasim::PipeFault{ep, static_cast<uint64_t>(first), static_cast<uint64_t>(count), 0};
    return FOVASIM_OK;
  });
}

FOVASIM_API int fovasim_unplug(int device) {
  // Takes the lock itself instead of using with_device, since Lab::unplug wants the position in
  // the list and not the Device.
  Locked l;
  if (l.lab.device(device) == nullptr) return FOVASIM_E_ARGUMENT;
  l.lab.unplug(device);
  return FOVASIM_OK;
}

FOVASIM_API int fovasim_unplug_at(int device, int kind, int nth) {
  // The calls a module sees; waits are the host's.
  if (kind < FOVASIM_EV_GET_VERSION || kind >= FOVASIM_EV_WAIT || nth < 0) {
    return FOVASIM_E_ARGUMENT;
  }
  return with_device(device, [kind, nth](Device &d, Lab &) {
    d.unplug_fault = fovasim::UnplugFault{kind, static_cast<uint64_t>(nth), 0};
    return FOVASIM_OK;
  });
}

FOVASIM_API int fovasim_flash_read(int device, uint32_t address, uint32_t length, uint8_t *out) {
  // The sum is made in 64 bits: address 0xFFFFFFFF with length 2 would wrap to 1 in 32 bits and
  // pass. A null buffer is fine when length is 0.
  if (uint64_t{address} + length > geom::flash_size || (out == nullptr && length > 0)) {
    return FOVASIM_E_ARGUMENT;
  }
  return with_device(device, [=](Device &d, Lab &) {
    const auto bytes = d.flash.bytes().subspan(address, length);
    std::copy(bytes.begin(), bytes.end(), out);
    return FOVASIM_OK;
  });
}

FOVASIM_API int fovasim_flash_write(int device, uint32_t address, uint32_t length,
                                    const uint8_t *data) {
  if (uint64_t{address} + length > geom::flash_size || (data == nullptr && length > 0)) {
    return FOVASIM_E_ARGUMENT;
  }
  // The capture copies the pointer, not the bytes. That is enough because the lambda runs before
  // this function returns.
  return with_device(device, [=](Device &d, Lab &) {
    d.flash.write_raw(address, {data, length});
    return FOVASIM_OK;
  });
}

FOVASIM_API int fovasim_flash_factory(int device) {
  return with_device(device, [](Device &d, Lab &) {
    d.flash.factory();
    return FOVASIM_OK;
  });
}

FOVASIM_API int fovasim_set_flash_file(int device, const char *path) {
  return with_device(device, [path](Device &d, Lab &) {
    // Passes on what keep_in_file returns, so this setter can fail for reasons other than a
    // missing module. A null path is handed over as an empty one.
    return d.flash.keep_in_file(path != nullptr ? path : "");
  });
}

FOVASIM_API int fovasim_set_flash_busy_polls(int device, int erase_polls, int program_polls) {
  if (erase_polls < 0 || program_polls < 0) return FOVASIM_E_ARGUMENT;
  return with_device(device, [=](Device &d, Lab &) {
    d.flash_controller.set_busy_polls(erase_polls, program_polls);
    return FOVASIM_OK;
  });
}

FOVASIM_API void fovasim_clock_set_manual(int manual) {
  Locked l;
  l.lab.clock.set_manual(manual != 0);
}

FOVASIM_API int64_t fovasim_clock_now_ns(void) {
  Locked l;
  return l.lab.clock.now();
}

FOVASIM_API void fovasim_clock_advance_ns(int64_t ns) {
  Locked l;
  // Zero and negative steps have no effect, so lab time cannot be turned back from here.
  l.lab.clock.advance(ns);
}

FOVASIM_API void fovasim_clock_sleep_us(uint32_t us) {
  // A unique_lock and not Locked, because the real-time branch has to release the mutex before it
  // sleeps.
  std::unique_lock<std::mutex> lock(fovasim::lab().mutex);
  Lab &b = fovasim::lab();
  fovasim_event event{};
  event.kind = FOVASIM_EV_WAIT;
  // A wait belongs to no module, so no list position is given.
  event.device = -1;
  event.value = us;
  // Taken before the clock moves, so the event carries the start of the wait.
  event.time_ns = b.clock.now();
  b.trace.record(event);
  if (b.clock.manual()) {
    // Widened before multiplying: 5,000,000 us is 5,000,000,000 ns, which does not fit in 32 bits.
    // The call returns at once with the time already moved.
    b.clock.advance(int64_t{us} * 1000);
    return;
  }
  // A host wait in real time: nobody else is kept from the lab meanwhile.
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::microseconds(us));
}

FOVASIM_API void fovasim_set_pipe_timeout_ms(uint32_t ms) {
  Locked l;
  l.lab.pipe_timeout_ms = ms;
}

FOVASIM_API void fovasim_trace_enable(int enable) {
  Locked l;
  l.lab.trace.enable(enable != 0);
}

FOVASIM_API void fovasim_trace_clear(void) {
  Locked l;
  l.lab.trace.clear();
}

FOVASIM_API size_t fovasim_trace_size(void) {
  Locked l;
  return l.lab.trace.size();
}

FOVASIM_API size_t fovasim_trace_dropped(void) {
  Locked l;
  return l.lab.trace.dropped();
}

FOVASIM_API int fovasim_trace_get(size_t index, fovasim_event *event) {
  Locked l;
  return l.lab.trace.get(index, event) ? FOVASIM_OK : FOVASIM_E_ARGUMENT;
}

FOVASIM_API uint32_t fovasim_wire_in(int device, int ep) {
  // Zero is returned for an endpoint out of range and for a missing module, and a wire can hold
  // zero as well, so callers cannot tell these apart.
  if (ep < ep::wire_in_first || ep >= ep::wire_in_first + ep::wire_in_count) return 0;
  return read_device(device, uint32_t{0}, [ep](Device &d, Lab &) {
    return uint32_t{d.wire_ins()[static_cast<size_t>(ep - ep::wire_in_first)]};
  });
}

FOVASIM_API uint32_t fovasim_wire_out(int device, int ep) {
  if (ep < ep::wire_out_first || ep >= ep::wire_out_first + ep::wire_out_count) return 0;
  // Needs the lab time as well, unlike the wire-ins, which are plain stored values.
  return read_device(device, uint32_t{0},
                     [ep](Device &d, Lab &b) { return uint32_t{d.wire_out(ep, b.clock.now())}; });
}

FOVASIM_API int fovasim_design(int device) {
  // The design and the error code share one return value.
  return with_device(device, [](Device &d, Lab &) { return d.design(); });
}

FOVASIM_API int fovasim_holdoff_index(int device) {
  // The index last latched by the holdoff trigger, which can differ from what the wire-in holds
  // now. Zero is also the answer for a missing module.
  return read_device(device, 0, [](Device &d, Lab &) { return d.camera.controls().holdoff_index; });
}

FOVASIM_API int fovasim_gate_width_code(int device) {
  // A fallback of 0 is itself a valid width code, so it does not prove that the module is missing.
  return read_device(device, 0,
                     [](Device &d, Lab &) { return d.camera.controls().gate_width_code; });
}

FOVASIM_API int fovasim_gate_shift_code(int device) {
  return read_device(device, 0,
                     [](Device &d, Lab &) { return d.camera.controls().gate_shift_code; });
}

FOVASIM_API uint32_t fovasim_startup_pulses(int device) {
  return read_device(device, uint32_t{0},
                     [](Device &d, Lab &) { return d.camera.startup_pulses(); });
}

FOVASIM_API int fovasim_background(int device, uint16_t *out) {
  if (out == nullptr) return FOVASIM_E_ARGUMENT;
  return with_device(device, [out](Device &d, Lab &) {
    const auto &bg = d.camera.controls().background;
    // Copies the whole table without being told the size of out, so the caller must provide room
    // for every entry.
    std::copy(bg.begin(), bg.end(), out);
    return FOVASIM_OK;
  });
}

FOVASIM_API uint64_t fovasim_frames_recorded(int device) {
  return read_device(device, uint64_t{0}, [](Device &d, Lab &b) {
    // Frames are stored when someone asks, not when they complete, so without this the count would
    // be as old as the last access. It restarts at zero with each acquisition and memory reset.
    d.camera.sync(b.clock.now());
    return d.camera.frames_recorded();
  });
}

FOVASIM_API uint64_t fovasim_frames_lost(int device) {
  return read_device(device, uint64_t{0}, [](Device &d, Lab &b) {
    // The sync is what discovers lost frames, so it must precede the getter.
    d.camera.sync(b.clock.now());
    return d.camera.frames_lost();
  });
}

FOVASIM_API uint64_t fovasim_memory_bytes(int device) {
  return read_device(device, uint64_t{0}, [](Device &d, Lab &b) {
    // Unlike the frame counters, this total can include frames of earlier acquisitions, since a
    // start does not empty the memory.
    d.camera.sync(b.clock.now());
    return d.camera.memory_bytes();
  });
}
