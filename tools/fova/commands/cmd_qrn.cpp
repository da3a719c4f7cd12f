// fova qrn: raw QRN bytes from a pipe of the camera into a file.
#include <array>
#include <cstdio>
#include <memory>

#include <CLI/CLI.hpp>

#include "camera_session.h"
#include "commands/commands.h"
#include "failure.h"
#include "option_ranges.h"
#include "paths.h"

namespace fova::cli {
namespace {

// The QRN data must not exceed the acquisition buffer.
constexpr int32_t max_bytes = 256 * 1024 * 1024;
// The first pipe that carries no image data.
constexpr int16_t default_pipe = 0xA4;
// An exposure other than the normal-mode one keeps the camera at 8-bit
// pixels: its status word then reads 0, which the QRN read requires.
constexpr uint16_t quiet_exposure = 2000;

struct QrnOptions {
  ModuleOptions module;
  int32_t bytes = 1024 * 1024;
  int16_t pipe = default_pipe;
  std::string output = "qrn.bin";
};

void run_qrn(const QrnOptions &options) {
  const std::filesystem::path output = resolve(options.output);
  CameraSession session(options.module, SubArray{}, Mode::advanced);
  FOVA_Camera *camera = session.camera();
  check(FOVA_Set_Camera_Par(camera, quiet_exposure, 1, 1), "FOVA_Set_Camera_Par");
  check(FOVA_Apply_settings(camera), "FOVA_Apply_settings");

  const int result = FOVA_Interface_AcquireQRNData(camera->link, options.bytes, options.pipe);
  std::array<char, 48> call{};
  std::snprintf(call.data(), call.size(), "FOVA_Interface_AcquireQRNData (pipe 0x%02X)",
                static_cast<unsigned>(options.pipe));
  if (result == RES_PIPE_READ_FAILED) {
    throw Failure(std::string(call.data()) + " failed: " + result_text(result) +
                  " No QRN data came from this pipe (the default pipe is 0xA4).");
  }
  if (result < 0) {
    std::array<char, 120> why{};
    std::snprintf(why.data(), why.size(),
                  " failed: the camera status word is 0x%04X; a QRN read needs it to be 0",
                  static_cast<unsigned>(-result));
    throw Failure(std::string(call.data()) + why.data());
  }
  if (FOVA_Interface_WriteDataToDisk(camera->link, output.c_str(),
                                     static_cast<uint32_t>(options.bytes)) != 0) {
    throw Failure("FOVA_Interface_WriteDataToDisk failed: cannot write " + output.string());
  }
  std::printf("Wrote %s of QRN data from pipe 0x%02X to %s\n",
              count(static_cast<uintmax_t>(options.bytes), "byte").c_str(),
              static_cast<unsigned>(options.pipe), shown(output).c_str());
}

}  // namespace

void add_qrn(CLI::App &program, Commands &commands) {
  auto options = std::make_shared<QrnOptions>();
  CLI::App *command = program.add_subcommand("qrn", "Raw QRN bytes from the camera into a file");
  command->add_option("-b,--bytes", options->bytes, "Bytes to read")
      ->check(between(1, max_bytes))
      ->capture_default_str();
  command->add_option("--pipe", options->pipe, "Pipe-out address, 0xA0 to 0xBF")
      ->check(between(0xA0, 0xBF, "0xA0 to 0xBF"))
      ->default_str("0xA4");
  command->add_option("-o,--output", options->output, "File to write")->capture_default_str();
  add_module_options(*command, options->module, ModuleUse::camera);
  commands.push_back({command, [options] { run_qrn(*options); }});
}

}  // namespace fova::cli
