// The configuration flash and its controller, driven as the SDK's flash
// maintenance drives them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "module_session.h"

namespace simtest {
namespace {

uint16_t u16(const std::vector<uint8_t> &b, size_t i) { return value16(b, i); }
// Needed for the gate tables, which hold negative values: 0xFE0C has to read as -500, not 65036.
// The index counts 16-bit values, not bytes.
int16_t s16(const std::vector<uint8_t> &b, size_t i) { return static_cast<int16_t>(value16(b, i)); }

// A maintenance session: the flash-access design loaded, as the SDK's
// maintenance connection does.
class FlashTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    session_ = std::make_unique<Session>();
    ASSERT_EQ(okFrontPanel_ConfigureFPGA(session_->handle(), "accessflash.bit"), 0);
  }

  Session &s() { return *session_; }

  // The update must come before the trigger, since the strobe acts on the wires the device already
  // has. The same update also carries address wires set just before, so callers need no update of
  // their own for them.
  void command(uint16_t word) {
    s().set(ep::flash_command, word);
    s().update();
    s().trigger(ep::trig_flash);
  }
  // Polls like the SDK's busy wait; gives the number of polls that saw busy.
  int busy_wait() {
    // The status command is set once and each trigger repeats it. A chip that is ready at the
    // first poll gives 0; one that never gets ready gives -1 instead of hanging the test.
    s().set(ep::flash_command, flash_cmd::read_status);
    s().update();
    int busy = 0;
    for (;;) {
      s().trigger(ep::trig_flash);
      if ((s().sample(ep::flash_status) & flash_cmd::busy) == 0) return busy;
      ++busy;
      if (busy > 10000) return -1;
    }
  }
  // The write enable has to come first, because an erase without it is ignored. The sector number
  // goes out with the update inside the erase command.
  int erase(uint16_t sector) {
    command(flash_cmd::write_enable);
    s().set(ep::flash_address_hi, sector);
    command(flash_cmd::sector_erase);
    const int busy = busy_wait();
    s().set(ep::flash_command, flash_cmd::idle);
    s().update();
    return busy;
  }
  int program(uint32_t page, const std::vector<uint8_t> &data) {
    command(flash_cmd::write_enable);
    EXPECT_EQ(s().write(ep::pipe_flash_page, 256, data), 256);
    // The page number counts through the whole flash, 256 pages to a sector. Page 7 * 256 + 3 is
    // 0x703 and starts at byte 0x70300, so the low wire gets 0x0300 and the high wire 7, which is
    // also the sector.
    s().set(ep::flash_address_lo, (page << 8) & 0xFFFF);
    s().set(ep::flash_address_hi, page >> 8);
    command(flash_cmd::page_program);
    const int busy = busy_wait();
    s().set(ep::flash_command, flash_cmd::idle);
    s().update();
    return busy;
  }

  // Held by pointer so that the session opens after the base set-up has run, not while the fixture
  // is being built.
  std::unique_ptr<Session> session_;
};

TEST_F(SimTest, FactoryCalibrationReadsBackAsTheSdkReadsIt) {
  Session s;  // the camera design serves reads
  const std::vector<uint8_t> dead = s.read_sector(geom::holdoff_sector);
  const std::vector<uint8_t> gate = s.read_sector(geom::gate_sector);

  // Dead time: rising from about 100 to about 700 ns, flat at the start.
  EXPECT_NEAR(u16(dead, 0), 100, 5);
  EXPECT_NEAR(u16(dead, 63), 700, 30);
  for (size_t i = 1; i < 64; ++i) EXPECT_GE(u16(dead, i), u16(dead, i - 1)) << i;
  // Finds the last entry of the flat start, meaning those within 3 of the first. For 100, 101,
  // 103, 110 the loop stops at index 3 and the result is 2. The bound of 63 keeps it inside the
  // table.
  size_t i = 1;
  while (i <= 63 && u16(dead, i) <= u16(dead, 0) + 3) ++i;
  const size_t holdoff_first = i - 1;
  EXPECT_GE(holdoff_first, 1U);
  EXPECT_LE(holdoff_first, 4U);

  // Gate width: 0 to 1000 tenths of a percent, rising, not a straight line.
  EXPECT_EQ(s16(gate, 0), 0);
  EXPECT_EQ(s16(gate, 100), 1000);
  int largest_bend = 0;
  for (size_t k = 1; k <= 100; ++k) {
    EXPECT_GE(s16(gate, k), s16(gate, k - 1)) << k;
    largest_bend = std::max(largest_bend, std::abs(s16(gate, k) - 10 * static_cast<int>(k)));
  }
  EXPECT_GT(largest_bend, 50);

  // Gate shift: close to the nominal 10 i - 500, not equal to it everywhere.
  int deviations = 0;
  for (size_t k = 0; k <= 100; ++k) {
    const int nominal = 10 * static_cast<int>(k) - 500;
    // The shift table follows the 101 width values in the same sector, hence the offset. Together
    // they are 202 values or 404 bytes, where the erased part begins.
    EXPECT_NEAR(s16(gate, 101 + k), nominal, 10) << k;
    deviations += s16(gate, 101 + k) != nominal;
  }
  EXPECT_GT(deviations, 10);

  // The rest of both sectors and the rest of the flash are erased.
  EXPECT_TRUE(std::all_of(dead.begin() + 128, dead.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(gate.begin() + 404, gate.end(), [](uint8_t b) { return b == 0xFF; }));
  const std::vector<uint8_t> other = s.read_sector(0);
  EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](uint8_t b) { return b == 0xFF; }));

  std::vector<uint8_t> direct(geom::flash_sector);
  // Reads the same sector without going through the flash controller, so the two paths check each
  // other.
  fovasim_flash_read(0, geom::gate_sector * geom::flash_sector, geom::flash_sector, direct.data());
  EXPECT_EQ(direct, gate);
}

TEST_F(SimTest, FactoryTablesDoNotDependOnTheSeed) {
  fovasim_set_seed(0, 99);
  Session s;
  const std::vector<uint8_t> with_99 = s.read_sector(geom::holdoff_sector);
  // The reset drops the seed of 99, so the second read is made under the default one.
  fovasim_reset();
  Session again;
  EXPECT_EQ(again.read_sector(geom::holdoff_sector), with_99);
}

TEST_F(FlashTest, EraseProgramAndReadBack) {
  erase(7);
  std::vector<uint8_t> page(256);
  // Since 7 is odd, the 256 bytes are all different, and data that is shifted or out of order
  // cannot match.
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7 + 1);
  program(7 * 256 + 3, page);  // page 3 of sector 7

  const std::vector<uint8_t> sector = s().read_sector(7);
  EXPECT_TRUE(std::equal(page.begin(), page.end(), sector.begin() + 3 * 256));
  EXPECT_TRUE(
      std::all_of(sector.begin(), sector.begin() + 3 * 256, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(
      std::all_of(sector.begin() + 4 * 256, sector.end(), [](uint8_t b) { return b == 0xFF; }));

  erase(7);
  const std::vector<uint8_t> erased = s().read_sector(7);
  EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(FlashTest, ProgrammingOnlyClearsBits) {
  erase(9);
  program(9 * 256, std::vector<uint8_t>(256, 0x3C));
  program(9 * 256, std::vector<uint8_t>(256, 0xF0));  // no erase in between
  const std::vector<uint8_t> sector = s().read_sector(9);
  // Programming can turn ones into zeros but not back, so the result is the AND of both writes:
  // 0x3C & 0xF0 is 0x30. Byte 256 belongs to the next page and stays erased.
  EXPECT_EQ(sector[0], 0x30);
  EXPECT_EQ(sector[255], 0x30);
  EXPECT_EQ(sector[256], 0xFF);
}

TEST_F(FlashTest, BusyLastsACountOfStatusPolls) {
  EXPECT_EQ(erase(3), 20);
  EXPECT_EQ(program(3 * 256, std::vector<uint8_t>(256, 0)), 2);
  // The first count is for an erase, the second for a page program; 0 makes the program ready at
  // the first poll.
  fovasim_set_flash_busy_polls(0, 5, 0);
  EXPECT_EQ(erase(3), 5);
  EXPECT_EQ(program(3 * 256, std::vector<uint8_t>(256, 0)), 0);
}

TEST_F(FlashTest, EraseNeedsTheWriteEnableLatch) {
  // Zeros make a wrongly accepted erase visible as 0xFF. This call sets the latch itself, so the
  // refusal below also shows that the latch does not outlast a page program.
  program(4 * 256, std::vector<uint8_t>(256, 0x00));
  s().set(ep::flash_address_hi, 4);
  command(flash_cmd::sector_erase);  // no write enable
  EXPECT_EQ(busy_wait(), 0);
  EXPECT_EQ(s().read_sector(4)[0], 0x00) << "not erased";

  command(flash_cmd::write_enable);
  command(flash_cmd::read_status);
  EXPECT_EQ(s().sample(ep::flash_status), 0x0002) << "the latch shows in the status";
  // Only an update follows, with no trigger: the reset word takes effect as soon as it is on the
  // wires.
  s().set(ep::flash_command, flash_cmd::reset);  // a reset drops it
  s().update();
  command(flash_cmd::read_status);
  EXPECT_EQ(s().sample(ep::flash_status), 0);
  command(flash_cmd::sector_erase);
  EXPECT_EQ(s().read_sector(4)[0], 0x00) << "still not erased";
}

TEST_F(SimTest, TheCameraDesignNeverWritesTheFlash) {
  Session s;
  std::vector<uint8_t> before(geom::flash_sector);
  fovasim_flash_read(0, geom::holdoff_sector * geom::flash_sector, geom::flash_sector,
                     before.data());
  // The same steps as the fixture's command(), repeated here because that fixture loads the flash
  // design and this test needs the camera design.
  auto strobe = [&s](uint16_t word) {
    s.set(ep::flash_command, word);
    s.update();
    s.trigger(ep::trig_flash);
  };
  strobe(flash_cmd::write_enable);
  s.set(ep::flash_address_hi, geom::holdoff_sector);
  strobe(flash_cmd::sector_erase);
  strobe(flash_cmd::write_enable);
  s.write(ep::pipe_flash_page, 256, std::vector<uint8_t>(256, 0));
  s.set(ep::flash_address_lo, 0);
  strobe(flash_cmd::page_program);
  strobe(flash_cmd::read_status);
  EXPECT_EQ(s.sample(ep::flash_status) & flash_cmd::busy, 0);
  // An erase would leave 0xFF and the page program zeros, so either one would show against the
  // factory table.
  EXPECT_EQ(s.read_sector(geom::holdoff_sector), before);
}

TEST_F(FlashTest, ReadDataBeyondWhatACommandMadeReadyNeverComes) {
  s().set(ep::flash_address_hi, geom::holdoff_sector);
  s().set(ep::flash_address_lo, 0);
  command(flash_cmd::read);
  std::vector<uint8_t> data(8192, 0xEE);
  const int64_t before = fovasim_clock_now_ns();
  // One read command makes 4096 bytes ready, so a request for 8192 waits for data that never
  // comes. The time passes on the simulated clock, and nothing is delivered.
  EXPECT_EQ(s().read(ep::pipe_flash_read, 1024, 8192, data.data()), FOVASIM_ERR_TIMEOUT);
  EXPECT_EQ(fovasim_clock_now_ns() - before, 1'000'000'000) << "after the pipe timeout";
  EXPECT_EQ(data[0], 0xEE);
  // The failed read used up nothing: the 4096 bytes are still there for a request of the right
  // size.
  EXPECT_EQ(s().read(ep::pipe_flash_read, 1024, 4096, data.data()), 4096);
}

class FlashFileTest : public FlashTest {
 protected:
  void SetUp() override {
    // The process number in the name keeps test programs that run at the same time off each
    // other's file. A leftover from an earlier run is removed, so each test starts without one.
    path_ = (std::filesystem::temp_directory_path() /
             ("fovasim-flash-" + std::to_string(::getpid()) + ".bin"))
                .string();
    std::filesystem::remove(path_);
    FlashTest::SetUp();
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string path_;
};

TEST_F(FlashFileTest, ProgrammedCalibrationSurvivesToTheNextRun) {
  ASSERT_EQ(fovasim_set_flash_file(0, path_.c_str()), FOVASIM_OK);
  // Naming a file that does not exist creates it at once in full size, before anything is
  // programmed.
  EXPECT_EQ(std::filesystem::file_size(path_), geom::flash_size);
  erase(geom::holdoff_sector);
  program(geom::holdoff_sector * 256, std::vector<uint8_t>(256, 0x42));

  fovasim_reset();  // a new run: factory flash, no file
  std::vector<uint8_t> byte(1);
  fovasim_flash_read(0, geom::holdoff_sector * geom::flash_sector, 1, byte.data());
  // Shows that the reset really went back to the factory content, so the 0x42 found later can come
  // only from the file.
  EXPECT_NE(byte[0], 0x42);
  ASSERT_EQ(fovasim_set_flash_file(0, path_.c_str()), FOVASIM_OK);
  Session next;
  const std::vector<uint8_t> sector = next.read_sector(geom::holdoff_sector);
  EXPECT_EQ(sector[0], 0x42);
  // The second page was erased but not programmed, so the erase has reached the file too.
  EXPECT_EQ(sector[256], 0xFF);
}

TEST_F(FlashFileTest, AFileOfTheWrongSizeIsRefused) {
  { std::ofstream(path_, std::ios::binary) << "short"; }
  // The file holds 5 bytes instead of a whole flash image. It must be neither loaded nor extended.
  EXPECT_EQ(fovasim_set_flash_file(0, path_.c_str()), FOVASIM_E_FILE);
  EXPECT_EQ(std::filesystem::file_size(path_), 5U) << "left as it was";
  EXPECT_EQ(fovasim_set_flash_file(0, ""), FOVASIM_OK);
}

}  // namespace
}  // namespace simtest
