// Which module library a command opens, and how the simulated camera runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "sim_module.h"

namespace CLI {
class App;
}

namespace fova::cli {

struct ModuleOptions {
  std::string module_dir;      // empty: the working directory, else the simulated module
  std::string scene;           // simulated camera only
  std::string serial;          // "" opens whichever module is present
  bool virtual_clock = false;  // simulated camera only
  bool verbose = false;        // show the SDK's start-up lines
  // Simulated camera only, offered by `fova stream`: seconds into the
  // recording at which the camera is unplugged, or stops delivering frames.
  std::optional<double> unplug_after_s;
  std::optional<double> stall_after_s;
};

enum class ModuleUse { camera, camera_real_time, flash };

// Adds the options to a command. Commands that watch the camera in real
// time (live, stream) offer no virtual clock; flash access takes no serial.
void add_module_options(CLI::App &command, ModuleOptions &options, ModuleUse use);

struct Module {
  std::filesystem::path directory;
  ModuleLibrary library;
};

// The simulated module that comes with the program: beside it in the build
// tree, in the library folder once installed.
std::filesystem::path simulated_module_directory();

// Finds the module library (saying so when it falls back on the simulated
// module), chooses the scene, loads the library, checks the options that
// need the simulated camera and says once that it runs on it.
Module open_module(const ModuleOptions &options);

}  // namespace fova::cli
