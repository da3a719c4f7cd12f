// The message handler: for the same calls it receives exactly the lines the
// standard streams got without it, in order, and nothing reaches the streams
// meanwhile; NULL gives the lines back to standard output; a handler never
// sees another handler's user pointer, and is not called after it was
// replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FOVA_SDK.h"
#include "analysis/analysis_snaps.h"
#include "support/capture.h"
#include "support/fixture.h"
#include "support/sim.h"
#include "support/virtual_time.h"

namespace {

using fova_test::capture;
using fova_test::Captured;
using fova_test::lines_of;
using fova_test::sim;

struct Lines {
  std::vector<std::string> got;
};

void collect(const char *line, void *user) { static_cast<Lines *>(user)->got.emplace_back(line); }

// The line a failing `label` prints for `code`, with its newline.
std::string message(const char *label, int code) {
  std::string text = FOVA_Result_Message(code);
  return text.replace(text.find("%s"), 2, label);
}

FOVA_Camera *open(int32_t mode) {
  FOVA_Camera *camera = nullptr;
  EXPECT_EQ(FOVA_Constr(&camera, 1, 32, 1, 32, mode, ""), RES_OK);
  return camera;
}

// The scenes the comparison runs, each from a fresh simulated lab: every
// kind of line the SDK prints, from every unit that prints.
// A scenario given a camera has it opened beforehand, its start-up lines
// left out.
struct Scenario {
  const char *name;
  bool given_camera;
  std::function<void(FOVA_Camera *)> run;
};

const Scenario scenarios[] = {
    {"start-up, result messages and the lines printed before them", false,
     [](FOVA_Camera *) {
       FOVA_Camera *camera = open(0);
       ASSERT_NE(camera, nullptr);
       FOVA_Interface_GetHoldOff(camera->link, 64);
       std::vector<uint16_t> image(1024);
       FOVA_Get_Live_Img(camera, image.data());
       FOVA_Set_Camera_Par(camera, 0, 10, 1);
       FOVA_Set_Camera_Par(camera, 1037, 70000, 1);
       FOVA_Prepare_Snap(camera);
       FOVA_Destr(camera);
       FOVA_Get_Threads(nullptr);
       PrintErrorCode(nullptr, "ignored", RES_OK);
     }},
    {"a camera that is not there", false,
     [](FOVA_Camera *) {
       sim().fovasim_set_device_count(0);
       FOVA_Camera *camera = nullptr;
       FOVA_Constr(&camera, 1, 32, 1, 32, 0, "");
     }},
    {"the flash connection", false,
     [](FOVA_Camera *) {
       const intptr_t device = ConnectToOk();
       if (device > 0) CloseOKConnection(reinterpret_cast<okFrontPanel_HANDLE>(device));
     }},
    {"an engine dump printed in pieces", false,
     [](FOVA_Camera *) {
       CorrChannels *engine = ConstrCorrChannels(3);
       ASSERT_NE(engine, nullptr);
       for (int32_t i = 0; i < 40; ++i) MultiTauCorr(i % 5, engine);
       CorrChannels_Print(engine);
       DestrCorrChannels(engine);
     }},
    {"the FFT warning of standard error", true,
     [](FOVA_Camera *camera) {
       fova_test::use_pixels(camera, 2, 2);
       fova_test::put_snap(camera, 1000, 8,
                           [](uint32_t f, uint32_t p) { return uint16_t((f * 7 + p) % 11); });
       FOVA_Set_Correlation_Mode(camera, 0, 64, 1);
       FOVA_Correlation_Img(camera);
     }},
    {"a calibration report with its empty line", true,
     [](FOVA_Camera *camera) {
       FOVA_Set_Camera_SubArray(camera, 1, 2, 1, 2);
       FOVA_Calibrate_Gate(camera);
       FOVA_Calibrate_DeadTime(camera);
     }},
};

class MessageHandler : public fova_test::SimTest {
 protected:
  void TearDown() override { FOVA_Set_Message_Handler(nullptr, nullptr); }

  // What the scenario prints on the standard streams, from a fresh
  // simulated lab, with `lines` (when given) as the handler's user during it.
  static Captured printed_by(const Scenario &scenario, Lines *lines = nullptr) {
    sim().fovasim_reset();
    fova_test::use_real_time(false);  // the reset left the module's clock in real time
    FOVA_Camera *camera = nullptr;
    if (scenario.given_camera) {
      capture([&] { camera = open(1); });
      if (camera == nullptr) return {};
    }
    if (lines != nullptr) {
      EXPECT_EQ(FOVA_Set_Message_Handler(collect, lines), RES_OK);
    }
    const Captured printed = capture([&] { scenario.run(camera); });
    if (lines != nullptr) {
      EXPECT_EQ(FOVA_Set_Message_Handler(nullptr, nullptr), RES_OK);
    }
    if (camera != nullptr) capture([&] { FOVA_Destr(camera); });
    return printed;
  }
};

TEST_F(MessageHandler, GetsTheLinesOfTheStandardStreamsInOrderAndTheStreamsNothing) {
  for (const Scenario &scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    const Captured plain = printed_by(scenario);
    // One stream per scenario keeps the expected order unambiguous.
    ASSERT_TRUE(plain.out.empty() || plain.err.empty());
    const std::vector<std::string> expected = lines_of(plain.out + plain.err);
    ASSERT_FALSE(expected.empty());

    Lines lines;
    const Captured handled = printed_by(scenario, &lines);
    EXPECT_EQ(handled.out, "");
    EXPECT_EQ(handled.err, "");
    EXPECT_EQ(lines.got, expected);
  }
}

TEST_F(MessageHandler, NullGivesTheLinesBackToStandardOutput) {
  const Scenario &scenario = scenarios[0];
  const Captured before = printed_by(scenario);
  ASSERT_NE(before.out, "");
  Lines lines;
  ASSERT_EQ(FOVA_Set_Message_Handler(collect, &lines), RES_OK);
  ASSERT_EQ(FOVA_Set_Message_Handler(nullptr, &lines), RES_OK);
  const Captured after = printed_by(scenario);
  EXPECT_EQ(after.out, before.out);
  EXPECT_EQ(after.err, before.err);
  EXPECT_TRUE(lines.got.empty());
}

// From inside the handler the SDK's own lines go to standard output, and the
// handler cannot be replaced there (its caller holds it).
struct Reentrant {
  std::vector<std::string> got;
  int replaced = 0;
};

void reentrant(const char *line, void *user) {
  auto &r = *static_cast<Reentrant *>(user);
  r.got.emplace_back(line);
  FOVA_Get_Threads(nullptr);
  r.replaced = FOVA_Set_Message_Handler(collect, nullptr);
}

TEST_F(MessageHandler, InsideTheHandlerLinesGoToStandardOutputAndItStays) {
  Reentrant r;
  ASSERT_EQ(FOVA_Set_Message_Handler(reentrant, &r), RES_OK);
  const Captured printed = capture([] {
    FOVA_Set_Threads(-1);
    FOVA_Set_Threads(-2);
  });
  ASSERT_EQ(FOVA_Set_Message_Handler(nullptr, nullptr), RES_OK);
  std::string set_threads = message("FOVA_Set_Threads", RES_OUT_OF_RANGE);
  set_threads.pop_back();  // the handler gets it without its newline
  const std::string get_threads = message("FOVA_Get_Threads", RES_NULL_POINTER);
  const std::string refused = message("FOVA_Set_Message_Handler", RES_INVALID_OPERATION);
  EXPECT_EQ(r.got, (std::vector<std::string>{set_threads, set_threads}));
  EXPECT_EQ(r.replaced, RES_INVALID_OPERATION);
  EXPECT_EQ(printed.out, get_threads + refused + get_threads + refused);
}

// Two handlers set and cleared over and over while another thread prints:
// each handler only ever sees its own user pointer, and once the setter has
// returned, the handler it replaced is neither running nor called.
struct Tagged {
  std::atomic<int> calls{0};
  std::atomic<int> foreign{0};
  std::atomic<bool> running{false};
};
Tagged first, second;

void first_handler(const char *, void *user) {
  first.running = true;
  if (user != &first) ++first.foreign;
  ++first.calls;
  first.running = false;
}

void second_handler(const char *, void *user) {
  if (user != &second) ++second.foreign;
  ++second.calls;
}

TEST_F(MessageHandler, SetFromAnotherThreadNeverMixesPairsNorRunsAReplacedHandler) {
  std::atomic<bool> done{false};
  int late = 0;
  const Captured printed = capture([&] {
    std::thread printer([&] {
      while (!done) FOVA_Get_Threads(nullptr);
    });
    // Until each handler has had lines, and at least a few thousand swaps.
    for (int i = 0; i < 2000 || first.calls < 100 || second.calls < 100; ++i) {
      FOVA_Set_Message_Handler(first_handler, &first);
      FOVA_Set_Message_Handler(second_handler, &second);
      if (first.running) ++late;
      FOVA_Set_Message_Handler(nullptr, nullptr);
    }
    done = true;
    printer.join();
  });
  EXPECT_EQ(late, 0);
  EXPECT_EQ(first.foreign, 0);
  EXPECT_EQ(second.foreign, 0);
  // Whatever the handlers did not get went to standard output, whole lines.
  const std::string get_threads = message("FOVA_Get_Threads", RES_NULL_POINTER);
  for (const std::string &line : lines_of(printed.out)) EXPECT_EQ(line + "\n", get_threads);
}

}  // namespace
