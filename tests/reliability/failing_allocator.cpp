/*
 * Replaces malloc, calloc, realloc and free for the whole process and sorts allocations by their
 * caller. A return address inside the module that holds FOVA_Constr goes through refuse(), which
 * counts it and may fail it, and the resulting block is entered in a table of live blocks. Other
 * callers go straight to glibc. Tests call arm(), run the SDK, then read the counters. Builds
 * where a sanitizer owns the allocator get stubs that do nothing.
 */
#include "reliability/failing_allocator.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "FOVA_SDK.h"

#if !FOVA_TEST_SANITIZER_ALLOCATOR

extern "C" {
// glibc's own entry points; calling malloc from the replacement would recurse.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace fova_test::failing_allocator {
namespace {

bool armed = false;
int fail_at = 0;
int count = 0;
bool did_fail = false;
// The SDK's live blocks; a fixed table, since the allocator may not allocate.
std::array<void *, 4096> live{};

const void *sdk_base() {
  static const void *base = [] {
    Dl_info info{};
    return dladdr(reinterpret_cast<const void *>(&FOVA_Constr), &info) != 0 ? info.dli_fbase
                                                                            : nullptr;
  }();
  return base;
}

bool from_sdk(const void *caller) {
  Dl_info info{};
  return dladdr(caller, &info) != 0 && info.dli_fbase == sdk_base();
}

// Whether this SDK allocation is the one to fail.
bool refuse() {
  if (!armed) return false;
  ++count;
  // Equality fails one call only: after arm(3) the third is refused and the fourth succeeds. The
  // count is already at least 1 here, so 0 never matches.
  if (count != fail_at) return false;
  did_fail = true;
  return true;
}

void remember(void *p) {
  if (p == nullptr) return;
  for (void *&slot : live) {
    if (slot == nullptr) {
      slot = p;
      return;
    }
  }
}

void forget(void *p) {
  if (p == nullptr) return;
  for (void *&slot : live) {
    if (slot == p) {
      slot = nullptr;
      return;
    }
  }
}

}  // namespace

void arm(int k) {
  fail_at = k;
  count = 0;
  did_fail = false;
  armed = true;
}
void disarm() { armed = false; }
int counted() { return count; }
bool failed() { return did_fail; }
int outstanding() {
  int n = 0;
  for (void *slot : live) n += slot != nullptr;
  return n;
}

}  // namespace fova_test::failing_allocator

namespace fa = fova_test::failing_allocator;

extern "C" void *malloc(size_t size) {
  if (!fa::from_sdk(__builtin_return_address(0))) return __libc_malloc(size);
  if (fa::refuse()) return nullptr;
  void *p = __libc_malloc(size);
  fa::remember(p);
  return p;
}

extern "C" void *calloc(size_t n, size_t size) {
  if (!fa::from_sdk(__builtin_return_address(0))) return __libc_calloc(n, size);
  if (fa::refuse()) return nullptr;
  void *p = __libc_calloc(n, size);
  fa::remember(p);
  return p;
}

extern "C" void *realloc(void *old, size_t size) {
  if (!fa::from_sdk(__builtin_return_address(0))) return __libc_realloc(old, size);
  // Refused before forget(), since a failed realloc leaves the old block allocated.
  if (fa::refuse()) return nullptr;
  fa::forget(old);
  void *p = __libc_realloc(old, size);
  fa::remember(p);
  return p;
}

extern "C" void free(void *p) {
  // Done for every caller, as an SDK block may be released from elsewhere.
  fa::forget(p);
  __libc_free(p);
}

#else

namespace fova_test::failing_allocator {
void arm(int) {}
void disarm() {}
int counted() { return 0; }
bool failed() { return false; }
int outstanding() { return 0; }
}  // namespace fova_test::failing_allocator

#endif
