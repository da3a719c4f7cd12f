#include "threads/workers.h"

#include <memory>
#include <new>
#include <thread>

namespace fova::threads::detail {

void run(uint32_t threads, void (*body)(void *), void *context) noexcept {
  const uint32_t extra = threads > 1 ? threads - 1 : 0;
  // Without memory for the thread objects, or when the system refuses a
  // thread, fewer run the same jobs.
  std::unique_ptr<std::thread[]> started(extra > 0 ? new (std::nothrow) std::thread[extra]
                                                   : nullptr);
  uint32_t running = 0;
  if (started) {
    for (; running < extra; ++running) {
      try {
        started[running] = std::thread(body, context);
      } catch (...) {
        break;
      }
    }
  }
  body(context);
  for (uint32_t i = 0; i < running; ++i) started[i].join();
}

}  // namespace fova::threads::detail
