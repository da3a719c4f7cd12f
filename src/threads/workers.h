// Worker threads for the analysis. A call that splits its work starts its
// workers, takes part itself and joins them all before it returns, so no
// worker outlives the data it reads and nothing is left running when the
// library is unloaded. Each call has its own workers: two cameras analysed
// from two threads share nothing.
//
// The work is cut into jobs whose results do not depend on which thread
// runs them or in what order (tiles of pixels, or exact integer sums of
// chunks of frames), so every thread count gives the same result.
#pragma once

#include <atomic>
#include <cstdint>

namespace fova::threads {

// Threads the analysis may use now: the count set, or with 0 set (the
// default) the processors this process may run on; at least 1.
uint32_t thread_count();

// Sets the count (0 for the processors this process may run on).
void set_thread_count(uint32_t count);

// hands out jobs 0 ... count - 1, each once, to whichever thread asks.
class Jobs {
 public:
  explicit Jobs(uint32_t count) : count_(count) {}
  // False when every job has been taken.
  bool take(uint32_t &job) {
    job = next_.fetch_add(1, std::memory_order_relaxed);
    return job < count_;
  }

 private:
  std::atomic<uint32_t> next_{0};
  uint32_t count_;
};

namespace detail {
void run(uint32_t threads, void (*body)(void *), void *context) noexcept;
}

// Runs body() on up to `threads` threads at once, the calling thread one of
// them, and returns when every one has returned. Threads that cannot be
// started are simply not there: body() must get all the work done however
// many threads run it, the caller alone included (Jobs does that). body()
// must not throw.
template <typename Body>
void run(uint32_t threads, Body &&body) noexcept {
  detail::run(
      threads, [](void *context) { (*static_cast<Body *>(context))(); },
      static_cast<void *>(&body));
}

// Threads worth starting for `jobs` jobs: no more than there are jobs.
inline uint32_t threads_for(uint32_t jobs) {
  const uint32_t all = thread_count();
  return jobs < all ? (jobs == 0 ? 1 : jobs) : all;
}

}  // namespace fova::threads
