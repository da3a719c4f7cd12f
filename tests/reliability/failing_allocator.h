// A test-only allocator in place of the C library's: it counts the
// allocations the SDK library itself makes and can fail the k-th of them.
// Only the SDK's own calls are counted, so the harness, the C library and the
// simulated module allocate as usual. It cannot work under AddressSanitizer,
// which owns the allocator: there `available` is false.
#pragma once

#include <cstddef>

namespace fova_test {

namespace failing_allocator {

// Whether a sanitizer owns the allocator in this build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FOVA_TEST_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FOVA_TEST_SANITIZER_ALLOCATOR 1
#endif
#endif
#ifndef FOVA_TEST_SANITIZER_ALLOCATOR
#define FOVA_TEST_SANITIZER_ALLOCATOR 0
#endif

constexpr bool available = !FOVA_TEST_SANITIZER_ALLOCATOR;

// From now on, fail the k-th allocation of the SDK (1 = the next one);
// 0 fails none but still counts.
void arm(int k);
// Stops counting and failing.
void disarm();
// SDK allocations made since arm(), and whether the armed one was failed.
int counted();
bool failed();
// Blocks the SDK allocated (while armed or not) and has not released.
int outstanding();

}  // namespace failing_allocator

}  // namespace fova_test
