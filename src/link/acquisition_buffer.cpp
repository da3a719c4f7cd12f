#include "link/acquisition_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace fova::link {
namespace {

// Keeps the bytes after it 16-byte aligned, like the allocation itself.
struct alignas(16) Header {
  size_t capacity;
};

Header *header_of(const uint8_t *data) {
  return reinterpret_cast<Header *>(const_cast<uint8_t *>(data) - sizeof(Header));
}

// The analysis reads a tile of a few pixels from every frame of a snap, a
// kilobyte or more apart: with pages of 4 KiB nearly every row it reads
// is on a page of its own, whose address the processor must look up. Large
// pages (2 MiB where the system offers them) hold hundreds of frames each.
// Only the whole large pages within the buffer are asked for; the system
// may refuse, which costs nothing but the speed.
void ask_for_large_pages(void *start, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t large = uintptr_t{2} << 20;
  const auto from = (reinterpret_cast<uintptr_t>(start) + large - 1) / large * large;
  const auto to = (reinterpret_cast<uintptr_t>(start) + bytes) / large * large;
  if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace

uint8_t *allocate_acquisition_buffer(size_t bytes) noexcept {
  if (bytes > SIZE_MAX - sizeof(Header)) return nullptr;
  void *block = std::calloc(1, sizeof(Header) + bytes);
  if (block == nullptr) return nullptr;
  auto *header = static_cast<Header *>(block);
  header->capacity = bytes;
  ask_for_large_pages(header + 1, bytes);
  return reinterpret_cast<uint8_t *>(header + 1);
}

void release_acquisition_buffer(uint8_t *data) noexcept {
  if (data != nullptr) std::free(header_of(data));
}

size_t acquisition_buffer_capacity(const uint8_t *data) noexcept {
  return data == nullptr ? 0 : header_of(data)->capacity;
}

}  // namespace fova::link
