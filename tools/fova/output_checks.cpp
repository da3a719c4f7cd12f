/*
 * Decides whether output can be written and throws a Failure that names the path and the cause
 * when it cannot; a stream short of space is just warned of. A single file passes check_folder and
 * then entry_type. A stream set passes the same folder check, is then listed by
 * stream_set_on_disk, and the list that check_stream_output gives is what remove_earlier_set
 * deletes. The space functions compare a need with free_bytes. Nothing is remembered between
 * calls, so an answer holds for the moment it is given.
 */
#include "output_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "failure.h"
#include "file_layout.h"
#include "paths.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

// A TIFF page's directory with its values takes about 214 bytes.
constexpr uintmax_t tiff_header_bytes = 8;
constexpr uintmax_t tiff_page_bytes = 256;

std::string reason(int error) { return std::generic_category().message(error); }

std::string megabytes(double bytes) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f MB", bytes / 1e6);
  return text.data();
}

[[noreturn]] void refuse(const fs::path &path, const std::string &why) {
  throw Failure("cannot write " + shown(path) + ": " + why);
}

// Creating a file is the one test of a folder that holds for every writer
// and file system (permissions, which root passes, read-only mounts, file
// systems that take no files). The file has no name where the file system
// allows that, else it is removed at once. Gives 0 or the errno.
int creation_error(const fs::path &folder) {
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    ::close(unnamed);
    return 0;
  }
  // These three errors mean that the kernel or the file system does not support unnamed files,
  // which says nothing about named ones, so the test goes on with mkstemp. Other errors, such as
  // EACCES or EROFS, are the answer itself.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  std::string name = (folder / ".fova-check-XXXXXX").string();
  // mkstemp writes the chosen name over the six X, so the string has to be a modifiable copy, and
  // unlink then uses the changed name.
  const int named = ::mkstemp(name.data());
  if (named < 0) return errno;
  ::unlink(name.c_str());
  ::close(named);
  return 0;
}

// `path` serves the message alone; the tests are on `folder`. They run from existence to type to a
// trial creation, so the refusal gives the most specific cause. An empty folder, as a bare file
// name has for its parent, fails at stat with ENOENT.
void check_folder(const fs::path &folder, const fs::path &path) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    // errno is copied first because building the message makes calls that may change it.
    const int error = errno;
    refuse(path, "its folder " + shown(folder) +
                     (error == ENOENT ? " does not exist (" + reason(error) + ")"
                                      : ": " + reason(error)));
  }
  if (!S_ISDIR(status.st_mode)) {
    refuse(path, "its folder " + shown(folder) + " is not a folder (" + reason(ENOTDIR) + ")");
  }
  if (const int error = creation_error(folder)) {
    refuse(path, "no file can be created in its folder " + shown(folder) + ": " + reason(error));
  }
}

// What is at `path`: nothing (nullopt) or its type bits; throws for a path
// that cannot be looked at.
std::optional<mode_t> entry_type(const fs::path &path) {
  struct stat status {};
  // lstat does not follow links, so a link is reported as S_IFLNK even when its target is missing
  // or is a regular file.
  if (::lstat(path.c_str(), &status) == 0) return status.st_mode & S_IFMT;
  const int error = errno;
  if (error != ENOENT) refuse(path, reason(error));
  return std::nullopt;
}

// k of BASEk.fova (1 for BASE.fova); nullopt for a name of no set member.
std::optional<uintmax_t> set_number(const std::string &name, const std::string &stem) {
  constexpr std::string_view extension = ".fova";
  // The length test comes first so that stem and extension cannot overlap in the name; without it
  // the length of `digits` below could wrap around.
  if (name.size() < stem.size() + extension.size() || !name.starts_with(stem) ||
      !name.ends_with(extension)) {
    return std::nullopt;
  }
  const std::string_view digits(name.data() + stem.size(),
                                name.size() - stem.size() - extension.size());
  if (digits.empty()) return 1;
  uintmax_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars stops at the first character that is no digit, so `end` must be checked to refuse
  // trailing text. A number too large for uintmax_t comes back as an error and is refused too.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.front() == '0' ||
      number < 2) {
    return std::nullopt;
  }
  return number;
}

std::string names(const std::vector<fs::path> &files) {
  std::string text;
  for (const fs::path &file : files) text += (text.empty() ? "" : ", ") + shown(file);
  return text;
}

}  // namespace

void check_output_file(const fs::path &path, bool overwrite) {
  const fs::path folder = path.parent_path();
  check_folder(folder, path);
  const std::optional<mode_t> type = entry_type(path);
  if (!type) return;
  // A folder is refused before the overwrite test, since the option would not help there.
  if (*type == S_IFDIR) refuse(path, "it is a folder (" + reason(EISDIR) + "); give a file name");
  if (!overwrite) {
    throw Failure(shown(path) + " exists; give another name, or --overwrite to replace it");
  }
  if (*type != S_IFREG) {
    refuse(path, std::string(*type == S_IFLNK ? "it is a symbolic link" : "it is no regular file") +
                     ", which is never replaced");
  }
}

void check_output_files(std::initializer_list<fs::path> paths, bool overwrite) {
  for (const fs::path &path : paths) check_output_file(path, overwrite);
}

uintmax_t free_bytes(const fs::path &folder) {
  struct statvfs space {};
  if (::statvfs(folder.c_str(), &space) != 0) {
    const int error = errno;
    throw Failure("cannot tell the free space in " + shown(folder) + ": " + reason(error));
  }
  // f_bavail leaves out the blocks reserved for root and counts in units of f_frsize, not f_bsize.
  // The cast comes before the product so that it is computed in the wide type.
  return static_cast<uintmax_t>(space.f_bavail) * space.f_frsize;
}

void check_free_space(const fs::path &file, uintmax_t bytes) {
  const fs::path folder = file.parent_path();
  const uintmax_t free = free_bytes(folder);
  // An exact fit passes.
  if (free >= bytes) return;
  throw Failure("not enough free space for " + shown(file) + ": it takes about " +
                megabytes(static_cast<double>(bytes)) + ", the file system of " + shown(folder) +
                " has " + megabytes(static_cast<double>(free)) + " free (" + reason(ENOSPC) + ")");
}

// For 10 frames of 8000 bytes, tiff gives 8 + 10 * (8000 + 256) = 82568 and tiff_lzw gives 8 + 10
// * (8000 + 1000 + 256) = 92568. The products are not checked for overflow, so the caller keeps
// the counts in range.
uintmax_t snap_file_bytes(uintmax_t frames, uintmax_t frame_bytes, SnapFormat format) {
  switch (format) {
    case SnapFormat::raw:
      return image_header_bytes + frames * frame_bytes;
    case SnapFormat::tiff:
      return tiff_header_bytes + frames * (frame_bytes + tiff_page_bytes);
    case SnapFormat::tiff_lzw:
      return tiff_header_bytes + frames * (frame_bytes + frame_bytes / 8 + tiff_page_bytes);
  }
  return 0;
}

std::vector<fs::path> stream_set_on_disk(const fs::path &base) {
  const fs::path folder = base.parent_path();
  const std::string stem = base.filename().string();
  std::vector<std::pair<uintmax_t, fs::path>> found;
  std::error_code error;
  // The error_code forms keep the iterator from throwing. A failure while opening or advancing
  // ends the loop and is reported below, so a partial list is never returned.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (const auto number = set_number(it->path().filename().string(), stem)) {
      found.emplace_back(*number, it->path());
    }
  }
  if (error) throw Failure("cannot list the folder " + shown(folder) + ": " + error.message());
  // Directory order is arbitrary; sorting the pairs by number puts run2 before run10, which
  // sorting by name would not.
  std::sort(found.begin(), found.end());
  std::vector<fs::path> files;
  for (auto &[number, file] : found) files.push_back(std::move(file));
  return files;
}

std::vector<fs::path> check_stream_output(const fs::path &base, bool overwrite) {
  fs::path first = base;
  // Appended rather than set with replace_extension, which would cut a base such as "run.1" down
  // to "run".
  first += ".fova";
  check_folder(base.parent_path(), first);
  std::vector<fs::path> earlier = stream_set_on_disk(base);
  for (const fs::path &file : earlier) {
    // Refused even with `overwrite`, because fs::remove would delete an empty folder. A file that
    // has vanished since the listing gives nullopt, which is unequal to S_IFDIR and passes.
    if (entry_type(file) == S_IFDIR) refuse(file, "it is a folder (" + reason(EISDIR) + ")");
  }
  if (!earlier.empty() && !overwrite) {
    throw Failure("the stream set " + shown(base) + " is on disk already (" + names(earlier) +
                  "); give another base name, or --overwrite to remove it first");
  }
  return earlier;
}

void remove_earlier_set(const std::vector<fs::path> &files) {
  std::vector<fs::path> removed;
  for (const fs::path &file : files) {
    std::error_code error;
    fs::remove(file, error);
    if (error) {
      // Removal stops here and is not undone, so the message also lists the files that are already
      // gone.
      throw Failure("cannot remove " + shown(file) +
                    " of the earlier stream set: " + error.message() +
                    (removed.empty() ? "" : " (removed: " + names(removed) + ")"));
    }
    removed.push_back(file);
  }
  if (!removed.empty()) std::printf("Removed the earlier stream set: %s\n", names(removed).c_str());
}

void warn_stream_space(const fs::path &base, double bytes_per_s, double planned_s) {
  const fs::path folder = base.parent_path();
  const auto free = static_cast<double>(free_bytes(folder));
  const double holds_s = free / bytes_per_s;
  // With 30 GB free at 100 MB/s the space holds 300 s: a planned 600 s warns, a planned 200 s does
  // not. A planned 20 s still warns below 60 s, but without the closing remark about the
  // recording.
  if (holds_s >= std::max(60.0, planned_s)) return;
  std::fprintf(stderr,
               "fova: WARNING: the free space in %s (%s) holds only about %.*f s of this stream "
               "at %.1f MB/s%s\n",
               shown(folder).c_str(), megabytes(free).c_str(), holds_s < 10 ? 1 : 0, holds_s,
               bytes_per_s / 1e6, holds_s < planned_s ? ", less than the recording asked for" : "");
}

}  // namespace fova::cli
