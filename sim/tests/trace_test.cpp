// The bus trace: every module-library call, in order, with its content.
#include <algorithm>

#include "module_session.h"

namespace simtest {
namespace {

// Checks the log the simulator keeps of module-library calls: a test enables the trace, makes
// calls directly or through a Session, and looks at the events or their number. The first test
// follows one handle from construction to destruction and compares kinds, arguments, results and
// times; the others cover switching, clearing and a full log. Calls made before the trace is
// enabled leave no event.
class TraceTest : public SimTest {
 protected:
  static std::vector<fovasim_event> events() {
    std::vector<fovasim_event> all(fovasim_trace_size());
    // EXPECT and not ASSERT, which GoogleTest allows only in functions returning void.
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(fovasim_trace_get(i, &all[i]), FOVASIM_OK);
    return all;
  }
};

TEST_F(TraceTest, RecordsEveryCallInOrderWithItsContent) {
  fovasim_trace_enable(1);
  const okFrontPanel_HANDLE h = okFrontPanel_Construct();
  okFrontPanel_SetWireInValue(h, ep::exposure, 5, 0xFFFF);  // before any open: fails
  okFrontPanel_OpenBySerial(h, "");
  okFrontPanel_SetWireInValue(h, ep::exposure, 0x1234, 0x0FF0);
  okFrontPanel_UpdateWireIns(h);
  fovasim_clock_sleep_us(250);
  okFrontPanel_UpdateWireOuts(h);
  const uint32_t firmware = okFrontPanel_GetWireOutValue(h, ep::firmware);
  okFrontPanel_ActivateTriggerIn(h, ep::trigger, ep::trig_holdoff);
  std::vector<uint8_t> data(2048);
  okFrontPanel_WriteToBlockPipeIn(h, ep::pipe_background, 1024, 2048, data.data());
  // 1000 is no multiple of 512, yet the read succeeds; the block size of 0 in the next call is
  // refused.
  okFrontPanel_ReadFromBlockPipeOut(h, 0xA7, 512, 1000, data.data());
  okFrontPanel_ReadFromBlockPipeOut(h, 0xA7, 0, 1000, data.data());
  okFrontPanel_Destruct(h);

  const std::vector<fovasim_event> e = events();
  const std::vector<int> kinds = {
      FOVASIM_EV_CONSTRUCT,        FOVASIM_EV_SET_WIRE_IN,     FOVASIM_EV_OPEN_BY_SERIAL,
      FOVASIM_EV_SET_WIRE_IN,      FOVASIM_EV_UPDATE_WIRE_INS, FOVASIM_EV_WAIT,
      FOVASIM_EV_UPDATE_WIRE_OUTS, FOVASIM_EV_GET_WIRE_OUT,    FOVASIM_EV_TRIGGER,
      FOVASIM_EV_PIPE_IN,          FOVASIM_EV_PIPE_OUT,        FOVASIM_EV_PIPE_OUT,
      FOVASIM_EV_DESTRUCT};
  std::vector<int> seen;
  for (const fovasim_event &ev : e) seen.push_back(ev.kind);
  // Stops the test on a mismatch, since the checks below index the events by position.
  ASSERT_EQ(seen, kinds);

  // A failed call is logged too, with -1 as no module is open.
  EXPECT_EQ(e[1].device, -1);
  EXPECT_EQ(e[1].result, FOVASIM_ERR_NOT_OPEN);
  EXPECT_EQ(e[2].device, 0);
  EXPECT_EQ(e[2].result, 0);
  EXPECT_EQ(e[3].ep, ep::exposure);
  EXPECT_EQ(e[3].value, 0x1234U);
  EXPECT_EQ(e[3].mask, 0x0FF0U);
  // 0x1234 under the mask 0x0FF0 gives 0x0230. Had the failed write of 5 been kept, this would
  // read 0x0235.
  EXPECT_EQ(e[4].wire_ins[ep::exposure], 0x0230) << "the device's wire-ins after the update";
  EXPECT_EQ(e[5].value, 250U);
  EXPECT_EQ(e[5].time_ns + 250'000, e[6].time_ns) << "the wait moved the manual clock";
  EXPECT_EQ(e[7].ep, ep::firmware);
  EXPECT_EQ(e[7].value, firmware);
  EXPECT_EQ(e[8].ep, ep::trigger);
  EXPECT_EQ(e[8].bit, ep::trig_holdoff);
  EXPECT_EQ(e[9].ep, ep::pipe_background);
  EXPECT_EQ(e[9].block, 1024);
  EXPECT_EQ(e[9].length, 2048);
  EXPECT_EQ(e[9].result, 2048);
  EXPECT_EQ(e[10].ep, 0xA7);
  EXPECT_EQ(e[10].block, 512);
  EXPECT_EQ(e[10].length, 1000);
  EXPECT_EQ(e[10].result, 1000);
  EXPECT_EQ(e[11].result, FOVASIM_ERR_BLOCK_SIZE);
  EXPECT_EQ(e[12].device, 0) << "the module the destroyed handle had open";
  // Equal times pass, as calls between two clock steps may share one.
  EXPECT_TRUE(std::is_sorted(
      e.begin(), e.end(),
      [](const fovasim_event &a, const fovasim_event &b) { return a.time_ns < b.time_ns; }));
}

TEST_F(TraceTest, OffByDefaultAndClearedOnDemand) {
  { Session s; }
  EXPECT_EQ(fovasim_trace_size(), 0U);
  fovasim_trace_enable(1);
  { Session s; }
  EXPECT_EQ(fovasim_trace_size(), 3U);  // construct, open, destruct
  fovasim_event ev;
  // Three events have the indices 0 ... 2, so 3 is just past the end.
  EXPECT_EQ(fovasim_trace_get(3, &ev), FOVASIM_E_ARGUMENT);
  fovasim_trace_enable(0);
  { Session s; }
  EXPECT_EQ(fovasim_trace_size(), 3U) << "disabling keeps what is there";
  fovasim_trace_clear();
  EXPECT_EQ(fovasim_trace_size(), 0U);
}

TEST_F(TraceTest, KeepsTheFirstEventsAndCountsTheRest) {
  Session s;
  // Enabled after the session is open, or its construct and open events would take two places and
  // 12 would be dropped, not 10.
  fovasim_trace_enable(1);
  const size_t capacity = size_t{1} << 21;
  for (size_t i = 0; i < capacity + 10; ++i) okFrontPanel_GetWireOutValue(s.handle(), 0x20);
  EXPECT_EQ(fovasim_trace_size(), capacity);
  EXPECT_EQ(fovasim_trace_dropped(), 10U);
  fovasim_trace_clear();
  EXPECT_EQ(fovasim_trace_dropped(), 0U);
}

}  // namespace
}  // namespace simtest
