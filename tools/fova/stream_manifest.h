// The manifest the SDK keeps beside a stream set, BASE.fova.json: which
// files belong to the recording, how many frames each holds, the settings
// it was taken with, where frames were lost and whether it reached its stop.
// Unknown keys are ignored, so a newer SDK's manifest still reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fova::cli {

struct ManifestFile {
  std::filesystem::path path;  // resolved against the manifest's folder
  uintmax_t frames = 0;
  uintmax_t bytes = 0;  // the whole file, header included
};

struct ManifestLoss {
  intmax_t after_frame = -1;  // global index of the last frame kept before the gap
  std::optional<uintmax_t> frames;
  std::optional<uintmax_t> bytes;
  std::string reason;
  std::string utc;
};

struct StreamManifest {
  std::filesystem::path path;  // the manifest itself
  std::filesystem::path base;  // BASE, without ".fova"
  std::string sdk_version;
  std::string serial;
  std::string firmware;
  bool simulated = false;
  int rows = 0;
  int cols = 0;
  int bits = 0;
  std::vector<ManifestFile> files;
  uintmax_t frames = 0;
  std::vector<ManifestLoss> losses;
  std::optional<double> frame_period_s;  // settings.applied.frame_period_s
  nlohmann::ordered_json applied;        // the settings, in the manifest's order
  nlohmann::ordered_json chosen;
  std::string started_utc;
  std::string stopped_utc;  // empty while the recording runs, or after a crash
  bool complete = false;
};

// BASE for a path naming a set's first file or its manifest (BASE.fova or
// BASE.fova.json); nothing for any other name.
std::optional<std::filesystem::path> stream_base_of(const std::filesystem::path &path);

// The manifest of the set BASE when BASE.fova.json exists; nothing when it
// does not. Throws a Failure naming the manifest when it cannot be read or
// is no fova stream manifest (a wrong or missing key, a file name that
// leaves the manifest's folder).
std::optional<StreamManifest> find_stream_manifest(const std::filesystem::path &base);

// The frame period: `given` (--frame-time) when there is one (a warning on
// stderr when it differs from the manifest's), else the manifest's (said on
// stdout), else nothing. A given one that is no time above 0 is a usage
// error.
std::optional<double> frame_period(const std::optional<double> &given,
                                   const std::optional<StreamManifest> &manifest);

// "after frame 120: 4096 frames, 98304 bytes lost (camera memory full) at
// 2026-...": a loss for reading, its frame counted from 1.
std::string loss_text(const ManifestLoss &loss);

// After the set BASE was cut to its first `frames` frames of `frame_bytes`
// bytes (fova stream --frames N stops the camera past N), brings its
// manifest, if any, in line: the files left with their frames and bytes,
// the total, and the losses among the frames kept. Rewritten whole or not
// at all; throws a Failure naming the manifest when it cannot be.
void trim_stream_manifest(const std::filesystem::path &base, uintmax_t frames,
                          uintmax_t frame_bytes);

// The files of the set BASE on disk that the manifest does not list: left
// from an earlier recording under the same name.
std::vector<std::filesystem::path> stale_files(const StreamManifest &manifest);

}  // namespace fova::cli
