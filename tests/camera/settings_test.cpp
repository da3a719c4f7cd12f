// The setters, the command word built from what they store, and the mode
// sequences that send it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/camera_fixture.h"
#include "support/flavour.h"

namespace {

using fova_test::bus_log;
using fova_test::only;
using fova_test::sim;

// Setters store their choices in the camera record or in the link's settings, and get_Command
// later turns them into one command word while also programming the gate. The live mode calls and
// FOVA_Apply_settings send that word. The tests therefore look at two places: the stored fields
// after a setter, and the bus log after a sequence. The log keeps growing, so a test clears the
// trace before the step it wants to see alone. The flag below selects the expected value where the
// platform flavours differ.
const bool macos = fova_test::macos_flavour();

class Settings : public fova_test::CameraTest {};

TEST_F(Settings, CameraParBoundsAndTheNormalModeExposure) {
  // The frame count is at its upper limit here. The exposure of 2000 is kept because the fixture's
  // camera is in advanced mode.
  EXPECT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 131072, 3), RES_OK);
  EXPECT_EQ(settings().exposure, 2000);
  EXPECT_EQ(settings().n_frames, 131072);
  EXPECT_EQ(settings().n_integ_frames, 3);

  // Each row breaks one rule: a zero exposure, zero frames, zero integration frames, or one frame
  // more than the limit of 131072.
  for (auto [exposure, frames, integ] : std::vector<std::tuple<uint16_t, uint32_t, uint16_t>>{
           {0, 10, 1}, {100, 0, 1}, {100, 10, 0}, {100, 131073, 1}}) {
    expect_failure([&] { return FOVA_Set_Camera_Par(camera.get(), exposure, frames, integ); },
                   RES_OUT_OF_RANGE, "FOVA_Set_Camera_Par");
  }
  EXPECT_EQ(settings().exposure, 2000) << "nothing stored on a failure";

  // Normal mode keeps the fixed exposure whatever is asked.
  FOVA_Set_Advanced_Mode(camera.get(), 0);
  EXPECT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 10, 1), RES_OK);
  EXPECT_EQ(settings().exposure, 1037);
  FOVA_Set_Advanced_Mode(camera.get(), 2);  // stored as given, but not advanced
  EXPECT_EQ(camera->advanced_mode, 2);
  FOVA_Set_Camera_Par(camera.get(), 2000, 10, 1);
  EXPECT_EQ(settings().exposure, 1037);
  FOVA_Set_Advanced_Mode(camera.get(), 1);
  FOVA_Set_Camera_Par(camera.get(), 2000, 10, 1);
  EXPECT_EQ(settings().exposure, 2000);
}

TEST_F(Settings, SubArrayIsStoredZeroBasedAndSizedOnlyBySending) {
  EXPECT_EQ(FOVA_Set_Camera_SubArray(camera.get(), 3, 5, 10, 12), RES_OK);
  EXPECT_EQ(settings().row_first, 2);
  EXPECT_EQ(settings().row_last, 4);
  EXPECT_EQ(settings().col_first, 9);
  EXPECT_EQ(settings().col_last, 11);
  // The count still describes the full 32 by 32 array, although the bounds have already changed.
  // Sending the settings brings it to 3 * 3 = 9.
  EXPECT_EQ(settings().n_pixels, 1024) << "recomputed by the next command word only";
  FOVA_Apply_settings(camera.get());
  EXPECT_EQ(settings().n_pixels, 9);
  // The same rule holds as at construction: 1 <= first < last <= 32 for rows and for columns.
  for (auto sub : std::vector<std::array<uint16_t, 4>>{
           {1, 1, 1, 32}, {0, 5, 1, 5}, {1, 33, 1, 32}, {1, 32, 2, 1}, {1, 32, 1, 33}}) {
    expect_failure(
        [&] { return FOVA_Set_Camera_SubArray(camera.get(), sub[0], sub[1], sub[2], sub[3]); },
        RES_OUT_OF_RANGE, "FOVA_Set_Camera_SubArray");
  }
  EXPECT_EQ(settings().row_first, 2);
}

TEST_F(Settings, FlagsAreStoredAsGivenExceptDeadTimeCorrection) {
  // Only the value 1 enables the correction, and 2 is stored as 0. The other flags keep odd values
  // such as 5, and it is left to get_Command to decide what they mean.
  FOVA_Set_DeadTime_Correction(camera.get(), 2);
  EXPECT_EQ(settings().dtc_enabled, 0);
  FOVA_Set_DeadTime_Correction(camera.get(), 1);
  EXPECT_EQ(settings().dtc_enabled, 1);
  FOVA_Set_Background_Subtraction(camera.get(), 5);
  EXPECT_EQ(camera->background_subtraction, 5);
  FOVA_Set_Trigger_Out_State(camera.get(), 3);
  EXPECT_EQ(camera->trigger_out_state, 3);
  FOVA_Set_Sync_In_State(camera.get(), 7);
  EXPECT_EQ(camera->sync_in_state, 7);

  // The gate mode is kept both in the camera record and in the settings. Mode 2 leaves the width
  // at 40 and mode 0 resets it to 100, although the command word treats both as gate off.
  settings().gate_width_percent = 40;
  FOVA_Set_Gate_Mode(camera.get(), 2);
  EXPECT_EQ(camera->gate_mode, 2);
  EXPECT_EQ(settings().gate_mode, 2);
  EXPECT_EQ(settings().gate_width_percent, 40);
  FOVA_Set_Gate_Mode(camera.get(), 0);
  EXPECT_EQ(settings().gate_width_percent, 100);
}

TEST_F(Settings, EverySetterRefusesAMissingHandleUnderItsLabel) {
  FOVA_Camera linkless{};
  // The labels are matched exactly, and two of them differ from the function names:
  // FOVA_Set_DeadTimeCorrection lacks an underscore and FOVA_Apply_Settings has a capital S.
  const std::vector<std::pair<const char *, std::function<int(FOVA_Camera *)>>> setters{
      {"FOVA_Set_Camera_Par", [](FOVA_Camera *c) { return FOVA_Set_Camera_Par(c, 1, 1, 1); }},
      {"FOVA_Set_Camera_SubArray",
       [](FOVA_Camera *c) { return FOVA_Set_Camera_SubArray(c, 1, 2, 1, 2); }},
      {"FOVA_Set_DeadTimeCorrection",
       [](FOVA_Camera *c) { return FOVA_Set_DeadTime_Correction(c, 1); }},
      {"FOVA_Set_Advanced_Mode", [](FOVA_Camera *c) { return FOVA_Set_Advanced_Mode(c, 1); }},
      {"FOVA_Set_Background_Subtraction",
       [](FOVA_Camera *c) { return FOVA_Set_Background_Subtraction(c, 1); }},
      {"FOVA_Set_Gate_Mode", [](FOVA_Camera *c) { return FOVA_Set_Gate_Mode(c, 1); }},
      {"FOVA_Set_Trigger_Out_State",
       [](FOVA_Camera *c) { return FOVA_Set_Trigger_Out_State(c, 1); }},
      {"FOVA_Set_Sync_In_State", [](FOVA_Camera *c) { return FOVA_Set_Sync_In_State(c, 1); }},
      {"FOVA_Set_Correlation_Mode",
       [](FOVA_Camera *c) { return FOVA_Set_Correlation_Mode(c, 1, 4, 1); }},
      {"FOVA_Set_Live_Mode_ON", [](FOVA_Camera *c) { return FOVA_Set_Live_Mode_ON(c); }},
      {"FOVA_Set_Live_Mode_OFF", [](FOVA_Camera *c) { return FOVA_Set_Live_Mode_OFF(c); }},
      {"FOVA_Apply_Settings", [](FOVA_Camera *c) { return FOVA_Apply_settings(c); }},
  };
  for (const auto &[label, setter] : setters) {
    expect_failure([&] { return setter(nullptr); }, RES_NULL_POINTER, label);
    expect_failure([&] { return setter(&linkless); }, RES_NULL_POINTER, label);
  }
  // No refused call may have written a register or sent an update.
  EXPECT_TRUE(only(bus_log(), {"set", "update"}).empty());
}

// A case runs its setters on a fresh camera, passes the base to get_Command and expects the word.
// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct WordCase {
  const char *name;
  std::function<void(FOVA_Camera *)> choose;
  uint16_t base;
  int word;
};

class CommandWord : public Settings, public testing::WithParamInterface<WordCase> {};

TEST_P(CommandWord, CarriesTheStoredChoices) {
  GetParam().choose(camera.get());
  EXPECT_EQ(get_Command(camera.get(), GetParam().base), GetParam().word);
}

// Each choice adds its own bit to the base: gate off 0x0200, trigger out one 0x0100, trigger out
// two 0x0020, dead time correction 0x2000, background 0x0080 and sync in 0x0010. Gate off is the
// fixture's state, so 0x0200 shows up wherever a case does not turn the gate on.
const WordCase word_cases[] = {
    {"GateOffOnly", [](FOVA_Camera *) {}, 0x0006, 0x0206},
    {"GateOn", [](FOVA_Camera *c) { FOVA_Set_Gate_Mode(c, 1); }, 0x0006, 0x0006},
    {"GateModeTwoIsOff", [](FOVA_Camera *c) { FOVA_Set_Gate_Mode(c, 2); }, 0x0006, 0x0206},
    {"TriggerOut1", [](FOVA_Camera *c) { FOVA_Set_Trigger_Out_State(c, 1); }, 0x0006, 0x0306},
    {"TriggerOut2", [](FOVA_Camera *c) { FOVA_Set_Trigger_Out_State(c, 2); }, 0x0006, 0x0226},
    {"TriggerOut3IsNone", [](FOVA_Camera *c) { FOVA_Set_Trigger_Out_State(c, 3); }, 0x0006, 0x0206},
    {"DeadTimeCorrection", [](FOVA_Camera *c) { FOVA_Set_DeadTime_Correction(c, 1); }, 0x0006,
     0x2206},
    {"Background", [](FOVA_Camera *c) { FOVA_Set_Background_Subtraction(c, 1); }, 0x0006, 0x0286},
    {"BackgroundTwoIsOff", [](FOVA_Camera *c) { FOVA_Set_Background_Subtraction(c, 2); }, 0x0006,
     0x0206},
    {"SyncIn", [](FOVA_Camera *c) { FOVA_Set_Sync_In_State(c, 1); }, 0x0806, 0x0A16},
    {"Everything",
     [](FOVA_Camera *c) {
       // With the gate on, 0x0200 stays out, and 0x080E plus 0x0020, 0x2000, 0x0080 and 0x0010
       // gives 0x28BE.
       FOVA_Set_Gate_Mode(c, 1);
       FOVA_Set_Trigger_Out_State(c, 2);
       FOVA_Set_DeadTime_Correction(c, 1);
       FOVA_Set_Background_Subtraction(c, 1);
       FOVA_Set_Sync_In_State(c, 1);
     },
     0x080E, 0x28BE},
};
INSTANTIATE_TEST_SUITE_P(Cases, CommandWord, testing::ValuesIn(word_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Settings, BuildingTheWordReprogramsTheGate) {
  // The codes are written straight into the settings, so the test does not depend on the
  // calibration tables.
  settings().gate_shift_code = -30;
  settings().gate_width_code = 800;
  // The call is made for its effect on the bus. With the gate off it only sets the gate-off bit,
  // sends the update and waits 100000 microseconds; neither code is sent.
  get_Command(camera.get(), 6);
  EXPECT_EQ(bus_log(),
            (std::vector<std::string>{"set 0x00=0x0200/0x0200", "update", "wait 100000"}));
  sim().fovasim_trace_clear();
  FOVA_Set_Gate_Mode(camera.get(), 1);
  get_Command(camera.get(), 6);
  // The shift goes out before the width, each followed by its own trigger. The shift of -30 is
  // sent as its magnitude 0x1E with the top bit set, which makes 0x801E.
  EXPECT_EQ(only(bus_log(), {"set 0x08", "trigger"}),
            (std::vector<std::string>{"set 0x08=0x801E/0xFFFF", "trigger 4",
                                      "set 0x08=0x012C/0xFFFF", "trigger 5"}));
  EXPECT_EQ(sim().fovasim_gate_width_code(0), 800);
}

TEST_F(Settings, GetCommandWithoutHandleGivesTheNullPointerValueSilently) {
  int word = 0;
  const auto printed = fova_test::capture([&] { word = get_Command(nullptr, 6); });
  // The null pointer code is -10. Taken as an unsigned 16-bit number it is 65536 - 10 = 0xFFF6,
  // which is what the macOS flavour returns.
  EXPECT_EQ(word, macos ? 0xFFF6 : RES_NULL_POINTER);
  EXPECT_EQ(printed.out, "");
}

// Only writes to register 0x00 are kept, in the order they were sent.
std::vector<std::string> words_sent() { return only(bus_log(), {"set 0x00="}); }

TEST_F(Settings, LiveModeSequences) {
  FOVA_Set_Gate_Mode(camera.get(), 1);
  EXPECT_EQ(FOVA_Set_Live_Mode_ON(camera.get()), RES_OK);
  EXPECT_EQ(camera->live_mode, 1);
  // The gate bit is written first under its own mask 0x0200. The command word follows under
  // 0xF9FF, which leaves that bit out, and is sent twice: with the lowest bit set, then with it
  // cleared.
  EXPECT_EQ(words_sent(),
            (std::vector<std::string>{"set 0x00=0x0000/0x0200", "set 0x00=0x080F/0xF9FF",
                                      "set 0x00=0x080E/0xF9FF"}));
  sim().fovasim_trace_clear();
  FOVA_Set_Gate_Mode(camera.get(), 0);
  EXPECT_EQ(FOVA_Set_Live_Mode_ON(camera.get()), RES_OK) << "sent again while on";
  // The filter drops the separate gate write. The remaining words are the earlier ones plus the
  // gate-off bit: 0x080E becomes 0x0A0E.
  EXPECT_EQ(only(words_sent(), {"set 0x00=0x0A"}),
            (std::vector<std::string>{"set 0x00=0x0A0F/0xF9FF", "set 0x00=0x0A0E/0xF9FF"}));

  // Both calls must leave live mode in the same way. The word is 0x0206 with the lowest bit set,
  // and unlike when live mode is turned on, no second write clears that bit.
  for (auto off : {FOVA_Set_Live_Mode_OFF, FOVA_Apply_settings}) {
    FOVA_Set_Live_Mode_ON(camera.get());
    sim().fovasim_trace_clear();
    EXPECT_EQ(off(camera.get()), RES_OK);
    EXPECT_EQ(camera->live_mode, 0);
    EXPECT_EQ(words_sent(),
              (std::vector<std::string>{"set 0x00=0x0200/0x0200", "set 0x00=0x0207/0xF9FF"}));
  }
}

class CorrelationMode : public Settings {};

TEST_F(CorrelationMode, ChecksThenStoresThenBuildsTheEngine) {
  // The least lag count depends on the algorithm: algorithm 1 refuses 0 and accepts 2, while
  // algorithm 0 refuses 2 and accepts 3.
  expect_failure([&] { return FOVA_Set_Correlation_Mode(camera.get(), 1, 0, 1); }, RES_OUT_OF_RANGE,
                 "FOVA_Set_Correlation_Mode");
  expect_failure([&] { return FOVA_Set_Correlation_Mode(camera.get(), 0, 2, 1); }, RES_OUT_OF_RANGE,
                 "FOVA_Set_Correlation_Mode");
  // The engine cannot be built for these channel counts.
  for (int lags : {-3, 32}) {
    expect_failure([&] { return FOVA_Set_Correlation_Mode(camera.get(), 1, lags, 1); },
                   RES_OUT_OF_RANGE, "FOVA_Set_Correlation_Mode");
  }
  // After four refusals the correlation is still off and no engine exists, so a failed call leaves
  // nothing half set up.
  EXPECT_EQ(camera->corr_enabled, 0);
  EXPECT_EQ(camera->corr_channels, nullptr);

  EXPECT_EQ(FOVA_Set_Correlation_Mode(camera.get(), 1, 2, 1), RES_OK);
  ASSERT_NE(camera->corr_channels, nullptr);
  EXPECT_EQ(camera->corr_channels->n_channels, 2);
  EXPECT_EQ(camera->corr_enabled, 1);
  EXPECT_EQ(camera->corr_algorithm, 1);
  EXPECT_EQ(camera->corr_lags, 0) << "the multi-tau mode keeps the FFT lag count";

  // Another algorithm stores its lag count and keeps the engine.
  CorrChannels *engine = camera->corr_channels;
  EXPECT_EQ(FOVA_Set_Correlation_Mode(camera.get(), 0, 3, 1), RES_OK);
  EXPECT_EQ(camera->corr_lags, 3);
  EXPECT_EQ(camera->corr_channels, engine);
  // An algorithm number other than 0 and 1 is accepted and stored as given, here with a lag count
  // of 64 that the multi-tau engine would not take.
  EXPECT_EQ(FOVA_Set_Correlation_Mode(camera.get(), 7, 64, 1), RES_OK);
  EXPECT_EQ(camera->corr_algorithm, 7);

  // Disabling releases it; a second time there is nothing left to release.
  EXPECT_EQ(FOVA_Set_Correlation_Mode(camera.get(), 1, 4, 0), RES_OK);
  EXPECT_EQ(camera->corr_channels, nullptr);
  EXPECT_EQ(camera->corr_enabled, 0);
  EXPECT_EQ(FOVA_Set_Correlation_Mode(camera.get(), 1, 4, 0), RES_OK);
}

TEST_F(CorrelationMode, ABuiltEngineIsReplacedAndReleasedWithTheCamera) {
  EXPECT_EQ(FOVA_Set_Correlation_Mode(camera.get(), 1, 10, 1), RES_OK);
  // Asking again while an engine exists builds a new one, and the channel count of 6 shows that
  // the one with 10 is no longer in use.
  EXPECT_EQ(FOVA_Set_Correlation_Mode(camera.get(), 1, 6, 1), RES_OK);
  ASSERT_NE(camera->corr_channels, nullptr);
  EXPECT_EQ(camera->corr_channels->n_channels, 6);
  // The sanitizer run proves both the replaced and the last engine are freed.
  EXPECT_EQ(FOVA_Destr(camera.release()), RES_OK);
}

}  // namespace
