// The state table: in every state of a handle, every operation gives exactly
// its code, prints exactly its one message (nothing on success), and a
// refusal leaves the state as it was. Each cell starts from a camera newly
// brought into its state.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/camera_fixture.h"

namespace {

using fova_test::capture;
using fova_test::sim;

// The enumerators index state_names and Row::expected, and state_count sizes both arrays. A new
// state goes before state_count and needs a name, a column in each row and a case in enter(). A
// column left out still compiles: the array fills it with 0.
enum State { idle, live, prepared, held, streaming, state_count };
constexpr std::array<const char *, state_count> state_names{"idle", "live mode", "snap prepared",
                                                            "snap held", "streaming"};

// Field order matters, as flags() and the Transition entries fill this by position: {0, 1, 1, 0}
// is a prepared snap with a valid one still held. The defaulted comparison covers all four fields.
struct Flags {
  int32_t live_mode, snap_prepared, snap_valid, cont_acq_active;
  bool operator==(const Flags &) const = default;
};
Flags flags(const FOVA_Camera &c) {
  return {c.live_mode, c.snap_prepared, c.snap_valid, c.cont_acq_active};
}

// Short names keep the table readable. The table test also takes inv and oor as refusals, after
// which the flags must be unchanged; for file it checks the code and the message.
constexpr int ok = RES_OK;
constexpr int inv = RES_INVALID_OPERATION;
constexpr int oor = RES_OUT_OF_RANGE;
constexpr int file = RES_FILE_CREATE_FAILED;

// The label is more than a trace name: it is put into the expected message, so it must match the
// name the SDK prints, even where that differs from the function called, as with
// FOVA_Get_Image_Position and FOVA_Get_Img_Position.
struct Row {
  const char *label;
  std::function<int(FOVA_Camera *)> call;
  std::array<int, state_count> expected;  // idle, live, prepared, held, streaming
};

// The buffers are static because the calls run after this function has returned, and because
// lambdas can use statics without capturing them. All cells share them, so no row may rely on
// their contents. FOVA_Constr receives the address of the lambda's own copy of the pointer, so the
// test's handle cannot be replaced through it.
std::vector<Row> rows() {
  static std::vector<uint16_t> image(1024, 7);
  static uint16_t u16 = 0;
  static int16_t i16 = 0;
  static double real = 0;
  static uint8_t *buffer = nullptr;
  return {
      {"FOVA_Get_Live_Img",
       [](FOVA_Camera *c) { return FOVA_Get_Live_Img(c, image.data()); },
       {inv, ok, inv, inv, inv}},
      {"FOVA_Set_Background_Img",
       [](FOVA_Camera *c) { return FOVA_Set_Background_Img(c, image.data()); },
       {ok, inv, ok, ok, inv}},
      {"FOVA_Prepare_Snap", FOVA_Prepare_Snap, {ok, inv, ok, ok, inv}},
      {"FOVA_Get_Snap", FOVA_Get_Snap, {inv, inv, ok, inv, inv}},
      {"FOVA_Get_Image_Position",
       [](FOVA_Camera *c) { return FOVA_Get_Img_Position(c, image.data(), 1); },
       {oor, oor, oor, ok, oor}},
      {"FOVA_Save_Img_Disk",
       [](FOVA_Camera *c) { return FOVA_Save_Img_Disk(c, 1, 2, "cell.raw", 0); },
       {inv, inv, inv, ok, inv}},
      {"FOVA_Set_DeadTime",
       [](FOVA_Camera *c) { return FOVA_Set_DeadTime(c, 300); },
       {ok, inv, ok, ok, ok}},
      {"FOVA_Get_Memory",
       [](FOVA_Camera *c) { return FOVA_Get_Memory(c, &real); },
       {inv, inv, inv, inv, ok}},
      // Without a stream there is no file to trim.
      {"FOVA_Stop_ContAcq", FOVA_Stop_ContAcq, {file, file, file, file, ok}},
      {"FOVA_Start_ContAcq",
       [](FOVA_Camera *c) { return FOVA_Start_ContAcq(c, "cell"); },
       {ok, ok, ok, ok, ok}},
      {"FOVA_Set_Live_Mode_ON", FOVA_Set_Live_Mode_ON, {ok, ok, ok, ok, inv}},
      {"FOVA_Set_Live_Mode_OFF", FOVA_Set_Live_Mode_OFF, {ok, ok, ok, ok, inv}},
      {"FOVA_Apply_Settings", FOVA_Apply_settings, {ok, ok, ok, ok, inv}},
      {"FOVA_Set_Camera_Par",
       [](FOVA_Camera *c) { return FOVA_Set_Camera_Par(c, 2000, 4, 1); },
       {ok, ok, ok, ok, ok}},
      {"FOVA_Set_Camera_SubArray",
       [](FOVA_Camera *c) { return FOVA_Set_Camera_SubArray(c, 1, 32, 1, 32); },
       {ok, ok, ok, ok, ok}},
      {"FOVA_Set_Correlation_Mode",
       [](FOVA_Camera *c) { return FOVA_Set_Correlation_Mode(c, 1, 4, 1); },
       {ok, ok, ok, ok, ok}},
      {"FOVA_Set_Gate_Values",
       [](FOVA_Camera *c) { return FOVA_Set_Gate_Values(c, 0, 50); },
       {ok, ok, ok, ok, ok}},
      {"FOVA_Set_Gate_Mode",
       [](FOVA_Camera *c) { return FOVA_Set_Gate_Mode(c, 1); },
       {ok, ok, ok, ok, ok}},
      {"FOVA_Get_DeadTime",
       [](FOVA_Camera *c) { return FOVA_Get_DeadTime(c, 300, &u16); },
       {ok, ok, ok, ok, ok}},
      {"FOVA_Get_GateWidth",
       [](FOVA_Camera *c) { return FOVA_Get_GateWidth(c, 50, &real); },
       {ok, ok, ok, ok, ok}},
      {"FOVA_Get_GateShift",
       [](FOVA_Camera *c) { return FOVA_Get_GateShift(c, 5, &i16); },
       {ok, ok, ok, ok, ok}},
      {"FOVA_Is16Bit", [](FOVA_Camera *c) { return FOVA_Is16Bit(c, &i16); }, {ok, ok, ok, ok, ok}},
      {"FOVA_IsTriggered",
       [](FOVA_Camera *c) { return FOVA_IsTriggered(c, &i16); },
       {ok, ok, ok, ok, ok}},
      {"FOVA_GetVersion",
       [](FOVA_Camera *c) { return FOVA_GetVersion(c, &real, &real); },
       {ok, ok, ok, ok, ok}},
      {"FOVA_Get_Image_Buffer",
       [](FOVA_Camera *c) { return FOVA_Get_Image_Buffer(c, &buffer); },
       {ok, ok, ok, ok, ok}},
      {"FOVA_Constr",
       [](FOVA_Camera *c) { return FOVA_Constr(&c, 1, 32, 1, 32, 1, ""); },
       {inv, inv, inv, inv, inv}},
  };
}

class StateTable : public fova_test::CameraTest {
 protected:
  // This override replaces the base SetUp, so the base has to be called by name.
  void SetUp() override {
    CameraTest::SetUp();
    sim().fovasim_set_scene(0, FOVASIM_SCENE_UNIFORM, 2.0e5, 0, 0);
  }
  // A camera newly brought into `state`.
  fova_test::Camera enter(State state) {
    // The checks here are EXPECT because ASSERT returns without a value, which a function
    // returning a camera cannot do. Callers therefore test the result for null themselves.
    fova_test::Camera c = fova_test::open_camera(1);
    EXPECT_NE(c, nullptr);
    // Set before the switch, so that every state is reached with the same settings.
    EXPECT_EQ(FOVA_Set_Camera_Par(c.get(), 2000, 4, 1), RES_OK);
    switch (state) {
      case idle:
        break;
      case live:
        EXPECT_EQ(FOVA_Set_Live_Mode_ON(c.get()), RES_OK);
        break;
      case prepared:
        EXPECT_EQ(FOVA_Prepare_Snap(c.get()), RES_OK);
        break;
      // Held is reached only by way of prepared: FOVA_Get_Snap is refused in the other states, as
      // its row in the table shows.
      case held:
        EXPECT_EQ(FOVA_Prepare_Snap(c.get()), RES_OK);
        EXPECT_EQ(FOVA_Get_Snap(c.get()), RES_OK);
        break;
      case streaming:
        EXPECT_EQ(FOVA_Start_ContAcq(c.get(), "stream"), RES_OK);
        break;
      // Not a state, but listed so that the switch names every enumerator without a default, which
      // lets a compiler warn about a new state left out.
      case state_count:
        break;
    }
    return c;
  }
};

TEST_F(StateTable, EveryOperationInEveryState) {
  // The fixture's own handle is given up first, since each cell opens one through enter().
  camera.reset();
  int cells = 0;
  for (const Row &row : rows()) {
    for (int s = 0; s < state_count; ++s) {
      SCOPED_TRACE(std::string(row.label) + " in " + state_names[s]);
      // Declared inside the loop, so the handle is released at the end of the cell, before the
      // next one is opened.
      fova_test::Camera c = enter(State(s));
      ASSERT_NE(c, nullptr);
      const Flags before = flags(*c);
      int result = 0;
      // Only the row's call is captured; what enter() prints stays out of the comparison.
      const auto printed = capture([&] { result = row.call(c.get()); });
      const int code = row.expected[s];
      EXPECT_EQ(result, code);
      std::string message;
      if (code != RES_OK) {
        message = FOVA_Result_Message(code);
        // The message text must contain %s: without it find() returns npos and replace() throws.
        // For FOVA_Get_Snap in idle, the code is inv and %s becomes FOVA_Get_Snap. On success the
        // message stays empty, so any output fails the cell.
        message.replace(message.find("%s"), 2, row.label);
      }
      EXPECT_EQ(printed.out, message);
      if (code == inv || code == oor) {
        EXPECT_EQ(flags(*c), before) << "a refusal changes no state";
      }
      ++cells;
    }
  }
  // Shows that no cell was skipped: 26 rows in 5 states make 130.
  EXPECT_EQ(cells, int(rows().size()) * state_count);
}

// What the successful transitions leave; the table above covers refusals.
TEST_F(StateTable, TransitionsSetTheirFlags) {
  camera.reset();
  // One successful step: enter() brings a new camera into from, call must return RES_OK, and after
  // is the full set of flags it must leave.
  struct Transition {
    State from;
    const char *name;
    std::function<int(FOVA_Camera *)> call;
    Flags after;
  };
  const std::vector<Transition> transitions{
      {idle, "live on", FOVA_Set_Live_Mode_ON, {1, 0, 0, 0}},
      {live, "live off", FOVA_Set_Live_Mode_OFF, {0, 0, 0, 0}},
      {live, "apply", FOVA_Apply_settings, {0, 0, 0, 0}},
      {idle, "prepare", FOVA_Prepare_Snap, {0, 1, 0, 0}},
      {prepared, "prepare again", FOVA_Prepare_Snap, {0, 1, 0, 0}},
      {prepared, "get", FOVA_Get_Snap, {0, 0, 1, 0}},
      {held, "prepare after a snap", FOVA_Prepare_Snap, {0, 1, 1, 0}},
      {idle, "start", [](FOVA_Camera *c) { return FOVA_Start_ContAcq(c, "t"); }, {0, 0, 0, 1}},
      {streaming, "stop", FOVA_Stop_ContAcq, {0, 0, 0, 0}},
      {prepared,
       "start while prepared",
       [](FOVA_Camera *c) { return FOVA_Start_ContAcq(c, "t"); },
       {0, 1, 0, 1}},
  };
  for (const Transition &t : transitions) {
    SCOPED_TRACE(t.name);
    fova_test::Camera c = enter(t.from);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(t.call(c.get()), RES_OK);
    // Comparing all the flags also catches a step that disturbs one it should leave alone:
    // starting a stream while prepared must give {0, 1, 0, 1}, with snap_prepared still set.
    EXPECT_EQ(flags(*c), t.after);
  }
}

}  // namespace
