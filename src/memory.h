// Heap memory of the C records. The records of the C interface own their
// buffers through plain pointers and are released with free(); inside the
// SDK every allocation is held by a unique_ptr until it is handed to its
// record, so no failure path can leak.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace fova {

struct FreeDeleter {
  void operator()(void *p) const noexcept { std::free(p); }
};

template <typename T>
using CBuffer = std::unique_ptr<T, FreeDeleter>;

// `count` zero-filled elements of T, or null. Large blocks come straight from
// the system as untouched zero pages, so an idle buffer costs no memory.
template <typename T>
CBuffer<T> zeroed(size_t count) {
  using Element = std::remove_extent_t<T>;
  return CBuffer<T>(static_cast<Element *>(std::calloc(count, sizeof(Element))));
}

// Sole ownership of one heap object, as unique_ptr gives it, in a class of
// standard layout with every standard library: the handle's record, which
// holds these, must stay standard layout to be reached from the handle.
template <typename T>
class Owned {
 public:
  Owned() noexcept = default;
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  ~Owned() { delete object_; }

  Owned &operator=(std::unique_ptr<T> &&taken) noexcept {
    reset(taken.release());
    return *this;
  }
  void reset(T *object = nullptr) noexcept {
    T *old = object_;
    object_ = object;
    delete old;
  }

  T *get() const noexcept { return object_; }
  T *operator->() const noexcept { return object_; }
  T &operator*() const noexcept { return *object_; }
  bool operator==(std::nullptr_t) const noexcept { return object_ == nullptr; }

 private:
  T *object_ = nullptr;
};

}  // namespace fova
