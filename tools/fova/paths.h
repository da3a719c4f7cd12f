// File arguments are the user's: they are resolved against the folder the
// program started in, although the program works from the module's folder
// while it opens a camera.
#pragma once

#include <filesystem>
#include <string>

namespace fova::cli {

// The working directory at start (remembered on first call, which main
// makes before anything changes directory).
const std::filesystem::path &start_directory();

// `path` made absolute against the start directory.
std::filesystem::path resolve(const std::filesystem::path &path);

// The folder that holds this program's executable.
std::filesystem::path program_directory();

// Makes `directory` the working directory for the life of the guard and then
// returns to the previous one.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::filesystem::path &directory);
  ~ScopedDirectory();
  ScopedDirectory(const ScopedDirectory &) = delete;
  ScopedDirectory &operator=(const ScopedDirectory &) = delete;

 private:
  std::filesystem::path previous_;
};

// Creates the folder (and its parents) unless it exists; throws a Failure
// naming it otherwise.
void make_folder(const std::filesystem::path &folder);

// A path for messages: relative to the start directory when it lies inside it.
std::string shown(const std::filesystem::path &path);

}  // namespace fova::cli
