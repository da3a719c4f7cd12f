/*
 * Prints what is known of a set of image files or of a TIFF file to standard output. For a set,
 * the line with the shape comes first, then the frames of each file, then the manifest with its
 * losses and settings where there is one. Settings are walked recursively beside the ones asked
 * for, so that a difference shows on the same line. Everything comes from the structures passed
 * in; no image file is opened here.
 */
#include "set_summary.h"

#include <cstdio>
#include <string>

#include "option_ranges.h"
#include "paths.h"
#include "render/svg_plot.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;  // the settings keep the order the SDK gave them

namespace fova::cli {
namespace {

// Strings are taken out directly because dump() would put quotes around them; numbers, switches
// and arrays keep their JSON form.
std::string value_text(const json &value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "none";
  return value.dump();
}

// A switch may be asked for as 0 or 1 and applied as false or true.
bool same_setting(const json &asked, const json &applied) {
  const auto numeric = [](const json &v) { return v.is_number() || v.is_boolean(); };
  if (numeric(asked) && numeric(applied)) {
    // Brings both sides to a double, so 1 equals true and 5 equals 5.0. The comparison is exact,
    // without a tolerance.
    const auto value = [](const json &v) {
      return v.is_boolean() ? v.get<bool>() ? 1.0 : 0.0 : v.get<double>();
    };
    return value(asked) == value(applied);
  }
  return asked == applied;
}

// One line per setting, nested keys joined by dots; the value asked for
// follows where the camera applied another.
void print_settings(const json &applied, const json &chosen, const std::string &prefix) {
  for (const auto &[key, value] : applied.items()) {
    // Points into `chosen`, and stays null for a key nobody asked for, which is then printed with
    // its applied value alone.
    const json *asked = chosen.is_object() && chosen.contains(key) ? &chosen.at(key) : nullptr;
    if (value.is_object()) {
      // For a group that was not asked for, json() passes a null value; it is not an object, so no
      // key below finds an asked value. A key "width_percent" inside "gate" is printed as
      // "gate.width_percent".
      print_settings(value, asked != nullptr ? *asked : json(), prefix + key + ".");
      continue;
    }
    std::printf("  %s%s = %s", prefix.c_str(), key.c_str(), value_text(value).c_str());
    if (asked != nullptr && !same_setting(*asked, value)) {
      std::printf(" (asked %s)", value_text(*asked).c_str());
    }
    std::printf("\n");
  }
}

std::string plural(uintmax_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void print_losses(const StreamManifest &m) {
  if (m.losses.empty()) {
    std::printf("Losses: none\n");
    return;
  }
  std::printf("Losses: %zu gap%s\n", m.losses.size(), m.losses.size() == 1 ? "" : "s");
  for (const ManifestLoss &loss : m.losses) std::printf("  %s\n", loss_text(loss).c_str());
}

void print_manifest(const StreamManifest &m) {
  std::printf("Manifest: %s (%s)\n", shown(m.path).c_str(),
              m.complete ? "complete: the recording ended with its stop"
                         : "incomplete: the recording never reached its stop (cut off, or "
                           "still running)");
  // Given twice: rounded to three digits with a fitting unit for reading, and in seconds with nine
  // digits for calculating.
  if (m.frame_period_s) {
    std::printf("Frame period: %s (%.9g s)\n", format_seconds(*m.frame_period_s).c_str(),
                *m.frame_period_s);
  }
  if (!m.serial.empty() || !m.firmware.empty()) {
    std::printf("Camera: serial %s, firmware %s%s\n", m.serial.c_str(), m.firmware.c_str(),
                m.simulated ? " (the simulated camera)" : "");
  }
  if (!m.started_utc.empty()) {
    // A start without a stop is still printed, with a note in place of the end time.
    std::printf("Recorded: %s to %s\n", m.started_utc.c_str(),
                m.stopped_utc.empty() ? "(no stop recorded)" : m.stopped_utc.c_str());
  }
  if (!m.sdk_version.empty()) std::printf("SDK version: %s\n", m.sdk_version.c_str());
  print_losses(m);
  if (m.applied.is_object() && !m.applied.empty()) {
    std::printf("Settings (as applied):\n");
    print_settings(m.applied, m.chosen, "");
  }
}

}  // namespace

void print_set_summary(const fs::path &given, const FileSet &set) {
  const ImageFileInfo &info = set.format;
  std::printf("%s: %d rows x %d columns, %d bits per pixel, %ju bytes, %s of %ju bytes",
              shown(given).c_str(), info.rows, info.cols, info.bits, info.size,
              count(info.frames, "frame").c_str(), info.frame_bytes());
  if (set.files.size() > 1) std::printf(" in %zu files", set.files.size());
  if (info.trailing != 0) std::printf(", %ju bytes after the last whole frame", info.trailing);
  std::printf("\n");
  // A single file without a manifest is already covered by the line above.
  if (set.files.size() > 1 || set.manifest) {
    for (size_t i = 0; i < set.files.size(); ++i) {
      // `file_frames` is read in step with `files`, so it must hold one count per file in the same
      // order.
      std::printf("  %s: %s\n", shown(set.files[i]).c_str(),
                  plural(set.file_frames[i], "frame", "frames").c_str());
    }
  }
  if (set.manifest) print_manifest(*set.manifest);
}

void print_tiff_summary(const fs::path &path, const TiffInfo &info) {
  // OME wins over Big in the label: an OME file that is also a BigTIFF is called OME-TIFF.
  std::printf("%s: %sTIFF, %s of %d x %d pixels, %d bits per pixel, %s\n", shown(path).c_str(),
              info.ome ? "OME-" : (info.big ? "Big" : ""),
              plural(info.pages, "page", "pages").c_str(), info.rows, info.cols, info.bits,
              info.lzw ? "LZW-compressed" : "uncompressed");
  if (info.ome) {
    const auto &p = info.ome->pixels;
    // A missing attribute becomes an empty string, so it prints as a blank, and the tests below
    // need only look for emptiness.
    const auto get = [&](const char *key) {
      const auto found = p.find(key);
      return found == p.end() ? std::string() : found->second;
    };
    std::printf("OME: %s x %s x %s (X x Y x T), %s pixels", get("SizeX").c_str(),
                get("SizeY").c_str(), get("SizeT").c_str(), get("Type").c_str());
    if (!get("TimeIncrement").empty()) {
      // An increment without a unit is shown in seconds, the default of the OME schema.
      std::printf(", time increment %s %s", get("TimeIncrement").c_str(),
                  get("TimeIncrementUnit").empty() ? "s" : get("TimeIncrementUnit").c_str());
    }
    std::printf("\n");
    if (!info.ome->settings.empty()) {
      std::printf("Settings:\n");
      for (const auto &[key, value] : info.ome->settings) {
        std::printf("  %s = %s\n", key.c_str(), value.c_str());
      }
    }
  } else if (!info.description.empty()) {
    // Only for files without OME data: in an OME-TIFF this text is the XML itself, parts of which
    // the branch above prints.
    std::printf("Description: %s\n", info.description.c_str());
  }
}

}  // namespace fova::cli
