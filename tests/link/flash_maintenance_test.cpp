// Maintenance access to the configuration flash: the connection that loads
// the flash-access design, erase and program with their busy poll, byte-range
// reads and writes with their range checks, and new calibration tables
// reaching the next camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "FOVA_SDK.h"
#include "support/bus_log.h"
#include "support/camera.h"
#include "support/capture.h"
#include "support/fixture.h"
#include "support/flash_tables.h"

namespace {

using fova_test::bus_log;
using fova_test::Captured;
using fova_test::lines_of;
using fova_test::sim;

// 64 KiB. The cases below treat the flash as sectors 0 to 63, so its last byte is at(63, 0xFFFF) =
// 0x3FFFFF.
constexpr uint32_t sector_bytes = 0x10000;
constexpr uint32_t page_bytes = 256;
// The sector lands in the upper 16 bits and the offset in the lower 16: at(50, 0x1234) is
// 0x321234. Nothing checks the offset, so 0x10000 or more runs on into the next sector.
constexpr uint32_t at(uint32_t sector, uint32_t offset = 0) {
  return sector * sector_bytes + offset;
}

// The bus events of one call.
std::vector<std::string> traced(const std::function<void()> &call) {
  // Cleared first, so that bus events left over from a test's preparation do not end up in the
  // expected log of this one call.
  sim().fovasim_trace_clear();
  sim().fovasim_trace_enable(1);
  call();
  sim().fovasim_trace_enable(0);
  return bus_log();
}

// Spells a wire-in event as the log does, with the full 16-bit mask: wire(0x0B, 0x4005) is "set
// 0x0B=0x4005/0xFFFF". WriteRange cuts the value out of this text by position, so a change of
// format must be carried over there.
std::string wire(int ep, uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "set 0x%02X=0x%04X/0xFFFF", ep, value);
  return text;
}

// Reads the simulator's flash directly, not through the SDK, so the result can judge both SDK
// reads and SDK writes. A failed read marks the test as failed but still returns a vector of the
// asked length.
std::vector<uint8_t> flash(uint32_t address, uint32_t length) {
  std::vector<uint8_t> bytes(length);
  EXPECT_EQ(sim().fovasim_flash_read(0, address, length, bytes.data()), FOVASIM_OK);
  return bytes;
}

// Neighbouring addresses hold different bytes, so a copy that starts one
// byte off or from the wrong sector shows.
uint8_t pattern(uint32_t address) {
  // Within a sector the value steps by 7 per byte, and the sector number adds 13 per sector:
  // at(50) gives 651, stored as 0x8B, and at(51) gives 664, stored as 0x98.
  return static_cast<uint8_t>(address * 7 + (address >> 16) * 13 + 1);
}

// Must stay void, because ASSERT_EQ returns from the function it stands in; the calling test goes
// on after such a failure. Callers keep the range within sectors 0 to 63.
void fill_with_pattern(uint32_t first_sector, uint32_t sectors) {
  std::vector<uint8_t> bytes(sectors * sector_bytes);
  for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern(at(first_sector) + i);
  ASSERT_EQ(sim().fovasim_flash_write(0, at(first_sector), static_cast<uint32_t>(bytes.size()),
                                      bytes.data()),
            FOVASIM_OK);
}

// A maintenance connection for the length of a scope, its messages captured.
class Connection {
 public:
  Connection() {
    printed_ = fova_test::capture([&] { result_ = ConnectToOk(); });
  }
  // Only a positive result is a handle. The refusal codes are negative and leave nothing to close
  // here.
  ~Connection() {
    if (result_ > 0) CloseOKConnection(device());
  }
  // A copy would close the same handle a second time.
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  intptr_t result() const { return result_; }
  // Meaningful only while result() is greater than 0; a refusal code cast this way is no handle.
  okFrontPanel_HANDLE device() const { return reinterpret_cast<okFrontPanel_HANDLE>(result_); }
  const Captured &printed() const { return printed_; }

 private:
  intptr_t result_ = 0;
  Captured printed_;
};

// ---------------------------------------------------------------- connection

class Connect : public fova_test::SimTest {};

TEST_F(Connect, OpensTheModuleAndLoadsTheFlashAccessDesign) {
  // Switched on by hand instead of through traced(), because the trace has to stay on until the
  // close at the end of the test.
  sim().fovasim_trace_enable(1);
  intptr_t result = 0;
  const Captured printed = fova_test::capture([&] { result = ConnectToOk(); });
  ASSERT_GT(result, 0) << printed.out;
  // The order matters. The board model is asked before "configure", so an unsupported board is
  // refused with its old design still running, and "enabled" comes last because it asks whether
  // the newly loaded design answers.
  EXPECT_EQ(bus_log(), (std::vector<std::string>{
                           "version", "construct", "pll", "open", "board_model", "pll", "major",
                           "minor", "serial_number", "device_id", "configure", "enabled"}));
  EXPECT_EQ(sim().fovasim_design(0), FOVASIM_DESIGN_FLASH);

  const std::vector<std::string> lines = lines_of(printed.out);
  ASSERT_EQ(lines.size(), 6u) << printed.out;
  // rfind with position 0 can match at the very start only, so this is a test for the prefix. The
  // text after "Built: " is left out of the comparison.
  EXPECT_EQ(lines[0].rfind("DLL loaded.  Built: ", 0), 0u) << lines[0];
  EXPECT_EQ(
      std::vector<std::string>(lines.begin() + 1, lines.end()),
      (std::vector<std::string>{"Computer interface connected.", "Device firmware version: 1.8",
                                "Device serial number: FOVA0001", "Device ID string: FOVA camera",
                                "Interface enabled!"}));
  EXPECT_EQ(printed.err, "");

  sim().fovasim_trace_clear();
  CloseOKConnection(reinterpret_cast<okFrontPanel_HANDLE>(result));
  EXPECT_EQ(bus_log(), std::vector<std::string>{"destruct"});
}

struct Refusal {
  const char *name;
  std::function<void()> set_up;
  intptr_t result;
  const char *message;        // the last line printed
  std::optional<int> design;  // what the module runs afterwards, if there is one
};

class ConnectRefusal : public fova_test::SimTest, public testing::WithParamInterface<Refusal> {};

TEST_P(ConnectRefusal, ReportsReleasesTheDeviceAndStops) {
  const Refusal &c = GetParam();
  // Has to run before the Connection is built, since its constructor already connects.
  c.set_up();
  sim().fovasim_trace_enable(1);
  // Stays in scope to the end of the test, and its destructor closes nothing after a negative
  // result. The "destruct" found below therefore comes from ConnectToOk itself.
  const Connection connection;
  EXPECT_EQ(connection.result(), c.result);
  const std::vector<std::string> lines = lines_of(connection.printed().out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), c.message) << connection.printed().out;
  if (c.design) {
    EXPECT_EQ(sim().fovasim_design(0), *c.design);
  }
  // The device object does not outlive a refused connection.
  EXPECT_EQ(bus_log().back(), "destruct");
}

// The expected design shows how far the connection got: a refused board still runs the camera
// design, while a design that does not answer was loaded first and stays loaded.
const Refusal refusals[] = {
    {"NoModule", [] { sim().fovasim_set_device_count(0); }, -2,
     "The device could not be opened.  Is one connected?", std::nullopt},
    // The camera link of the Linux flavour accepts board 21; the flash-access
    // design does not exist for it in either flavour.
    {"BoardModel21", [] { sim().fovasim_set_board_model(0, 21); }, -3, "Unsupported interface.",
     FOVASIM_DESIGN_CAMERA},
    {"BoardModel14", [] { sim().fovasim_set_board_model(0, 14); }, -3, "Unsupported interface.",
     FOVASIM_DESIGN_CAMERA},
    {"DesignNotAnswering", [] { sim().fovasim_set_enabled(0, 0); }, -5, "Interface not working.",
     FOVASIM_DESIGN_FLASH},
};
// GoogleTest accepts only letters, digits and underscores in these names and wants them unique
// within the suite, which binds the name field of each table in this file.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectRefusal, testing::ValuesIn(refusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ConnectInAFreshProcess, NeedsNoCameraOpenedBefore) {
  // A new process of this program, in which nothing has loaded the module
  // library yet: the connection must find it under the flavour's own name.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, where a failed expectation would not reach the parent's
  // results. The exit code carries the verdict instead: 0 only if a handle came back and the
  // flash-access design runs.
  EXPECT_EXIT(
      {
        const intptr_t device = ConnectToOk();
        const bool connected = device > 0 && sim().fovasim_design(0) == FOVASIM_DESIGN_FLASH;
        // The child ends here, before the program's own clean-up.
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::current_path(), ec);
        std::_Exit(connected ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// ------------------------------------------------------------ erase, program

class Maintenance : public fova_test::SimTest {
 protected:
  // The base set-up goes first because emplace() connects at once. If the assertion fails,
  // GoogleTest skips the test body, so tests can use device without checking it.
  void SetUp() override {
    SimTest::SetUp();
    connection_.emplace();
    ASSERT_GT(connection_->result(), 0) << connection_->printed().out;
    device = connection_->device();
  }
  // Runs Connection's destructor, which closes the device; the handle in device must not be used
  // after this.
  void TearDown() override { connection_.reset(); }

  okFrontPanel_HANDLE device = nullptr;

 private:
  // Optional because constructing a Connection already opens the module, which has to wait for
  // SimTest::SetUp. It can be neither copied nor moved, hence emplace().
  std::optional<Connection> connection_;
};

// The busy poll: read-status command, then strobe and sample until idle.
std::vector<std::string> busy_poll(int busy_answers) {
  // The loop runs once more than the number of busy answers, for the sample that finds the flash
  // idle. busy_poll(0) has one strobe group after the command, busy_poll(3) has four.
  std::vector<std::string> steps{wire(0x0B, 0x4005), "update"};
  for (int i = 0; i <= busy_answers; ++i)
    steps.insert(steps.end(), {"trigger 6", "sample", "get 0x25"});
  return steps;
}

// Lets an expected log be written in phases and still be compared as one flat list, so an extra,
// missing or swapped event anywhere fails the test.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class Erase : public Maintenance, public testing::WithParamInterface<int> {};

TEST_P(Erase, WipesOneSectorAndPollsUntilIdle) {
  const int busy = GetParam();
  sim().fovasim_set_flash_busy_polls(0, busy, 2);
  // Fills the target and both its neighbours, sectors 49 to 51, so that an erase of the wrong
  // sector or of too much shows.
  fill_with_pattern(49, 3);
  const auto before_49 = flash(at(49), sector_bytes);
  const auto before_51 = flash(at(51), sector_bytes);

  const auto log = traced([&] { Flash_EraseSector(device, 50); });
  // Wire-in values reach the device together at "update", so the sector number has to be set
  // before the update that carries the erase command. The command wire goes back to 0 only after
  // the poll has seen the flash idle.
  EXPECT_EQ(log, joined({{wire(0x0B, 0x4006), "update", "trigger 6", wire(0x0D, 50),
                          wire(0x0B, 0x40D8), "update", "trigger 6"},
                         busy_poll(busy),
                         {wire(0x0B, 0), "update"}}));

  const auto erased = flash(at(50), sector_bytes);
  EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(flash(at(49), sector_bytes), before_49);
  EXPECT_EQ(flash(at(51), sector_bytes), before_51);
}

// Already idle: the strobe still goes out once. Busy for 3 polls: 4 strobes.
INSTANTIATE_TEST_SUITE_P(BusyPolls, Erase, testing::Values(0, 3));

// The byte address is the page number times 256, split into two 16-bit halves. Page 51 * 256 + 1
// starts at 0x330100, which gives 0x0100 and 0x0033; the upper half is thus the sector number.
struct PageCase {
  uint32_t page;
  uint16_t address_lo;
  uint16_t address_hi;
};

class WritePage : public Maintenance, public testing::WithParamInterface<PageCase> {};

TEST_P(WritePage, ProgramsTheAddressedPageOnly) {
  const PageCase &c = GetParam();
  const uint32_t sector = c.page / 256;
  // Erased outside the trace, so the log holds the page write alone and the bytes around the page
  // are known to be 0xFF.
  Flash_EraseSector(device, static_cast<uint16_t>(sector));
  std::vector<uint8_t> data(page_bytes);
  // XOR with a constant gives each of the 256 byte values exactly once, so a shifted or swapped
  // byte cannot go unnoticed.
  for (uint32_t i = 0; i < page_bytes; ++i) data[i] = static_cast<uint8_t>(0xA5 ^ i);

  const auto log = traced([&] { Flash_WritePage(device, c.page, data.data()); });
  // The page data goes through the pipe before the address and the program command are set. The
  // closing poll expects two busy answers and so three strobes.
  EXPECT_EQ(log, joined({{wire(0x0B, 0x4006), "update", "trigger 6", "in 0x81 256 256",
                          wire(0x0C, c.address_lo), wire(0x0D, c.address_hi), wire(0x0B, 0x4002),
                          "update", "trigger 6"},
                         busy_poll(2),
                         {wire(0x0B, 0), "update"}}));

  const auto bytes = flash(at(sector), sector_bytes);
  const uint32_t start = (c.page % 256) * page_bytes;
  for (uint32_t i = 0; i < sector_bytes; ++i) {
    const bool inside = i >= start && i < start + page_bytes;
    // ASSERT stops at the first wrong byte instead of reporting up to 65536 of them.
    ASSERT_EQ(bytes[i], inside ? data[i - start] : 0xFF) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, WritePage,
                         testing::Values(PageCase{0, 0x0000, 0x0000},
                                         PageCase{51 * 256 + 1, 0x0100, 0x0033},
                                         PageCase{64 * 256 - 1, 0xFF00, 0x003F}));

// ---------------------------------------------------------------- byte reads

struct RangeCase {
  const char *name;
  uint32_t address;
  uint32_t length;
  int result;
};

class ReadRefused : public Maintenance, public testing::WithParamInterface<RangeCase> {};

TEST_P(ReadRefused, BeforeAnyTransfer) {
  const RangeCase &c = GetParam();
  // Much smaller than many of the lengths in the table, so only ranges that must be refused belong
  // there. The 0xAB filling shows whether a refused read touched the destination.
  std::vector<uint8_t> destination(64, 0xAB);
  int result = 0;
  const auto log =
      traced([&] { result = Flash_ReadNBytes(device, c.address, c.length, destination.data()); });
  EXPECT_EQ(result, c.result);
  // log.front() is evaluated only when the expectation fails, that is, when the log has an entry.
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_EQ(destination, std::vector<uint8_t>(64, 0xAB));
}

// Codes expected here: -1 for more than 64 sectors touched, -2 for a start beyond sector 64, -3
// for a range that reaches into sector 64, -4 for an empty one. OneBytePastTheEnd starts at offset
// 100 and covers 65437 bytes, so it ends one byte beyond sector 63.
const RangeCase read_refusals[] = {
    {"EmptyAtASectorBoundary", at(50), 0, -4},
    {"EmptyInsideASector", at(50, 100), 0, -4},
    {"EmptyInSector64", at(64), 0, -4},
    {"StartsInSector64", at(64), 1, -3},
    {"StartsInSector65", at(65), 1, -2},
    {"SixtyFiveWholeSectors", at(0), 65 * sector_bytes, -1},
    // The checks come in order: the count first, then the start, then the end.
    {"CountBeforeStart", at(65), 65 * sector_bytes, -1},
    {"StartBeforeEnd", at(200, 5), 1, -2},
    {"StartBeforeEmpty", at(65), 0, -2},
    // The sectors counted are those the range touches: a range from inside
    // sector 63 whose last byte lies in sector 64, or a range of 64 sectors'
    // length from inside sector 0, which touches 65.
    {"UnalignedTailPastTheEnd", at(63, 1), sector_bytes, -3},
    {"OneBytePastTheEnd", at(63, 100), sector_bytes - 99, -3},
    {"SixtyFourSectorsFromInsideSector0", at(0, 1), 64 * sector_bytes, -1},
    // Lengths near 4 GiB are refused, not wrapped to a small sector count.
    {"AlignedNear4GiB", at(0), 0xFFFFFFFF, -1},
    {"UnalignedNear4GiB", at(0, 1), 0xFFFFFFFF, -1},
};
INSTANTIATE_TEST_SUITE_P(Cases, ReadRefused, testing::ValuesIn(read_refusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Maintenance, ReadWithoutDestinationIsRefused) {
  // A missing destination shares the code -4 with an empty range.
  const auto log = traced([&] { EXPECT_EQ(Flash_ReadNBytes(device, at(50), 16, nullptr), -4); });
  EXPECT_TRUE(log.empty());
}

TEST_F(Maintenance, ReadDeliversTheDeadTimeTable) {
  // Both bytes of an entry vary with i, so swapped bytes show: entry 1 is 200 + 7 + 512 = 719, or
  // 0x02CF, stored as 0xCF, 0x02. The largest, entry 63, is 32897 and still fits 16 bits.
  const auto table = fova_test::make_table(64, [](int i) { return 200 + 7 * i + (i << 9); });
  fova_test::write_dead_time_table(table);
  // Twice the 128 bytes asked for; the second half must keep its 0xAB.
  std::vector<uint8_t> destination(256, 0xAB);

  int result = 0;
  const auto log =
      traced([&] { result = Flash_ReadNBytes(device, at(50), 128, destination.data()); });
  ASSERT_EQ(result, 0);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(destination[2 * i] | destination[2 * i + 1] << 8, table[i]) << "entry " << i;
  }
  EXPECT_EQ(std::vector<uint8_t>(destination.begin() + 128, destination.end()),
            std::vector<uint8_t>(128, 0xAB));
  // One whole sector read: 16 strobes of 4096 bytes.
  EXPECT_EQ(fova_test::only(log, {"out 0xA2"}), std::vector<std::string>(16, "out 0xA2 1024 4096"));
}

struct ReadCase {
  const char *name;
  uint32_t address;
  uint32_t length;
  size_t sectors_read;  // from the sector of the first byte to that of the last
};

class ReadRange : public Maintenance, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRange, CopiesExactlyTheAddressedBytes) {
  const ReadCase &c = GetParam();
  // Sectors 48 to 53 and 62 to 63 get the pattern. The longest case also reads sectors outside
  // these, which works because the expected bytes come from the simulator and not from pattern().
  fill_with_pattern(48, 6);
  fill_with_pattern(62, 2);
  constexpr uint32_t guard = 16;
  std::vector<uint8_t> destination(c.length + guard, 0xAB);
  // A value that no case expects, so a result that was never assigned cannot pass for success.
  int result = -9;
  const auto log =
      traced([&] { result = Flash_ReadNBytes(device, c.address, c.length, destination.data()); });
  ASSERT_EQ(result, 0);
  EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + c.length),
            flash(c.address, c.length));
  EXPECT_EQ(std::vector<uint8_t>(destination.begin() + c.length, destination.end()),
            std::vector<uint8_t>(guard, 0xAB));
  // Each sector is read whole, in 16 strobes of 4096 bytes.
  EXPECT_EQ(fova_test::only(log, {"out 0xA2"}).size(), 16 * c.sectors_read);
}

// The sector count follows from the first and last byte, not from the length alone: 0x20 bytes
// from offset 0xFFF0 put 16 bytes in sector 50 and 16 in sector 51, so two sectors are read in 32
// strobes. The last case touches 64 sectors, the most that is accepted.
const ReadCase read_ranges[] = {
    {"WholeSector", at(50), sector_bytes, 1},
    {"SectorsAndATail", at(49), 2 * sector_bytes + 300, 3},
    {"InsideASector", at(50, 0x1234), 100, 1},
    {"ToTheEndOfTheSector", at(50, 0x1234), sector_bytes - 0x1234, 1},
    {"AcrossASectorBoundary", at(50, 0xFFF0), 0x20, 2},
    {"AcrossAWholeSector", at(49, 1), sector_bytes + 5, 2},
    {"LastByteOfASector", at(50, 0xFFFF), 1, 1},
    {"InsideTheLastSector", at(63, 100), 16, 1},
    {"ToTheLastByteOfTheFlash", at(63, 100), sector_bytes - 100, 1},
    {"LastByteOfTheFlash", at(63, 0xFFFF), 1, 1},
    {"AllOfTheFlashButItsFirstBytes", at(0, 100), 64 * sector_bytes - 100, 64},
};
INSTANTIATE_TEST_SUITE_P(Cases, ReadRange, testing::ValuesIn(read_ranges),
                         [](const auto &info) { return std::string(info.param.name); });

// --------------------------------------------------------------- byte writes

struct WriteRefusal {
  const char *name;
  uint16_t sector;
  uint32_t length;
};

class WriteRefused : public Maintenance, public testing::WithParamInterface<WriteRefusal> {};

TEST_P(WriteRefused, ErasesNothing) {
  const WriteRefusal &c = GetParam();
  fill_with_pattern(62, 2);
  const auto before = flash(at(62), 2 * sector_bytes);
  // Shorter than some of the lengths in the table, so a row that is not refused would read beyond
  // it.
  const std::vector<uint8_t> source(2 * sector_bytes, 0x11);
  int result = 0;
  const auto log =
      traced([&] { result = Flash_WriteNBytes(device, c.sector, c.length, source.data()); });
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_EQ(flash(at(62), 2 * sector_bytes), before);
}

// StartsBeyondTheFlash shows that the start is checked even for length 0. Near4GiB guards the
// rounding up to sectors: 0xFFFFFFFF + 0xFFFF in 32 bits wraps to 0xFFFE, which would count as no
// sector at all.
const WriteRefusal write_refusals[] = {
    {"OneBytePastSector63", 63, sector_bytes + 1},
    {"StartsAtSector64", 64, 1},
    {"StartsBeyondTheFlash", 65, 0},
    {"SixtyFiveSectors", 0, 64 * sector_bytes + 1},
    {"Near4GiB", 0, 0xFFFFFFFF},
};
INSTANTIATE_TEST_SUITE_P(Cases, WriteRefused, testing::ValuesIn(write_refusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Maintenance, WriteOfLengthZeroDoesNothing) {
  fill_with_pattern(51, 1);
  const auto before = flash(at(51), sector_bytes);
  int result = -9;
  // With length 0 the source may be null, and the sector is not erased either.
  const auto log = traced([&] { result = Flash_WriteNBytes(device, 51, 0, nullptr); });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(flash(at(51), sector_bytes), before);
}

// Both expectations round the length up: 65536 + 300 bytes need 2 sectors and 256 + 2 = 258 pages.
struct WriteCase {
  const char *name;
  uint16_t sector;
  uint32_t length;
  std::vector<int> erased;  // sectors, in order
  size_t pages;
};

class WriteRange : public Maintenance, public testing::WithParamInterface<WriteCase> {};

TEST_P(WriteRange, ErasesItsSectorsAndProgramsZeroPaddedPages) {
  const WriteCase &c = GetParam();
  const uint32_t sectors = static_cast<uint32_t>(c.erased.size());
  const uint32_t next = c.sector + sectors;
  // One sector more than the write needs, to catch an erase that goes too far. The limit matters
  // for a write that ends in sector 63, which has no following sector to fill.
  fill_with_pattern(c.sector, std::min(sectors + 1, 64U - c.sector));
  const auto next_before = next < 64 ? flash(at(next), sector_bytes) : std::vector<uint8_t>{};
  std::vector<uint8_t> source(c.length);
  for (uint32_t i = 0; i < c.length; ++i)
    source[i] = static_cast<uint8_t>(0x80 | (i * 5 + i / 256));

  int result = -9;
  const auto log =
      traced([&] { result = Flash_WriteNBytes(device, c.sector, c.length, source.data()); });
  ASSERT_EQ(result, 0);

  // Each erase names its sector on wire-in 0x0D just before the command.
  std::vector<int> erased;
  // Starts at 1 because each match looks back one event. In "set 0x0D=0x0032/0xFFFF" the six
  // characters from position 9 are "0x0032", which base 16 turns into sector 50.
  for (size_t i = 1; i < log.size(); ++i) {
    if (log[i] == wire(0x0B, 0x40D8))
      erased.push_back(std::stoi(log[i - 1].substr(9, 6), nullptr, 16));
  }
  EXPECT_EQ(erased, c.erased);
  EXPECT_EQ(fova_test::only(log, {"in 0x81"}),
            std::vector<std::string>(c.pages, "in 0x81 256 256"));

  const auto bytes = flash(at(c.sector), sectors * sector_bytes);
  const uint32_t padded_end = static_cast<uint32_t>(c.pages) * page_bytes;
  for (uint32_t i = 0; i < bytes.size(); ++i) {
    // Three zones: the source, zeros up to the end of the last page, then erased flash. For the
    // 404 bytes of the gate tables, bytes 404 to 511 are 0x00 and the rest of the sector is 0xFF.
    // Source bytes have the top bit set, so none can be mistaken for padding.
    const uint8_t expected = i < c.length ? source[i] : i < padded_end ? 0x00 : 0xFF;
    ASSERT_EQ(bytes[i], expected) << "byte " << i;
  }
  if (next < 64) {
    EXPECT_EQ(flash(at(next), sector_bytes), next_before);
  }
}

const WriteCase write_ranges[] = {
    // The gate tables: two pages, the second padded with 108 zeros.
    {"GateTables", 51, 404, {51}, 2},
    {"DeadTimeTable", 50, 128, {50}, 1},
    {"OneByte", 30, 1, {30}, 1},
    {"ExactlyOnePage", 20, 256, {20}, 1},
    {"WholeLastSector", 63, sector_bytes, {63}, 256},
    {"IntoASecondSector", 10, sector_bytes + 300, {10, 11}, 258},
};
INSTANTIATE_TEST_SUITE_P(Cases, WriteRange, testing::ValuesIn(write_ranges),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- end to end

// The bytes of "Out.dat" and "gatecalib.dat": little-endian 16-bit values.
std::vector<uint8_t> little_endian(const std::vector<int> &values) {
  // Low byte first: 300, or 0x012C, becomes 0x2C, 0x01. Negative values come out in two's
  // complement, so -500 becomes 0x0C, 0xFE.
  std::vector<uint8_t> bytes;
  for (int v : values) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return bytes;
}

struct Answers {
  uint16_t dead_time = 0;
  double gate_width = 0;
  bool operator==(const Answers &) const = default;
};

// Opens a new camera for each call and releases it on return, so the module is free for the
// maintenance connection that follows. ASSERT cannot be used in a function that returns a value,
// hence the explicit return when no camera opened.
Answers ask_camera() {
  Captured printed;
  const fova_test::Camera camera = fova_test::open_camera(0, &printed);
  EXPECT_NE(camera, nullptr) << printed.out;
  Answers answers;
  if (camera == nullptr) return answers;
  EXPECT_EQ(FOVA_Get_DeadTime(camera.get(), 452, &answers.dead_time), RES_OK);
  EXPECT_EQ(FOVA_Get_GateWidth(camera.get(), 50, &answers.gate_width), RES_OK);
  return answers;
}

class CalibrationRoundTrip : public fova_test::SimTest {};

TEST_F(CalibrationRoundTrip, NewTablesAnswerTheNextCamerasLookups) {
  // Dead times 300, 310, ... ns: 452 ns answers 450. Widths 0, 0.8, 1.6, ...
  // percent: 50 % lies halfway between 49.6 and 50.4 and answers the lower.
  const auto dead_times =
      little_endian(fova_test::make_table(64, [](int i) { return 300 + 10 * i; }));
  // Widths are stored in tenths of a percent: entries 62 and 63 hold 496 and 504, and the 500
  // asked for lies between them. The 101 shifts follow directly after the 101 widths, 404 bytes in
  // all.
  auto gate = little_endian(fova_test::make_table(101, [](int i) { return 8 * i; }));
  const auto shifts = little_endian(fova_test::make_table(101, [](int i) { return 10 * i - 500; }));
  gate.insert(gate.end(), shifts.begin(), shifts.end());
  // The writes below pass 128 and 404 as literal lengths, so a shorter table has to stop the test
  // here, before the SDK reads beyond its end.
  ASSERT_EQ(dead_times.size(), 128u);
  ASSERT_EQ(gate.size(), 404u);
  // Divided in float and then widened, because the comparison is exact and 49.6 rounded to float
  // is not the same number as the double 49.6.
  const Answers expected{450, static_cast<double>(496.0F / 10.0F)};

  // The factory calibration answers otherwise, so the new answers can only
  // come from the new tables.
  ASSERT_NE(ask_camera(), expected);

  {
    // The enclosing block closes this connection before the next camera is opened.
    const Connection connection;
    ASSERT_GT(connection.result(), 0) << connection.printed().out;
    ASSERT_EQ(Flash_WriteNBytes(connection.device(), 50, 128, dead_times.data()), 0);
    // A write erases its sectors whole, so the two tables can be written one after the other only
    // because they lie in different sectors.
    ASSERT_EQ(Flash_WriteNBytes(connection.device(), 51, 404, gate.data()), 0);
    std::vector<uint8_t> back(404);
    ASSERT_EQ(Flash_ReadNBytes(connection.device(), at(51), 404, back.data()), 0);
    EXPECT_EQ(back, gate);
  }

  const Answers answers = ask_camera();
  // Compared field by field, so a failure tells which of the two tables did not arrive.
  EXPECT_EQ(answers.dead_time, expected.dead_time);
  EXPECT_EQ(answers.gate_width, expected.gate_width);
}

}  // namespace
