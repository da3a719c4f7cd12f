// The acquisition buffer of a link knows its own size: a small header in
// front of the bytes the link's `data` points to records the capacity, so
// every transfer can be checked against it before it moves a byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fova::link {

// A zero-filled buffer of `bytes` bytes (untouched zero pages for large
// sizes), or null.
uint8_t *allocate_acquisition_buffer(size_t bytes) noexcept;

// Releases a buffer from allocate_acquisition_buffer; null does nothing.
void release_acquisition_buffer(uint8_t *data) noexcept;

// The size the buffer was allocated with; 0 for null.
size_t acquisition_buffer_capacity(const uint8_t *data) noexcept;

}  // namespace fova::link
