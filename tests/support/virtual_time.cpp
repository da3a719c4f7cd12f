#include "support/virtual_time.h"

#include <unistd.h>

#include <numeric>

#include "support/sim.h"

namespace fova_test {
namespace {

std::vector<uint32_t> recorded;

}  // namespace

void use_real_time(bool real) { sim().fovasim_clock_set_manual(real ? 0 : 1); }

const std::vector<uint32_t> &waits() { return recorded; }
void clear_waits() { recorded.clear(); }
uint64_t total_wait_us() { return std::accumulate(recorded.begin(), recorded.end(), uint64_t{0}); }

}  // namespace fova_test

// Takes the place of the C library's usleep for everything in the test
// program, the SDK under test included.
extern "C" int usleep(useconds_t us) {
  fova_test::recorded.push_back(static_cast<uint32_t>(us));
  // Sleeps for real on the real-time clock, moves the manual clock otherwise,
  // and records the wait among the bus events of the module's trace.
  fova_test::sim().fovasim_clock_sleep_us(static_cast<uint32_t>(us));
  return 0;
}
