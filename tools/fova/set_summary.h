// What `fova read --info` tells of a stream set or TIFF file: its files and
// frames, and what its manifest or OME-XML recorded (frame period, camera,
// settings, losses).
#pragma once

#include <filesystem>

#include "fova_set_reader.h"
#include "tiff_file.h"

namespace fova::cli {

void print_set_summary(const std::filesystem::path &given, const FileSet &set);
void print_tiff_summary(const std::filesystem::path &path, const TiffInfo &info);

}  // namespace fova::cli
