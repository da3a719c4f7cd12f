// The thread count of the analysis, the one setting the library keeps for
// the whole process: it belongs to the machine, not to a camera.
#include <sched.h>

#include <atomic>
#include <cstdint>

#include "FOVA_SDK.h"
#include "camera/report.h"
#include "threads/workers.h"

namespace fova::threads {
namespace {

std::atomic<uint32_t> chosen{0};

// The processors this process may run on; 1 when the system does not say.
uint32_t affinity_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<uint32_t>(count) : 1;
}

}  // namespace

uint32_t thread_count() {
  const uint32_t count = chosen.load(std::memory_order_relaxed);
  return count > 0 ? count : affinity_count();
}

void set_thread_count(uint32_t count) { chosen.store(count, std::memory_order_relaxed); }

}  // namespace fova::threads

int FOVA_Set_Threads(int32_t n) {
  if (n < 0) return fova::fail("FOVA_Set_Threads", RES_OUT_OF_RANGE);
  fova::threads::set_thread_count(static_cast<uint32_t>(n));
  return RES_OK;
}

int FOVA_Get_Threads(int32_t *n) {
  if (n == nullptr) return fova::fail("FOVA_Get_Threads", RES_NULL_POINTER);
  const uint32_t count = fova::threads::thread_count();
  *n = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
  return RES_OK;
}
