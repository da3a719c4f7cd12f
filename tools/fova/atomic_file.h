// Every file the program writes itself is written whole or not at all: a
// failed write (a full disk, a file-size limit, a folder that went away)
// never leaves a torn file behind, and never costs the file that was there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace fova::cli {

// Writes `bytes` to a new temporary file beside `path`, flushes it to the
// disk and renames it over `path`. On any failure the temporary is removed,
// a file already at `path` stays as it was, and a Failure names the path,
// the system's reason and what was kept. Anything at `path` but a regular
// file (a folder, a symlink, a FIFO) is refused, neither replaced nor
// written through.
void write_file_atomically(const std::filesystem::path &path, std::span<const uint8_t> bytes);
void write_file_atomically(const std::filesystem::path &path, std::string_view text);

}  // namespace fova::cli
