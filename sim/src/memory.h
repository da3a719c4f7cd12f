// The camera memory: a FIFO of recorded frames, read through the frames pipe.
// It keeps which frames it holds (runs of consecutive frame indices; frames
// lost to a full memory leave gaps), never their bytes: a frame is generated
// when a read reaches it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "recording.h"

namespace fovasim {

class FrameMemory {
 public:
  void clear();
  // Bytes recorded and not yet read.
  uint64_t bytes() const { return stored_ - head_read_; }
  void append(const std::shared_ptr<Recording> &recording, uint64_t first, uint64_t count);
  // Moves out.size() <= bytes() bytes, straight into `out`.
  void read(std::span<uint8_t> out);

 private:
  struct Run {
    std::shared_ptr<Recording> recording;
    uint64_t first;
    uint64_t count;
  };

  void pop_frame();

  std::deque<Run> runs_;
  uint64_t stored_ = 0;     // bytes of every frame in runs_
  uint32_t head_read_ = 0;  // bytes of the first frame already read
  // The first frame while it is partly read: a read may end inside a frame
  // and the next one must continue with the same bytes.
  std::vector<uint8_t> head_frame_;
};

}  // namespace fovasim
