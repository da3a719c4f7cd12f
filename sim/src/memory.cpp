/*
 * Queues recorded frames as runs of frame numbers and renders their pixels only when they are
 * read. A partly read frame waits in head_frame_, with head_read_ bytes already delivered, and
 * counts in stored_ until its last byte is out. The caller must not read more than is queued,
 * because read takes the front run without checking for an empty queue.
 */
#include "memory.h"

#include <algorithm>

namespace fovasim {

void FrameMemory::clear() {
  runs_.clear();
  stored_ = 0;
  head_read_ = 0;
  head_frame_.clear();
}

void FrameMemory::append(const std::shared_ptr<Recording> &recording, uint64_t first,
                         uint64_t count) {
  if (count == 0) return;
  stored_ += count * recording->frame_bytes();
  if (!runs_.empty()) {
    Run &last = runs_.back();
    // A run of 5 frames from 10 grows when frame 15 of the same recording follows; a gap starts a
    // new run.
    if (last.recording == recording && last.first + last.count == first) {
      last.count += count;
      return;
    }
  }
  runs_.push_back(Run{recording, first, count});
}

void FrameMemory::pop_frame() {
  Run &run = runs_.front();
  stored_ -= run.recording->frame_bytes();
  ++run.first;
  if (--run.count == 0) runs_.pop_front();
}

void FrameMemory::read(std::span<uint8_t> out) {
  size_t pos = 0;
  while (pos < out.size()) {
    Run &run = runs_.front();
    const uint32_t frame = run.recording->frame_bytes();
    FrameSource &source = run.recording->memory_source();
    if (head_read_ > 0) {
      const size_t n = std::min<size_t>(frame - head_read_, out.size() - pos);
      std::copy_n(head_frame_.begin() + head_read_, n,
                  out.begin() + static_cast<std::ptrdiff_t>(pos));
      pos += n;
      head_read_ += static_cast<uint32_t>(n);
      if (head_read_ == frame) {
        head_read_ = 0;
        pop_frame();
      }
      continue;
    }
    // With 1024-byte frames, a 2500-byte read renders two frames straight into out, then takes 452
    // bytes of a third; the next read begins with its other 572.
    const uint64_t whole = std::min<uint64_t>(run.count, (out.size() - pos) / frame);
    if (whole == 0) {
      head_frame_.resize(frame);
      source.render(run.first, head_frame_);
      const size_t n = out.size() - pos;
      std::copy_n(head_frame_.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(pos));
      head_read_ = static_cast<uint32_t>(n);
      return;
    }
    for (uint64_t i = 0; i < whole; ++i) {
      source.render(run.first + i, out.subspan(pos, frame));
      pos += frame;
    }
    stored_ -= whole * frame;
    run.first += whole;
    run.count -= whole;
    if (run.count == 0) runs_.pop_front();
  }
}

}  // namespace fovasim
