// Continuous acquisition: the camera memory fills with time, overflows,
// and is drained through the frames pipe while the camera keeps recording.
#include <atomic>
#include <thread>

#include "module_session.h"

namespace simtest {
namespace {

// Runs acquisitions on the simulator's clock and checks what the camera memory holds: a test
// starts the camera through the fixture's session, advances the clock by frame periods, then
// compares the memory level and the stamps read back. The stamp scene numbers the frames from 0 at
// each start, so a lost, repeated or shifted frame shows as a wrong number in drain(). The last
// test leaves the manual clock for real time and a second thread.
class StreamTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 1e5, 0, 0);
    // Built here because a plain member would be constructed before SetUp() runs, ahead of the
    // scene.
    session_ = std::make_unique<Session>();
  }
  Session &s() { return *session_; }

  // Stamps of `count` frames read from the memory.
  std::vector<uint32_t> drain(uint32_t count) {
    // Reading takes the frames out of the memory, so the next call goes on where this one ended.
    const std::vector<uint8_t> data =
        s().read_all(ep::pipe_frames, 1024, static_cast<long>(count) * frame_);
    std::vector<uint32_t> stamps;
    for (uint32_t f = 0; f < count; ++f) stamps.push_back(stamp_at(data.data() + f * frame_));
    return stamps;
  }

  const Acquisition a_{.exposure = 1000, .frames = 10};  // 20 us frames of 1024 bytes
  const uint32_t frame_ = 1024;
  std::unique_ptr<Session> session_;
};

std::vector<uint32_t> range(uint32_t first, uint32_t count) {
  std::vector<uint32_t> v(count);
  for (uint32_t i = 0; i < count; ++i) v[i] = first + i;
  return v;
}

TEST_F(StreamTest, FillLevelGrowsWithTimeInWholeFrames) {
  s().start(a_, stream_word);
  EXPECT_EQ(s().memory_level(), 0U);
  // 20,000 ns x 21 / 2 = 210,000 ns. The half frame is not in the level yet but carries over: the
  // last step ends at 17.5 periods, and 17 frames less the 15 drained leave stamps 15 and 16.
  fovasim_clock_advance_ns(a_.period_ns() * 21 / 2);  // 10.5 frames
  EXPECT_EQ(s().memory_level(), 10 * frame_);
  fovasim_clock_advance_ns(a_.period_ns() * 5);
  EXPECT_EQ(s().memory_level(), 15 * frame_);
  EXPECT_EQ(drain(15), range(0, 15));
  fovasim_clock_advance_ns(a_.period_ns() * 2);
  EXPECT_EQ(s().memory_level(), 2 * frame_);
  EXPECT_EQ(drain(2), range(15, 2));
}

TEST_F(StreamTest, FullMemoryLosesFramesAndSaysSo) {
  fovasim_set_memory_size(0, 100 * frame_);
  s().start(a_, stream_word);
  // Frames 0 ... 99 fill the memory and 100 ... 149 are lost: a full memory drops the new frames
  // and keeps the old.
  fovasim_clock_advance_ns(150 * a_.period_ns());
  EXPECT_EQ(s().memory_level(), 100 * frame_);
  EXPECT_EQ(fovasim_frames_lost(0), 50U);
  EXPECT_NE(s().sample(ep::status) & st::memory_full, 0);

  EXPECT_EQ(drain(60), range(0, 60));
  fovasim_clock_advance_ns(100 * a_.period_ns());  // frames 150 ... 249 complete
  // 40 frames were left and 60 found room: 150 ... 209. The gap shows the loss.
  std::vector<uint32_t> expected = range(60, 40);
  const std::vector<uint32_t> after = range(150, 60);
  expected.insert(expected.end(), after.begin(), after.end());
  EXPECT_EQ(drain(100), expected);
  // The count runs on across the drain: 50 from before, plus frames 210 ... 249.
  EXPECT_EQ(fovasim_frames_lost(0), 90U);
  EXPECT_NE(s().sample(ep::status) & st::memory_full, 0) << "until a RAM reset";

  s().hold(stream_word);
  s().ram_reset();
  EXPECT_EQ(s().sample(ep::status) & st::memory_full, 0);
  EXPECT_EQ(s().memory_level(), 0U);
}

TEST_F(StreamTest, HoldStopsRecordingAndKeepsTheMemory) {
  s().start(a_, stream_word);
  fovasim_clock_advance_ns(30 * a_.period_ns());
  s().hold(stream_word);
  fovasim_clock_advance_ns(30 * a_.period_ns());
  EXPECT_EQ(s().memory_level(), 30 * frame_);

  // One frame more than is there. The read times out without using up the 30 frames, which the
  // drain below still gets.
  std::vector<uint8_t> data(31 * frame_, 0xEE);
  EXPECT_EQ(s().read(ep::pipe_frames, 1024, static_cast<long>(data.size()), data.data()),
            FOVASIM_ERR_TIMEOUT)
      << "a held camera records no more";
  EXPECT_EQ(data[0], 0xEE);
  EXPECT_EQ(drain(30), range(0, 30));
}

TEST_F(StreamTest, OnlyEdgesOfTheHoldBitStartAndStop) {
  s().start(a_, stream_word);
  fovasim_clock_advance_ns(10 * a_.period_ns());
  // A restart here would make the stamps begin again at 0 after frame 9.
  s().command(stream_word);  // bit 0 clear again: no edge
  fovasim_clock_advance_ns(10 * a_.period_ns());
  EXPECT_EQ(s().memory_level(), 20 * frame_) << "still the same acquisition";
  EXPECT_EQ(drain(20), range(0, 20));

  s().hold(stream_word);
  s().hold(stream_word);  // held twice: still one stop
  s().command(stream_word);
  fovasim_clock_advance_ns(5 * a_.period_ns());
  EXPECT_EQ(drain(5), range(0, 5)) << "a new acquisition counts from 0";
}

TEST_F(StreamTest, RamResetEmptiesTheMemory) {
  s().start(a_, stream_word);
  fovasim_clock_advance_ns(10 * a_.period_ns());
  s().hold(stream_word);
  // Makes sure there is something to empty, or the zeros below would prove nothing.
  ASSERT_EQ(s().memory_level(), 10 * frame_);
  s().ram_reset();
  EXPECT_EQ(s().memory_level(), 0U);
  EXPECT_EQ(fovasim_frames_recorded(0), 0U);
}

TEST_F(StreamTest, AReadThatEndsInsideAFrameContinuesWithTheSameBytes) {
  s().start(a_, stream_word);
  fovasim_clock_advance_ns(4 * a_.period_ns());
  std::vector<uint8_t> parts(4 * frame_);
  // The reads end at bytes 3, 1503, 1504, 3504 and 4096, so the first four stop inside frames 0,
  // 1, 1 and 3.
  const long cuts[] = {3, 1500, 1, 2000, 592};  // 4096 bytes in five reads
  long at = 0;
  for (long n : cuts) {
    ASSERT_EQ(s().read(ep::pipe_frames, 1024, n, parts.data() + at), n);
    at += n;
  }
  ASSERT_EQ(at, 4096);
  for (uint32_t f = 0; f < 4; ++f) EXPECT_EQ(stamp_at(parts.data() + f * frame_), f);
  EXPECT_EQ(s().memory_level(), 0U);
}

TEST_F(SimTest, ABlockingReadLetsOtherCallersIn) {
  fovasim_clock_set_manual(0);  // real time: the waiting read sleeps
  fovasim_set_pipe_timeout_ms(300);
  fovasim_set_device_count(2);
  Session reader;
  reader.start({.exposure = 1000, .frames = 10}, snap_word);
  reader.hold(snap_word);  // the data asked for below can never come
  std::atomic<bool> reading_done{false};
  std::atomic<int> calls_while_reading{0};
  std::thread t([&] {
    std::vector<uint8_t> data(1 << 20);
    EXPECT_EQ(reader.read(ep::pipe_frames, 1024, static_cast<long>(data.size()), data.data()),
              FOVASIM_ERR_TIMEOUT);
    reading_done = true;
  });
  Session other("FOVA0002");
  while (!reading_done) {
    okFrontPanel_UpdateWireOuts(other.handle());
    // Asked again after the call, so that one held up until the read ended is not counted. Were
    // callers kept out for the 300 ms, the count would stay near 0; with 5 ms pauses it can reach
    // some dozens.
    if (!reading_done) ++calls_while_reading;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  t.join();
  EXPECT_GT(calls_while_reading.load(), 5);
}

}  // namespace
}  // namespace simtest
