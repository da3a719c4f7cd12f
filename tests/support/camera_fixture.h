// The fixtures of tests that work on an open camera or camera link: a fresh
// simulated lab, the camera or link opened, the trace cleared and recording.
#pragma once

#include <string>

#include "support/bus_log.h"
#include "support/camera.h"
#include "support/fixture.h"

namespace fova_test {

class CameraTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    sim().fovasim_set_scene(0, FOVASIM_SCENE_UNIFORM, 2.0e5, 0, 0);
    camera = open_camera(mode);
    ASSERT_NE(camera, nullptr);
    link = camera->link;
    sim().fovasim_trace_clear();
    sim().fovasim_trace_enable(1);
    clear_waits();
  }

  FOVA_Settings &settings() { return *link->settings; }

  // Runs `call`, checks it gives `code` and prints exactly the message of
  // `code` labelled `label` (nothing for a code without message).
  void expect_failure(const std::function<int()> &call, int code, const char *label) {
    int result = 0;
    const Captured printed = capture([&] { result = call(); });
    EXPECT_EQ(result, code) << label;
    std::string message;
    if (const char *format = FOVA_Result_Message(code)) {
      message = format;
      message.replace(message.find("%s"), 2, label);
    }
    EXPECT_EQ(printed.out, message) << label;
  }

  int mode = 1;  // advanced mode unless a test says otherwise
  Camera camera;
  FOVA_Interface *link = nullptr;
};

// A camera link alone, opened as a camera would open it.
class LinkTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    link = open_link();
    ASSERT_NE(link, nullptr);
    sim().fovasim_trace_clear();
    sim().fovasim_trace_enable(1);
  }

  Link link;
};

}  // namespace fova_test
