// fova calibrate deadtime|gate: runs a self-calibration procedure of the
// SDK with a progress bar (minutes on a real camera), keeps its files and
// report in a folder and, with --write-flash, stores the new table in the
// configuration flash after confirmation.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include <CLI/CLI.hpp>

#include "atomic_file.h"
#include "calibration_checks.h"
#include "camera_session.h"
#include "commands/commands.h"
#include "failure.h"
#include "file_layout.h"
#include "flash_access.h"
#include "flash_backup.h"
#include "message_capture.h"
#include "paths.h"
#include "progress.h"
#include "terminal.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

// Runs either calibration through one path, run_calibrate, with a Procedure record supplying the
// SDK call, file names, sizes and sector. While the call runs, its messages pass through a
// RowCounter that drives the progress bar, and their text becomes the report. The table file the
// SDK leaves in the folder is then read back, compared with the values the camera holds and
// checked for fitness. Only with --write-flash, a table without a problem and a confirmation does
// it go on to the flash, and the camera must be closed before that.
struct CalibrateOptions {
  ModuleOptions module;
  std::string output_dir = ".";
  bool write_flash = false;
  bool yes = false;
};

// What differs between the two procedures.
struct Procedure {
  const char *name;
  int (*run)(FOVA_Camera *);
  const char *call;
  const char *table_header;  // first word of the report's header line
  long steps;                // report rows
  const char *table_file;    // what goes into the flash
  // Exact size demanded of the table file; the fixed indices used on the table later rely on it.
  uint32_t table_bytes;
  // Also tells the two procedures apart in run_calibrate, which picks the comparison and the light
  // check by it.
  uint16_t sector;
  const char *report_file;
};

// A missing file is reported here too: the unopened stream yields no bytes, so the message says it
// holds 0.
std::vector<uint8_t> read_bytes(const fs::path &path, uint32_t expected) {
  // The extra parentheses around the first iterator on the next line keep the declaration from
  // being read as a function.
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  if (bytes.size() != expected) {
    throw Failure(path.string() + " holds " + std::to_string(bytes.size()) + " bytes, not " +
                  std::to_string(expected));
  }
  return bytes;
}

// i counts 16-bit entries, not bytes: entry 63 is bytes 126 and 127. There is no bounds check, so
// the caller needs a table whose size read_bytes has confirmed.
int16_t le16(const std::vector<uint8_t> &bytes, size_t i) {
  return static_cast<int16_t>(read_le16(&bytes[2 * i]));
}

// The largest change(i) in size over first ... last, and its index.
struct Change {
  int by = 0;
  int at = 0;
};
template <typename ChangeAt>
Change largest_change(int first, int last, ChangeAt change) {
  Change largest;
  for (int i = first; i <= last; ++i) {
    // The sign is kept and the first of equally large changes wins: -3 at index 5 stays ahead of
    // +3 at index 9. If nothing differs, the result is 0 at index 0, whatever first is.
    if (std::abs(change(i)) > std::abs(largest.by)) largest = {change(i), i};
  }
  return largest;
}

void compare_dead_times(const FOVA_Interface &link, const std::vector<uint8_t> &table) {
  // Entries below holdoff_first are left out of the comparison, though the printed summary still
  // starts at index 0.
  const auto [worst, at] = largest_change(link.holdoff_first, 63, [&](int i) {
    // Dead times are unsigned, so the sign le16 gives must be undone: 40000 ns would otherwise
    // come out as -25536.
    return static_cast<uint16_t>(le16(table, static_cast<size_t>(i))) - link.holdoff_table[i];
  });
  std::printf(
      "New dead times: %u ns (index 0) to %u ns (index 63); largest change from the "
      "stored table %+d ns at index %d\n",
      static_cast<uint16_t>(le16(table, 0)), static_cast<uint16_t>(le16(table, 63)), worst, at);
}

void compare_gate(const FOVA_Interface &link, const std::vector<uint8_t> &table) {
  const auto [worst, at] = largest_change(link.gate_width_lo, link.gate_width_hi, [&](int i) {
    // Both tables hold tenths of a percent, one entry for every 10 codes: an entry of 553 at index
    // 55 means 55.3 % at code 550.
    return le16(table, static_cast<size_t>(i)) - link.gate_width_table[i];
  });
  std::printf(
      "New gate widths: %.1f %% (code 0) to %.1f %% (code 1000); largest change from the "
      "stored table %+.1f %% at code %d\n",
      le16(table, 0) / 10.0, le16(table, 100) / 10.0, worst / 10.0, at * 10);
}

// Counts the report rows (lines starting with a number) after the table's
// header line and redraws the bar for each.
class RowCounter {
 public:
  explicit RowCounter(const Procedure &procedure) : procedure_(procedure) {}

  // Called for each captured line. The lock covers the row count and the drawing together; draw
  // itself takes none, so run_calibrate calls it directly only before the capture is created and
  // after its release.
  void operator()(std::string_view line) {
    const std::lock_guard lock(mutex_);
    // Numbers printed ahead of the header are not rows, hence the flag; the header line itself is
    // not counted either.
    if (line.starts_with(procedure_.table_header)) {
      in_table_ = true;
    } else if (in_table_ && !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
      ++rows_;
    }
    // Lines that are not rows redraw too, so the elapsed time can move on between rows.
    draw(false);
  }

  void draw(bool force) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    status_.update(progress_bar(procedure_.name, rows_, procedure_.steps, elapsed), force);
  }
  void finish() { status_.finish(); }

 private:
  const Procedure &procedure_;
  std::mutex mutex_;
  StatusLine status_;
  bool in_table_ = false;
  long rows_ = 0;
  // Time runs from the construction of the counter, just before the procedure starts, and the
  // steady clock ignores changes to the system time.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void run_calibrate(const CalibrateOptions &options, const Procedure &procedure) {
  // Asking comes after minutes of measuring: refuse now what will be refused then.
  if (options.write_flash && !options.yes && !is_terminal(0)) {
    usage_error(
        "--write-flash asks for confirmation on a terminal; add --yes to write without "
        "asking");
  }
  const fs::path folder = resolve(options.output_dir);
  // Must come before the ScopedDirectory below, which enters this folder.
  make_folder(folder);
  CameraSession session(options.module, SubArray{}, Mode::advanced);
  FOVA_Camera *camera = session.camera();

  std::fprintf(stderr, "fova: calibrating the %s; this takes minutes on a real camera\n",
               procedure.name);
  int result = RES_OK;
  std::string report;
  {
    // The procedure writes its files into the working directory.
    const ScopedDirectory in_folder(folder);
    // Has to be declared before the capture, whose callback refers to it: locals are destroyed in
    // reverse order, so the counter outlives the capture.
    RowCounter counter(procedure);
    counter.draw(true);
    MessageCapture capture([&counter](std::string_view line) { counter(line); });
    result = procedure.run(camera);
    report = capture.release();
    counter.draw(true);
    counter.finish();
  }
  const fs::path report_path = folder / procedure.report_file;
  // Saved before the result is checked, so that a failed procedure still leaves its report to
  // read.
  write_file_atomically(report_path, report);
  if (options.module.verbose || result != RES_OK) std::fputs(report.c_str(), stdout);
  check(result, procedure.call);

  const fs::path table_path = folder / procedure.table_file;
  const std::vector<uint8_t> table = read_bytes(table_path, procedure.table_bytes);
  std::printf("Calibration of the %s done: %s (for flash sector %u), report %s\n", procedure.name,
              shown(table_path).c_str(), procedure.sector, shown(report_path).c_str());
  if (procedure.sector == deadtime_sector) {
    compare_dead_times(*camera->link, table);
  } else {
    std::printf("Gate table as text: %s\n", shown(folder / "GateValues.txt").c_str());
    compare_gate(*camera->link, table);
  }
  // A table from too little light, or one the camera cannot use, is no
  // calibration: it is kept in the folder but never stored.
  std::optional<std::string> problem = procedure.sector == deadtime_sector
                                           ? dead_time_light_problem(report)
                                           : gate_light_problem(report);
  // The light check takes precedence; the table's own check runs only if the light was sufficient,
  // so one reason is reported at most.
  if (!problem) problem = calibration_write_problem(procedure.sector, table);
  // Without --write-flash an unfit table is only a warning and the command still succeeds; with
  // it, the throw below ends the command, and --yes does not override that.
  if (problem && !options.write_flash) {
    std::fprintf(stderr, "fova: warning: %s; this table is not fit for the flash\n",
                 problem->c_str());
  }
  if (!options.write_flash) return;
  if (problem) {
    throw Failure("not writing " + shown(table_path) + " into the flash: " + *problem +
                  "; the flash was left unchanged");
  }

  const std::string question = "Write the new " + std::string(procedure.name) +
                               " table into flash sector " + std::to_string(procedure.sector) +
                               " of the module? Every later camera start reads it.";
  // Declining is a normal outcome, not a failure: the table and the report stay in the folder.
  if (!confirm(question, options.yes, "--yes")) {
    std::printf("The flash was left unchanged.\n");
    return;
  }
  // The maintenance connection replaces the camera design: the camera goes first.
  session.close();
  // The session object can still be asked for its module, because close() gives up only the
  // camera.
  const FlashConnection flash(session.module().directory, options.module.verbose);
  write_after_copy(flash, procedure.sector, table, folder);
  std::printf("Wrote %s into flash sector %u and read it back.\n", shown(table_path).c_str(),
              procedure.sector);
  if (session.simulated() && std::getenv("FOVASIM_FLASH") == nullptr) {
    std::printf(
        "(The simulated camera keeps its flash only for this run unless FOVASIM_FLASH "
        "names a file.)\n");
  }
}

}  // namespace

void add_calibrate(CLI::App &program, Commands &commands) {
  // Static because the stored commands keep pointers to these records and run after this function
  // has returned.
  static const Procedure dead_time{
      "dead time", &FOVA_Calibrate_DeadTime, "FOVA_Calibrate_DeadTime", "Digpot", 64, "Out.dat",
      128,         deadtime_sector,          "deadtime-report.txt"};
  static const Procedure gate{
      "gate", &FOVA_Calibrate_Gate, "FOVA_Calibrate_Gate", "DCM", 101, "gatecalib.dat",
      404,    gate_sector,          "gate-report.txt"};
  // Both subcommands write into this one struct, which works because exactly one of them is
  // accepted per run.
  auto options = std::make_shared<CalibrateOptions>();
  CLI::App *command = program.add_subcommand(
      "calibrate", "Self-calibration of the dead time or the gate, optionally into the flash");
  command->require_subcommand(1, 1);
  // The light each needs: the checks of the reports refuse a table measured
  // in less.
  constexpr const char *dead_time_light =
      "Light: a steady light that saturates the detector, at least 40 counts per pixel in the "
      "40 us frames it takes (well above 1e8 photons/s per pixel; the simulated camera's scene "
      "flood). The dead time of a hold-off index is the exposure over the count, which holds "
      "only in saturation.";
  constexpr const char *gate_light =
      "Light: a steady, even light well below saturation, at least 0.8 counts per pixel in "
      "each 41.6 us image without the gate (2e4 photons/s per pixel or more, and well below "
      "the 3e6/s that the 300 ns dead time it sets can count; the simulated camera's scene "
      "uniform), unchanged for the whole run: each gate width is measured as its share of the "
      "ungated count.";
  for (const auto &[name, procedure, summary, light] :
       {std::tuple{"deadtime", &dead_time,
                   "Measure the dead time of every hold-off index (in saturating light)",
                   dead_time_light},
        std::tuple{
            "gate", &gate,
            "Measure the light each gate width lets through (in steady light below saturation)",
            gate_light}}) {
    CLI::App *sub = command->add_subcommand(name, summary);
    sub->footer(light);
    sub->add_option("-d,--output-dir", options->output_dir, "Folder for the files and the report")
        ->capture_default_str();
    sub->add_flag("--write-flash", options->write_flash,
                  "Store the new table in the configuration flash (asks first)");
    sub->add_flag("-y,--yes", options->yes, "Do not ask before writing the flash");
    add_module_options(*sub, options->module, ModuleUse::camera);
    // Points at the static record, not at the loop's tuple, so it stays valid after the loop.
    const Procedure *chosen = procedure;  // a structured binding is not captured everywhere
    commands.push_back({sub, [options, chosen] { run_calibrate(*options, *chosen); }});
  }
}

}  // namespace fova::cli
