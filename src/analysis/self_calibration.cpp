// The two self-calibration procedures: dead time per hold-off index and
// gate transmission per gate-width code, measured with ordinary snaps and
// written in the layouts of the calibration sectors of the flash, with
// report tables on standard output.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "FOVA_SDK.h"
#include "camera/camera_record.h"
#include "camera/report.h"
#include "files/output_file.h"
#include "messages/messages.h"
#include "protocol/endpoints.h"
#include "protocol/frame_layout.h"

using fova::fail;
using fova::has_link;
using fova::layout::write_le16;

namespace {

namespace geom = fova::geom;

constexpr int holdoff_indices = static_cast<int>(geom::holdoff_entries);
constexpr int gate_steps = static_cast<int>(geom::gate_entries);
constexpr size_t working_pixels = geom::max_pixels;  // the sensor's pixels, whatever the sub-array
constexpr uint16_t freeze_below = 200;               // ns: the hold-off stops moving under this
constexpr uint16_t gate_full = 1000;                 // tenths of a percent

// A snap averaged into the working image and the mean over all its entries:
// pixels outside the sub-array count as zeros. A snap or an average that
// fails has printed its message; the image keeps what it held.
double measure(FOVA_Camera *camera, std::array<double, working_pixels> &image) {
  FOVA_Prepare_Snap(camera);
  FOVA_Get_Snap(camera);
  FOVA_Average_Img(camera, image.data());
  double sum = 0.0;
  for (const double v : image) sum += v;
  return sum / static_cast<double>(working_pixels);
}

// Exposure time over the mean count, in ns; a count too small for 16 bits
// (none at all included) stores the largest value.
uint16_t dead_time_ns(double mean_count) {
  const double t = std::floor(2000.0 * 20.0 / mean_count + 0.5);
  return t <= 65535.0 ? static_cast<uint16_t>(t) : uint16_t{65535};
}

uint16_t nominal_dead_time_ns(int index) {
  return static_cast<uint16_t>(std::floor(index * 600.0 / 63.0 + 100.0 + 0.5));
}

// The gated count in tenths of a percent of the ungated one, at most 1000;
// nothing measured without the gate gives 0.
uint16_t gate_value(double gated, double ungated) {
  if (ungated == 0.0) return 0;
  const double v = gated / ungated * 1000.0 + 0.5;
  return v >= gate_full ? gate_full : static_cast<uint16_t>(v);
}

// A report line, printed on standard output and written to the text file.
[[gnu::format(printf, 2, 3)]] void report(fova::OutputFile &file, const char *format, ...) {
  std::array<char, 512> line{};
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line.data(), line.size(), format, args);
  va_end(args);
  if (n < 0) return;
  fova::messages::print(line.data());
  file.write(line.data(), std::min(static_cast<size_t>(n), line.size() - 1));
}

// The settings both procedures measure with: live mode off, advanced mode
// with the given exposure and frames, nothing corrected, gated or
// synchronised. The client is warned first that they replace its own.
void take_over_settings(FOVA_Camera *camera, const char *label, uint16_t exposure, uint32_t frames,
                        uint16_t integ_frames) {
  fova::messages::printf("(WARNING) %s: The Camera settings will be changed!\n", label);
  FOVA_Set_Live_Mode_OFF(camera);
  // Advanced mode first: only then does the exposure reach the settings.
  FOVA_Set_Advanced_Mode(camera, 1);
  FOVA_Set_Camera_Par(camera, exposure, frames, integ_frames);
  FOVA_Set_DeadTime_Correction(camera, 0);
  FOVA_Set_Gate_Mode(camera, 0);
  FOVA_Set_Sync_In_State(camera, 0);
  FOVA_Set_Background_Subtraction(camera, 0);
}

}  // namespace

int FOVA_Calibrate_DeadTime(FOVA_Camera *camera) {
  constexpr const char *label = "FOVA_CalibrateDeadTime";
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  if (fova::stream_running(camera)) return fail(label, RES_INVALID_OPERATION);
  take_over_settings(camera, label, 2000, 10, 1);

  fova::OutputFile file("Out.dat", "wb");
  if (!file.open()) return fail(label, RES_FILE_CREATE_FAILED);
  fova::messages::put_line("Digpot\tOld DT\tNominal DT\tPhotons\t\t\tNew DT");
  FOVA_Interface *link = camera->link;
  std::array<double, working_pixels> image{};
  std::array<uint16_t, holdoff_indices> measured{};
  bool frozen = false;
  for (int i = holdoff_indices - 1; i >= 0; --i) {
    // Once frozen, the remaining indices are measured at the hold-off where
    // the dead time first fell below the limit.
    if (!frozen) {
      FOVA_Interface_ChangeHoldOff(link, static_cast<uint16_t>(i));
      // The sweep leaves the camera at the last index it programmed.
      fova::choices(*camera).holdoff_programmed = true;
      fova::choices(*camera).holdoff_index = i;
    }
    const double mean = measure(camera, image);
    measured[static_cast<size_t>(i)] = dead_time_ns(mean);
    fova::messages::printf("%d\t%d\t%d\t\t%f\t\t%hu\n", i, link->holdoff_table[i],
                           nominal_dead_time_ns(i), mean, measured[static_cast<size_t>(i)]);
    if (measured[static_cast<size_t>(i)] < freeze_below) frozen = true;
  }

  std::array<uint8_t, 2 * holdoff_indices> bytes{};
  for (size_t i = 0; i < measured.size(); ++i) write_le16(&bytes[2 * i], measured[i]);
  file.write(bytes.data(), bytes.size());
  return file.close() ? RES_OK : fail(label, RES_FILE_CREATE_FAILED);
}

int FOVA_Calibrate_Gate(FOVA_Camera *camera) {
  constexpr const char *label = "FOVA_CalibrateGate";
  if (!has_link(camera)) return fail(label, RES_NULL_POINTER);
  if (fova::stream_running(camera)) return fail(label, RES_INVALID_OPERATION);
  take_over_settings(camera, label, 1040, 10000, 2);
  FOVA_Set_DeadTime(camera, 300);
  FOVA_Interface *link = camera->link;
  fova::messages::printf("%d\t%d\n", link->gate_width_lo, link->gate_width_hi);

  std::array<double, working_pixels> image{};
  const double ungated = measure(camera, image);
  std::array<double, gate_steps> gated{};
  {
    fova::OutputFile text("GateValues.txt", "w");
    if (!text.open()) return fail(label, RES_FILE_CREATE_FAILED);
    report(text, "Gate OFF counts: %.2f\n", ungated);
    FOVA_Set_Gate_Mode(camera, 1);
    report(text, "DCM\tOld Gate\tNominal Gate\tPhotons\t\tNew Gate\n");
    FOVA_Settings &s = *link->settings;
    for (int i = 0; i < gate_steps; ++i) {
      // The next snap's command word programs the gate from these.
      s.gate_width_code = 10 * i;
      s.gate_shift_code = 0;
      camera->gate_mode = 1;
      const double count = measure(camera, image);
      gated[static_cast<size_t>(i)] = count;
      report(text, "%d\t%.2f\t\t\t%d\t\t%.2f\t\t%.2f\n", 10 * i,
             static_cast<double>(static_cast<float>(link->gate_width_table[i]) / 10.0f), i, count,
             count / ungated * 100.0);
    }
    const bool written = text.close();
    fova::messages::print("\n");
    if (!written) return fail(label, RES_FILE_CREATE_FAILED);
  }

  fova::OutputFile file("gatecalib.dat", "wb");
  if (!file.open()) return fail(label, RES_FILE_CREATE_FAILED);
  std::array<uint8_t, 4 * gate_steps> bytes{};
  for (int i = 0; i < gate_steps; ++i) {
    write_le16(&bytes[2 * static_cast<size_t>(i)],
               gate_value(gated[static_cast<size_t>(i)], ungated));
    write_le16(&bytes[2 * static_cast<size_t>(gate_steps + i)],
               static_cast<uint16_t>(10 * i - 500));
  }
  file.write(bytes.data(), bytes.size());
  return file.close() ? RES_OK : fail(label, RES_FILE_CREATE_FAILED);
}
