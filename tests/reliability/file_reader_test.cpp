// The frame reader on what is no stream or raw file: a depth no camera
// writes, a frame size beyond the sensor, a frame cut short, and things at
// the path that are no file at all. Each is refused at once, with the one
// message, and no pixel is written; the files a camera writes still read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/capture.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t untouched = 0xBEEF;
constexpr const char *refusal = "(ERROR) FOVA_ReadFOVAFileFormatImage: Unable to read a file.\n";

volatile std::sig_atomic_t deadline_passed = 0;

// A read that blocks is cut short after a few seconds and the test fails,
// instead of hanging the run; a read that returns at once never sees it.
class Deadline {
 public:
  Deadline() {
    deadline_passed = 0;
    struct sigaction on_alarm {};
    on_alarm.sa_handler = [](int) { deadline_passed = 1; };
    sigemptyset(&on_alarm.sa_mask);
    on_alarm.sa_flags = 0;  // no restart: a blocked open returns EINTR
    sigaction(SIGALRM, &on_alarm, &saved_);
    alarm(5);
  }
  Deadline(const Deadline &) = delete;
  Deadline &operator=(const Deadline &) = delete;
  ~Deadline() {
    alarm(0);
    sigaction(SIGALRM, &saved_, nullptr);
  }

 private:
  struct sigaction saved_ {};
};

std::vector<uint8_t> file_of(uint8_t rows, uint8_t cols, uint8_t depth, size_t value_bytes) {
  std::vector<uint8_t> bytes{rows, cols, depth};
  for (size_t i = 0; i < value_bytes; ++i) bytes.push_back(static_cast<uint8_t>(i + 1));
  return bytes;
}

std::function<void(const std::string &)> holding(std::vector<uint8_t> bytes) {
  return [bytes](const std::string &path) { fova_test::write_file(path, bytes); };
}

struct Case {
  const char *name;
  std::function<void(const std::string &)> make;  // puts it at the path
  int32_t frame;
  int code;
  uint16_t rows, cols;             // reported, 0 when the header was never read
  std::vector<uint16_t> expected;  // the frame's first values on success
};

TEST(FileReader, RefusesWhatNoCameraWroteAtOnce) {
  const std::vector<Case> cases{
      {"8-bit, frame 2", holding(file_of(2, 3, 8, 12)), 2, RES_OK, 2, 3, {7, 8, 9, 10, 11, 12}},
      {"16-bit, frame 1", holding(file_of(1, 2, 16, 4)), 1, RES_OK, 1, 2, {0x0201, 0x0403}},
      {"a symlink to a file",
       [](const std::string &path) {
         fova_test::write_file("target.fova", file_of(1, 1, 8, 1));
         fs::create_symlink("target.fova", path);
       },
       1,
       RES_OK,
       1,
       1,
       {1}},
      // 12 bytes are one 16-bit frame of 2 x 3: once read as one.
      {"depth 12", holding(file_of(2, 3, 12, 12)), 1, RES_FILE_READ_FAILED, 2, 3, {}},
      {"depth 0", holding(file_of(2, 3, 0, 12)), 1, RES_FILE_READ_FAILED, 2, 3, {}},
      {"depth 255", holding(file_of(2, 3, 255, 12)), 1, RES_FILE_READ_FAILED, 2, 3, {}},
      {"no rows", holding(file_of(0, 3, 8, 6)), 1, RES_FILE_READ_FAILED, 0, 3, {}},
      {"33 columns", holding(file_of(1, 33, 8, 33)), 1, RES_FILE_READ_FAILED, 1, 33, {}},
      {"the frame cut short", holding(file_of(2, 2, 8, 7)), 2, RES_FILE_READ_FAILED, 2, 2, {}},
      {"a FIFO without a writer",
       [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       1,
       RES_FILE_READ_FAILED,
       0,
       0,
       {}},
      {"a folder",
       [](const std::string &path) { fs::create_directory(path); },
       1,
       RES_FILE_READ_FAILED,
       0,
       0,
       {}},
  };
  int number = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "case" + std::to_string(++number) + ".fova";
    c.make(path);
    std::vector<uint16_t> pixels(1024, untouched);
    uint16_t dims[2] = {0, 0};
    int result = 0;
    fova_test::Captured printed;
    {
      const Deadline deadline;
      printed = fova_test::capture([&] {
        result = FOVA_ReadFOVAFileFormatImage(path.c_str(), c.frame, pixels.data(), dims);
      });
      EXPECT_EQ(deadline_passed, 0) << "the read waited";
    }
    EXPECT_EQ(result, c.code);
    EXPECT_EQ(dims[0], c.rows);
    EXPECT_EQ(dims[1], c.cols);
    if (c.code == RES_OK) {
      EXPECT_EQ(printed.out, "");
      const size_t count = size_t{c.rows} * c.cols;
      EXPECT_EQ(std::vector<uint16_t>(pixels.begin(), pixels.begin() + count), c.expected);
      EXPECT_EQ(pixels[count], untouched) << "one frame, no more";
    } else {
      EXPECT_EQ(printed.out, refusal);
      EXPECT_EQ(pixels[0], untouched) << "nothing written";
    }
  }
}

}  // namespace
