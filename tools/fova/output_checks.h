// What a command checks of the files it is going to write before it opens
// the camera, so that no acquisition is taken only to find that its output
// cannot be written: the folder, what is already at the path, the free
// space. Every refusal names the path and the system's reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "snap_output.h"

namespace fova::cli {

// Throws a Failure unless a file can be created at `path`: its folder exists
// and takes new files, and nothing is at the path. With `overwrite` a regular
// file may be there (the new one replaces it once complete), never a folder,
// a link or anything else.
void check_output_file(const std::filesystem::path &path, bool overwrite);
void check_output_files(std::initializer_list<std::filesystem::path> paths, bool overwrite);

// Bytes free for an unprivileged writer on the file system of `folder`.
uintmax_t free_bytes(const std::filesystem::path &folder);

// Throws a Failure when the file system of the file's folder has less than
// `bytes` free.
void check_free_space(const std::filesystem::path &file, uintmax_t bytes);

// The size of a snap file of `frames` frames of `frame_bytes` each: raw, the
// header and the frames; TIFF, a directory per page besides, and LZW counted
// an eighth larger than the frames, since noisy counts hardly compress and
// can grow.
uintmax_t snap_file_bytes(uintmax_t frames, uintmax_t frame_bytes, SnapFormat format);

// Every file of a stream set named BASE that is on disk: BASE.fova and each
// BASEk.fova (k >= 2, however far apart), in the order of k. A new recording
// would take any of them for a part of its own set.
std::vector<std::filesystem::path> stream_set_on_disk(const std::filesystem::path &base);

// Throws a Failure unless a stream set can be recorded as BASE: the checks of
// check_output_file for BASE.fova, and no earlier set there unless
// `overwrite`. Gives the earlier set's files, for remove_earlier_set.
std::vector<std::filesystem::path> check_stream_output(const std::filesystem::path &base,
                                                       bool overwrite);

// Removes the files of an earlier set and says which; throws a Failure
// naming the first that cannot be removed.
void remove_earlier_set(const std::vector<std::filesystem::path> &files);

// Warns on stderr when the free space under BASE holds less than a minute of
// a stream of `bytes_per_s`, or less than the `planned_s` seconds asked for.
void warn_stream_space(const std::filesystem::path &base, double bytes_per_s, double planned_s);

}  // namespace fova::cli
