#include "link/acquisition_buffer.h"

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

}  // namespace

uint8_t *allocate_acquisition_buffer(size_t bytes) noexcept {
  if (bytes > SIZE_MAX - sizeof(Header)) return nullptr;
  void *block = std::calloc(1, sizeof(Header) + bytes);
  if (block == nullptr) return nullptr;
  auto *header = static_cast<Header *>(block);
  header->capacity = bytes;
  return reinterpret_cast<uint8_t *>(header + 1);
}

void release_acquisition_buffer(uint8_t *data) noexcept {
  if (data != nullptr) std::free(header_of(data));
}

size_t acquisition_buffer_capacity(const uint8_t *data) noexcept {
  return data == nullptr ? 0 : header_of(data)->capacity;
}

}  // namespace fova::link
