// fova info: the modules found, the versions, and the calibration the
// camera carries, in physical units.
#include <cstdio>
#include <memory>

#include <CLI/CLI.hpp>

#include "camera_info.h"
#include "commands/commands.h"

namespace fova::cli {

void add_info(CLI::App &program, Commands &commands) {
  auto options = std::make_shared<ModuleOptions>();
  CLI::App *command = program.add_subcommand(
      "info", "Modules found, firmware and SDK versions, the camera's calibration ranges");
  add_module_options(*command, *options, ModuleUse::camera);
  commands.push_back({command, [options] {
                        const CameraSession session(*options, SubArray{}, Mode::normal);
                        print_camera_info(session, stdout);
                      }});
}

}  // namespace fova::cli
