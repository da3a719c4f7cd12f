/*
 * Adds the camera module options to a command and turns the parsed values into a loaded library.
 * open_module() settles the folder first, then passes the scene through the environment, then
 * loads the library. Whether the module is simulated is asked of the loaded library, so the
 * options that need the simulated camera are checked last.
 */
#include "module_options.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <CLI/CLI.hpp>

#include "failure.h"
#include "paths.h"
#include "wait_clock.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

// With the error code a missing or unreadable path counts as no module instead of throwing.
bool holds_module(const fs::path &directory) {
  std::error_code ignored;
  return fs::is_regular_file(directory / FOVA_MODULE_FILE, ignored);
}

}  // namespace

fs::path simulated_module_directory() {
  const fs::path here = program_directory();
  // The program's own folder goes first, so a module lying beside it wins over the one at the
  // relative path.
  for (const fs::path &candidate : {here, (here / FOVA_SIM_FROM_BIN).lexically_normal()}) {
    if (holds_module(candidate)) return candidate;
  }
  throw Failure(
      "no module library here and no simulated camera module beside the program "
      "(looked in " +
      here.string() + " and " + (here / FOVA_SIM_FROM_BIN).lexically_normal().string() +
      "); name the folder that holds " FOVA_MODULE_FILE " with --module-dir, or start fova in it");
}

namespace {

fs::path module_directory(const std::string &requested) {
  // A folder named by the user gets no fallback: if it holds no module the command fails instead
  // of running on the simulated camera.
  if (!requested.empty()) {
    const fs::path directory = resolve(requested);
    if (!holds_module(directory)) {
      throw Failure("no module library " FOVA_MODULE_FILE " in " + directory.string() +
                    " (--module-dir names the folder that holds it; without --module-dir fova "
                    "takes the working directory's, else the simulated camera's)");
    }
    return directory;
  }
  if (holds_module(start_directory())) return start_directory();
  const fs::path directory = simulated_module_directory();
  std::fprintf(stderr,
               "fova: no module library in the working directory; using the simulated camera "
               "module in %s\n",
               directory.c_str());
  return directory;
}

}  // namespace

void add_module_options(CLI::App &command, ModuleOptions &options, ModuleUse use) {
  const char *group = "Camera module";
  command
      .add_option("--module-dir", options.module_dir,
                  "Folder holding " FOVA_MODULE_FILE
                  " (default: the working directory if it "
                  "holds one, else the simulated camera that comes with fova)")
      ->group(group);
  std::vector<std::string> names;
  for (const SceneInfo &scene : scenes) names.emplace_back(scene.name);
  command.add_option("--scene", options.scene, "Scene of the simulated camera")
      ->check(CLI::IsMember(names))
      ->group(group);
  // An option that is not offered leaves its field at the default, so open_module() can test the
  // same fields for every command.
  if (use != ModuleUse::flash) {
    command.add_option("--serial", options.serial, "Serial number of the module to open")
        ->group(group);
  }
  if (use == ModuleUse::camera) {
    command
        .add_flag("--virtual-clock", options.virtual_clock,
                  "Simulated camera only: the SDK's fixed waits move the simulated clock "
                  "instead of passing in real time")
        ->group(group);
  }
  command.add_flag("-v,--verbose", options.verbose, "Show the SDK's start-up lines")->group(group);
}

Module open_module(const ModuleOptions &options) {
  const fs::path directory = module_directory(options.module_dir);
  // The simulated camera takes its scene from the environment when it is
  // first used, which is later than this.
  if (!options.scene.empty()) setenv("FOVASIM_SCENE", options.scene.c_str(), 1);
  Module module{directory, ModuleLibrary(directory / FOVA_MODULE_FILE)};

  if (!module.library.simulated()) {
    if (!options.scene.empty()) usage_error("--scene needs the simulated camera module");
    if (options.virtual_clock) usage_error("--virtual-clock needs the simulated camera module");
    if (options.unplug_after_s) usage_error("--unplug-after needs the simulated camera module");
    if (options.stall_after_s) usage_error("--stall-after needs the simulated camera module");
    return module;
  }
  if (options.virtual_clock) {
    module.library.sim()->clock_set_manual(1);
    // The sleep function belongs to the module library, which therefore has to stay loaded while
    // waits are routed to it.
    route_waits(module.library.sim()->clock_sleep_us);
  }
  // The module ignores a scene name it does not know.
  const char *scene = std::getenv("FOVASIM_SCENE");
  if (scene == nullptr || !scene_named(scene)) scene = "uniform";
  std::fprintf(stderr, "fova: running on the simulated camera (scene %s%s)\n", scene,
               options.virtual_clock ? ", virtual clock" : "");
  return module;
}

}  // namespace fova::cli
