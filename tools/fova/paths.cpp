/*
 * Ties path handling to one remembered start directory: resolve makes arguments absolute against
 * it and shown shortens them again for messages. start_directory must first be called before a
 * ScopedDirectory exists, or it would remember the wrong folder.
 */
#include "paths.h"

#include <system_error>

#include "failure.h"

namespace fs = std::filesystem;

namespace fova::cli {

const fs::path &start_directory() {
  static const fs::path directory = fs::current_path();
  return directory;
}

fs::path resolve(const fs::path &path) {
  if (path.is_absolute()) return path.lexically_normal();
  return (start_directory() / path).lexically_normal();
}

fs::path program_directory() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) throw Failure("cannot find the program's own folder: " + error.message());
  return exe.parent_path();
}

ScopedDirectory::ScopedDirectory(const fs::path &directory) : previous_(fs::current_path()) {
  std::error_code error;
  fs::current_path(directory, error);
  if (error) throw Failure("cannot enter " + directory.string() + ": " + error.message());
}

// Uses the error_code form because an exception leaving a destructor would end the program.
ScopedDirectory::~ScopedDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

void make_folder(const fs::path &folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder)) {
    throw Failure("cannot use " + folder.string() +
                  " as a folder: " + (error ? error.message() : "it is a file"));
  }
}

std::string shown(const fs::path &path) {
  const fs::path relative = path.lexically_relative(start_directory());
  // An empty result or a leading ".." means the path is not inside the start directory. From
  // /home/u, /home/u/out/a stays "out/a", while /tmp/a is shown in full.
  if (relative.empty() || *relative.begin() == "..") return path.string();
  return relative.string();
}

}  // namespace fova::cli
