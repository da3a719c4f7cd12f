#include "lab.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace fovasim {
namespace {

constexpr int64_t real_time_slice_ns = 20'000'000;

}  // namespace

Lab::Lab() {
  devices_[0] = std::make_unique<Device>(0);
  apply_environment(*this);
}

void Lab::reset() {
  // Modules off the list hold no state: they are made afresh when added.
  for (auto &device : devices_) device.reset();
  devices_[0] = std::make_unique<Device>(0);
  count_ = 1;
  clock.set_manual(false);
  trace.enable(false);
  trace.clear();
  pipe_timeout_ms = 1000;
}

void Lab::set_device_count(int count) {
  for (int i = count_; i < count; ++i)
    devices_[static_cast<size_t>(i)] = std::make_unique<Device>(i);
  for (int i = count; i < count_; ++i) {
    forget_module(i);
    devices_[static_cast<size_t>(i)].reset();
  }
  count_ = count;
}

void Lab::unplug(int index) {
  if (device(index) == nullptr) return;
  forget_module(index);
  for (auto &entry : handles_) {
    if (entry.second->device > index) --entry.second->device;
  }
  const auto at = devices_.begin() + index;
  std::move(at + 1, devices_.begin() + count_, at);
  devices_[static_cast<size_t>(--count_)].reset();
}

void Lab::forget_module(int index) {
  // A module that comes back is a new one, to be opened again.
  for (auto &entry : handles_) {
    if (entry.second->device == index) entry.second->device = -1;
  }
}

Device *Lab::device(int index) {
  if (index < 0 || index >= count_) return nullptr;
  return devices_[static_cast<size_t>(index)].get();
}

void *Lab::add_handle() {
  auto handle = std::make_unique<Handle>();
  void *key = handle.get();
  handles_.emplace(key, std::move(handle));
  return key;
}

void Lab::remove_handle(void *h) { handles_.erase(h); }

Handle *Lab::handle(void *h) {
  // Only handles this module made are used: a stale or foreign pointer is
  // treated like NULL instead of being dereferenced.
  const auto it = handles_.find(h);
  return it == handles_.end() ? nullptr : it->second.get();
}

Device *Lab::device_of(const Handle *handle) {
  return handle == nullptr ? nullptr : device(handle->device);
}

void Lab::wait_until(std::unique_lock<std::mutex> &lock, int64_t t) {
  if (clock.manual()) {
    clock.advance_to(t);
    return;
  }
  const int64_t ns = std::clamp<int64_t>(t - clock.now(), 0, real_time_slice_ns);
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
  lock.lock();
}

Lab &lab() {
  static Lab instance;
  return instance;
}

}  // namespace fovasim
