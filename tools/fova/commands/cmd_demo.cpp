// fova demo: a guided tour on the simulated camera in about a minute. Every
// output lands in one folder; each step says what it made.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include "acquisition.h"
#include "atomic_file.h"
#include "camera_info.h"
#include "commands/commands.h"
#include "failure.h"
#include "image_files.h"
#include "interrupt.h"
#include "output_checks.h"
#include "paths.h"
#include "render/heatmap.h"
#include "render/heatmap_png.h"
#include "render/svg_plot.h"
#include "snap_output.h"
#include "stream_recorder.h"
#include "terminal.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

// Runs a guided tour of five steps over one camera session: it prints the camera's details, takes
// a snap, correlates a second one, streams to disk and reads a frame back, then lists the folder.
// Each acquiring step picks its own scene and frame settings, but the camera mode carries over:
// the snap step switches advanced mode off, the correlation step relies on that, and the stream
// step switches it on. Reordering the steps therefore changes what they measure. A thrown Failure
// ends the tour and leaves the files written so far in the folder.
struct DemoOptions {
  ModuleOptions module;
  std::string folder = "fova-demo";
};

constexpr uint32_t snap_frames = 2000;
// At the 20.74 us frame period of normal mode, 50000 frames span about 1.04 s, roughly a thousand
// of the 1 ms correlation times that the step looks for.
constexpr uint32_t correlation_frames = 50000;
constexpr int32_t correlation_channels = 10;
constexpr uint16_t stream_exposure = 5000;  // 100 us
constexpr double stream_seconds = 2;

// The total of 5 is part of the text, so adding or dropping a step means changing it here as well
// as the numbers the callers pass.
void heading(int step, const char *text) { std::printf("\n== %d/5  %s\n", step, text); }

// The name must be one that scene_named knows, as the result is dereferenced untested. The library
// must be the simulated one, which run_demo establishes before its first step.
void use_scene(const CameraSession &session, const char *name) {
  const SceneInfo scene = *scene_named(name);
  if (session.module().library.sim()->set_scene(0, scene.kind, scene.rate, scene.rate_low,
                                                scene.tau_s) != FOVASIM_OK) {
    throw Failure(std::string("the simulated camera refused the scene ") + name);
  }
}

void step_info(const CameraSession &session, const fs::path &folder) {
  heading(1, "The camera: versions and calibration");
  print_camera_info(session, stdout);
  const fs::path file = folder / "info.txt";
  // Printed into memory, then written whole.
  struct Text {
    char *data = nullptr;
    size_t size = 0;
    // open_memstream allocates the buffer with malloc and leaves it to the caller, so it is freed
    // here, also when printing throws.
    ~Text() { std::free(data); }
  } text;
  {
    // The inner scope closes the stream before the text is used: data and size are only dependable
    // after a flush or close. The stream must also go before text, whose members it updates on
    // closing.
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> out(open_memstream(&text.data, &text.size),
                                                         &std::fclose);
    if (!out) throw Failure("cannot write " + file.string());
    print_camera_info(session, out.get());
  }
  write_file_atomically(file, std::string_view(text.data, text.size));
  std::printf("-> %s\n", shown(file).c_str());
}

void step_snap(CameraSession &session, const fs::path &folder) {
  heading(2, "A snap of the pattern scene, saved as TIFF, with its mean and deviation images");
  FOVA_Camera *camera = session.camera();
  use_scene(session, "pattern");
  check(FOVA_Set_Advanced_Mode(camera, 0), "FOVA_Set_Advanced_Mode");
  // The exposure counts steps of 20 ns: 1037 x 20 ns = 20.74 us per frame.
  check(FOVA_Set_Camera_Par(camera, 1037, snap_frames, 1), "FOVA_Set_Camera_Par");
  take_snap(camera);
  print_snap_summary(camera);
  save_snap(camera, folder / "snap.tif", SnapFormat::tiff);
  write_snap_statistics(camera, folder / "snap");
  // Descriptor 1 is standard output; when it is redirected to a file or a pipe, the
  // block-character picture is left out.
  if (is_terminal(1)) {
    std::vector<double> mean(static_cast<size_t>(camera->link->settings->n_pixels));
    check(FOVA_Average_Img(camera, mean.data()), "FOVA_Average_Img");
    // Picture and colour bar take the same range, so that a colour in one reads off correctly on
    // the other.
    const Range range = range_of(mean);
    std::printf("%s%s\n", halfblock_heatmap(mean, 32, 32, range).c_str(),
                colour_bar(range, 32).c_str());
  }
}

void step_correlation(CameraSession &session, const fs::path &folder) {
  heading(3, "The correlation image of blinking emitters (1 ms correlation time)");
  FOVA_Camera *camera = session.camera();
  use_scene(session, "blinking");
  check(FOVA_Set_Camera_Par(camera, 1037, correlation_frames, 1), "FOVA_Set_Camera_Par");
  // Mode 1 is multi-tau; 10 channels give 8 x (10 + 1) = 88 lags.
  check(FOVA_Set_Correlation_Mode(camera, 1, correlation_channels, 1), "FOVA_Set_Correlation_Mode");
  take_snap(camera);
  print_snap_summary(camera);
  check(FOVA_Correlation_Img(camera), "FOVA_Correlation_Img");
  const fs::path file = folder / "blinking.corr";
  check(FOVA_Save_Correlation_Img(camera, file.c_str()), "FOVA_Save_Correlation_Img");
  const CorrIm &image = *camera->corr_image;
  std::vector<double> tau(image.tau, image.tau + image.n_lags);
  std::vector<double> mean(tau.size(), 0.0);
  // The curves lie pixel after pixel, n_lags values each, so lag j of pixel p is at p x n_lags +
  // j. The index is widened to size_t before multiplying, and dividing each term by n_pixels makes
  // the sum the mean.
  for (int32_t p = 0; p < image.n_pixels; ++p) {
    for (int32_t j = 0; j < image.n_lags; ++j) {
      mean[static_cast<size_t>(j)] +=
          image.curves[static_cast<size_t>(p) * image.n_lags + j] / image.n_pixels;
    }
  }
  std::vector<Curve> curves{{"mean of all pixels", tau, mean, true}};
  // Labels count from 1 in rows of 32: pixel 0 becomes 1:1, and pixel 528 becomes 17:17, since 528
  // / 32 = 16 with remainder 16. The 32 holds for the full-width area the session is opened with.
  for (const int p : {0, 528}) {
    const double *curve = image.curves + static_cast<size_t>(p) * image.n_lags;
    curves.push_back({"pixel " + std::to_string(p / 32 + 1) + ":" + std::to_string(p % 32 + 1), tau,
                      std::vector<double>(curve, curve + image.n_lags), false});
  }
  const fs::path plot = folder / "blinking.svg";
  write_lag_plot_svg(plot, "Blinking emitters: intensity autocorrelation (multi-tau)", "g2(lag)",
                     curves);
  std::printf("Correlation image %s (%d lags of %d pixels), plot %s\n", shown(file).c_str(),
              image.n_lags, image.n_pixels, shown(plot).c_str());
  // g2 - 1 of two-state emitters falls as exp(-lag / tau).
  const double excess = mean[0] - 1.0;
  // Looks for the first lag where the excess over 1 has dropped to 1/e of its value at the first
  // lag. With mean[0] = 1.5 the excess is 0.5 and the limit 0.184, so the first lag with a mean of
  // 1.184 or less is reported. The result is one of the measured lags, not interpolated. Nothing
  // is printed when the curve starts at or below 1, or never falls that far.
  for (size_t j = 1; j < mean.size() && excess > 0; ++j) {
    if (mean[j] - 1.0 <= excess / std::exp(1.0)) {
      std::printf(
          "The mean curve falls to 1/e of its excess at %s (the emitters' correlation time "
          "is %s)\n",
          format_seconds(tau[j]).c_str(), format_seconds(scene_named("blinking")->tau_s).c_str());
      break;
    }
  }
}

void step_stream(CameraSession &session, const fs::path &folder) {
  heading(4, "A short continuous acquisition, read back");
  FOVA_Camera *camera = session.camera();
  use_scene(session, "pattern");
  check(FOVA_Set_Advanced_Mode(camera, 1), "FOVA_Set_Advanced_Mode");
  // Advanced mode comes first, and the exposure is then 5000 x 20 ns = 100 us.
  check(FOVA_Set_Camera_Par(camera, stream_exposure, 10, 1), "FOVA_Set_Camera_Par");
  // The tour's folder is its own: an earlier tour's set makes way.
  remove_earlier_set(stream_set_on_disk(folder / "stream"));
  const StreamResult result = record_stream(camera, folder / "stream", {stream_seconds, 0, 0.1});
  print_stream_result(result);
  // The summary is printed before either failure is thrown, so the user still sees how far the
  // recording got. Past these two tests there is a frame to read back.
  if (!result.failure.empty()) throw Failure(stream_failure(result));
  if (result.frames == 0) throw Failure("the stream recorded no frame");

  const fs::path first = result.files.front();
  const ImageFileInfo info = inspect_image_file(first);
  std::vector<uint16_t> pixels(static_cast<size_t>(info.rows) * info.cols);
  std::array<uint16_t, 2> dims{};
  // Frames are numbered from 1, so the frame count is also the number of the last one. It is the
  // last frame of the set's first file, which is not the last of the recording if the set runs
  // over several files.
  const auto last = static_cast<int32_t>(info.frames);
  check(FOVA_ReadFOVAFileFormatImage(first.c_str(), last, pixels.data(), dims.data()),
        "FOVA_ReadFOVAFileFormatImage");
  const std::vector<double> values(pixels.begin(), pixels.end());
  const fs::path png = folder / "stream_last_frame.png";
  write_heatmap_png(png, values, dims[0], dims[1], range_of(values));
  std::printf("Read frame %d back from %s -> %s\n", last, shown(first).c_str(), shown(png).c_str());
}

void run_demo(const DemoOptions &given) {
  // Works on a copy because the parsed options are const and the module folder may have to be
  // filled in.
  DemoOptions options = given;
  // The tour is for the simulated camera, whatever the working directory holds.
  if (options.module.module_dir.empty()) options.module.module_dir = simulated_module_directory();
  const fs::path folder = resolve(options.folder);
  make_folder(folder);

  std::printf("The FOVA camera tour: every file goes to %s\n", shown(folder).c_str());
  const InterruptGuard interrupt;
  CameraSession session(options.module, SubArray{}, Mode::normal);
  // A folder given with --module-dir can hold the module of a real camera. The steps set scenes
  // through the simulator's interface, so the tour stops here before the first of them.
  if (!session.simulated()) throw Failure("the demo runs on the simulated camera only");
  step_info(session, folder);
  step_snap(session, folder);
  step_correlation(session, folder);
  step_stream(session, folder);
  session.close();

  heading(5, "What the tour made");
  std::vector<fs::path> files;
  // Lists everything in the folder, including files that were there before the tour. Directory
  // iteration has no defined order, hence the sort.
  for (const auto &entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path &file : files) {
    std::printf("  %-28s %10ju bytes\n", file.filename().c_str(), fs::file_size(file));
  }
  std::printf("Open the .png and .svg files in a viewer; `fova read %s` shows a stream frame.\n",
              shown(folder / "stream.fova").c_str());
}

}  // namespace

void add_demo(CLI::App &program, Commands &commands) {
  // The parser writes into these fields through references, and the command runs only after
  // add_demo has returned. The lambda's shared pointer keeps them alive until then.
  auto options = std::make_shared<DemoOptions>();
  CLI::App *command = program.add_subcommand(
      "demo", "A one-minute guided tour on the simulated camera; its files go to one folder");
  command->add_option("-d,--output-dir", options->folder, "Folder for the tour's files")
      ->capture_default_str();
  command->add_option("--module-dir", options->module.module_dir,
                      "Folder holding the simulated camera module (default: the one that comes "
                      "with fova)");
  command->add_flag("-v,--verbose", options->module.verbose, "Show the SDK's start-up lines");
  commands.push_back({command, [options] { run_demo(*options); }});
}

}  // namespace fova::cli
