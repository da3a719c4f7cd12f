// The simulated camera module as the tests reach it: loaded from the working
// directory under the very name the SDK flavour under test loads, so that the
// test and the SDK talk to one and the same module instance.
#pragma once

#include "fovasim.h"

namespace fova_test {

#define FOVA_TEST_SIM_FUNCTIONS(X) \
  X(fovasim_reset)                 \
  X(fovasim_set_device_count)      \
  X(fovasim_set_serial)            \
  X(fovasim_set_board_model)       \
  X(fovasim_set_firmware_word)     \
  X(fovasim_set_enabled)           \
  X(fovasim_set_status_faults)     \
  X(fovasim_set_trigger_input)     \
  X(fovasim_set_memory_size)       \
  X(fovasim_set_scene)             \
  X(fovasim_set_seed)              \
  X(fovasim_pixel_rate)            \
  X(fovasim_true_dead_time_ns)     \
  X(fovasim_gate_fraction)         \
  X(fovasim_set_light_limit)       \
  X(fovasim_fail_pipe)             \
  X(fovasim_unplug)                \
  X(fovasim_unplug_at)             \
  X(fovasim_flash_read)            \
  X(fovasim_flash_write)           \
  X(fovasim_flash_factory)         \
  X(fovasim_set_flash_file)        \
  X(fovasim_set_flash_busy_polls)  \
  X(fovasim_clock_set_manual)      \
  X(fovasim_clock_now_ns)          \
  X(fovasim_clock_advance_ns)      \
  X(fovasim_clock_sleep_us)        \
  X(fovasim_set_pipe_timeout_ms)   \
  X(fovasim_trace_enable)          \
  X(fovasim_trace_clear)           \
  X(fovasim_trace_size)            \
  X(fovasim_trace_get)             \
  X(fovasim_wire_in)               \
  X(fovasim_wire_out)              \
  X(fovasim_design)                \
  X(fovasim_holdoff_index)         \
  X(fovasim_gate_width_code)       \
  X(fovasim_gate_shift_code)       \
  X(fovasim_background)            \
  X(fovasim_frames_recorded)       \
  X(fovasim_frames_lost)           \
  X(fovasim_memory_bytes)

struct SimApi {
#define FOVA_TEST_SIM_SLOT(name) decltype(&::name) name = nullptr;
  FOVA_TEST_SIM_FUNCTIONS(FOVA_TEST_SIM_SLOT)
#undef FOVA_TEST_SIM_SLOT
};

// The module's control functions; aborts the test program when the module
// cannot be loaded (nothing of the suite could run without it).
const SimApi &sim();

}  // namespace fova_test
