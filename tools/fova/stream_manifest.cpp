/*
 * Reads the JSON manifest beside a stream set into a StreamManifest, and edits it when the set is
 * cut short. find_stream_manifest builds the path, parse loads the text, and decode checks it
 * through Keys, which turns a missing or mistyped key into a Failure naming the file and the key.
 * Details that merely describe the recording are skipped when mistyped, while those needed to read
 * the frames are refused. frame_period, loss_text and stale_files work from the decoded result;
 * trim_stream_manifest edits the JSON itself, so that keys it does not touch survive.
 */
#include "stream_manifest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "atomic_file.h"
#include "failure.h"
#include "file_layout.h"
#include "output_checks.h"
#include "paths.h"
#include "regular_file.h"
#include "render/svg_plot.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;  // the settings keep the order the SDK gave them

namespace fova::cli {
namespace {

constexpr std::string_view manifest_suffix = ".fova.json";
constexpr std::string_view file_suffix = ".fova";
// No manifest the SDK writes comes near this; a larger file is something else.
constexpr uintmax_t largest_manifest = uintmax_t{64} << 20;

bool ends_with(const std::string &text, std::string_view suffix) {
  // The text must be longer than the suffix: a file named just ".fova" has no base name and does
  // not count.
  return text.size() > suffix.size() && text.ends_with(suffix);
}

// The manifest's refusals all name it and the key at fault.
class Keys {
 public:
  // Keeps references to the path and the object, so both must outlive the Keys. `where` is the
  // prefix put before a key in messages: "camera." and "serial" read as "camera.serial".
  Keys(const fs::path &manifest, const json &object, std::string where)
      : manifest_(manifest), object_(object), where_(std::move(where)) {}

  [[noreturn]] void refuse(const std::string &key, const std::string &why) const {
    throw Failure(shown(manifest_) + " is no fova stream manifest: " + where_ + key + " " + why);
  }

  const json &at(const std::string &key) const {
    const auto found = object_.find(key);
    if (found == object_.end()) refuse(key, "is missing");
    return *found;
  }
  const json *optional(const std::string &key) const {
    const auto found = object_.find(key);
    // An explicit null counts as absent here, whereas at() returns it and the type check of its
    // caller then refuses it.
    return found == object_.end() || found->is_null() ? nullptr : &*found;
  }

  std::string text(const std::string &key) const {
    const json &value = at(key);
    if (!value.is_string()) refuse(key, "is no string");
    return value.get<std::string>();
  }
  uintmax_t count(const std::string &key) const {
    const json &value = at(key);
    // Holds for whole numbers written without sign or fraction: 5 passes, -5 and 5.0 are refused.
    if (!value.is_number_unsigned()) refuse(key, "is no count (a whole number, 0 or more)");
    return value.get<uintmax_t>();
  }
  std::optional<uintmax_t> optional_count(const std::string &key) const {
    const json *value = optional(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_number_unsigned()) refuse(key, "is no count (a whole number, 0 or more)");
    return value->get<uintmax_t>();
  }
  bool flag(const std::string &key) const {
    const json &value = at(key);
    if (!value.is_boolean()) refuse(key, "is no true or false");
    return value.get<bool>();
  }
  const json &object(const std::string &key) const {
    const json &value = at(key);
    if (!value.is_object()) refuse(key, "is no object");
    return value;
  }
  const json &array(const std::string &key) const {
    const json &value = at(key);
    if (!value.is_array()) refuse(key, "is no list");
    return value;
  }

 private:
  const fs::path &manifest_;
  const json &object_;
  std::string where_;
};

json parse(const fs::path &path) {
  const RegularFile file(path);
  const uintmax_t size = file.size();
  // Checked before the buffer is made, so that a huge file is refused without its size being
  // allocated.
  if (size > largest_manifest) {
    throw Failure(shown(path) + " is no fova stream manifest: " + std::to_string(size) +
                  " bytes is far more than a manifest holds");
  }
  std::string text(static_cast<size_t>(size), '\0');
  // A short read means the file shrank after its size was taken; parsing the part read would blame
  // the JSON instead.
  if (file.read_at(text.data(), text.size(), 0) != text.size()) {
    throw Failure("cannot read " + shown(path) + ": it changed while it was read");
  }
  try {
    return json::parse(text);
  } catch (const json::exception &e) {
    // nlohmann's messages carry the byte offset, which is all a user needs.
    throw Failure(shown(path) + " is no fova stream manifest: " + e.what());
  }
}

fs::path listed_file(const fs::path &manifest, const Keys &keys, const std::string &name) {
  const fs::path relative(name);
  // A name is a file beside the manifest: nothing may lead elsewhere.
  if (name.empty() || relative.is_absolute() || relative.has_parent_path() || name == "." ||
      name == "..") {
    keys.refuse("name", "\"" + name + "\" is no file name beside the manifest");
  }
  return manifest.parent_path() / relative;
}

// Fills the manifest from the top down and throws at the first fault, so a caller gets a fully
// checked manifest or none. `path` serves messages and the folder of the listed files; `base` is
// only stored.
StreamManifest decode(const fs::path &path, const fs::path &base, const json &document) {
  if (!document.is_object()) {
    throw Failure(shown(path) + " is no fova stream manifest: it holds no JSON object");
  }
  const Keys top(path, document, "");
  if (top.text("format") != "fova-stream") top.refuse("format", "is not \"fova-stream\"");
  const uintmax_t version = top.count("version");
  // The version is tested before the other keys are read, since another version may lay them out
  // differently; the message then names the version and not some missing key.
  if (version != 1) {
    throw Failure(shown(path) + " is a fova stream manifest of version " + std::to_string(version) +
                  "; this program reads version 1");
  }
  StreamManifest m;
  m.path = path;
  m.base = base;
  // A description of the wrong type is passed over and its field keeps the default, because the
  // frames can be read without it.
  if (const json *v = top.optional("sdk_version"); v != nullptr && v->is_string()) {
    m.sdk_version = v->get<std::string>();
  }
  if (const json *camera = top.optional("camera"); camera != nullptr && camera->is_object()) {
    const Keys c(path, *camera, "camera.");
    if (const json *v = c.optional("serial"); v != nullptr && v->is_string()) m.serial = *v;
    if (const json *v = c.optional("firmware"); v != nullptr && v->is_string()) m.firmware = *v;
    if (const json *v = c.optional("simulated"); v != nullptr && v->is_boolean()) m.simulated = *v;
  }
  // Rows and columns share one check through pointers to their fields. The range test comes first,
  // so the cast to int cannot lose digits.
  for (const auto &[key, into] : {std::pair{"rows", &m.rows}, std::pair{"cols", &m.cols}}) {
    const uintmax_t value = top.count(key);
    if (value < 1 || value > sensor_side) {
      top.refuse(key, "is " + std::to_string(value) + ", not 1 to " + std::to_string(sensor_side));
    }
    *into = static_cast<int>(value);
  }
  m.bits = static_cast<int>(top.count("bits_per_pixel"));
  if (m.bits != 8 && m.bits != 16) top.refuse("bits_per_pixel", "is neither 8 nor 16");

  for (const json &entry : top.array("files")) {
    if (!entry.is_object()) top.refuse("files", "holds an entry that is no object");
    const Keys f(path, entry, "files[].");
    // The braces fill ManifestFile by position: path, frames, bytes. listed_file puts the
    // manifest's folder before the name.
    m.files.push_back({listed_file(path, f, f.text("name")), f.count("frames"), f.count("bytes")});
  }
  m.frames = top.count("frames");
  if (const json *losses = top.optional("losses"); losses != nullptr) {
    if (!losses->is_array()) top.refuse("losses", "is no list");
    for (const json &entry : *losses) {
      if (!entry.is_object()) top.refuse("losses", "holds an entry that is no object");
      const Keys l(path, entry, "losses[].");
      const json &after = l.at("after_frame");
      // The index counts from 0, and -1 stands for a loss before the first frame. Other negative
      // numbers are refused.
      if (!after.is_number_integer() || after.get<intmax_t>() < -1) {
        l.refuse("after_frame", "is no frame index (-1 or more)");
      }
      ManifestLoss loss{after.get<intmax_t>(),
                        l.optional_count("frames"),
                        l.optional_count("bytes"),
                        l.text("reason"),
                        {}};
      if (const json *utc = l.optional("utc"); utc != nullptr && utc->is_string()) loss.utc = *utc;
      m.losses.push_back(std::move(loss));
    }
  }
  if (const json *settings = top.optional("settings"); settings != nullptr) {
    if (!settings->is_object()) top.refuse("settings", "is no object");
    const Keys s(path, *settings, "settings.");
    if (const json *applied = s.optional("applied"); applied != nullptr && applied->is_object()) {
      m.applied = *applied;
      // The pointer stays valid after the temporary Keys is gone, because it points into the
      // document.
      const json *period = Keys(path, *applied, "settings.applied.").optional("frame_period_s");
      if (period != nullptr) {
        // Whole numbers pass as well as fractions. A period of 0 or less is refused here, so later
        // code may divide by a recorded period.
        if (!period->is_number() || !(period->get<double>() > 0)) {
          s.refuse("applied.frame_period_s", "is no time in seconds above 0");
        }
        m.frame_period_s = period->get<double>();
      }
    }
    if (const json *chosen = s.optional("chosen"); chosen != nullptr && chosen->is_object()) {
      m.chosen = *chosen;
    }
  }
  if (const json *v = top.optional("started_utc"); v != nullptr && v->is_string()) {
    m.started_utc = *v;
  }
  if (const json *v = top.optional("stopped_utc"); v != nullptr && v->is_string()) {
    m.stopped_utc = *v;
  }
  // Required, unlike the times above: a manifest that does not say whether the recording finished
  // is refused.
  m.complete = top.flag("complete");
  return m;
}

}  // namespace

// Takes either name of a set back to its base: "d/run.fova.json" and "d/run.fova" both give
// "d/run". Looks only at the name, so the file need not exist.
std::optional<fs::path> stream_base_of(const fs::path &path) {
  const std::string name = path.filename().string();
  for (const std::string_view suffix : {manifest_suffix, file_suffix}) {
    if (ends_with(name, suffix)) {
      return path.parent_path() / name.substr(0, name.size() - suffix.size());
    }
  }
  return std::nullopt;
}

std::optional<StreamManifest> find_stream_manifest(const fs::path &base) {
  fs::path path = base;
  path += manifest_suffix;
  std::error_code error;
  // Asks about the name itself without following a link, so a link to a missing file still counts
  // as a manifest and goes on to parse, and is not passed over as absent.
  if (!fs::exists(fs::symlink_status(path, error))) return std::nullopt;
  return decode(path, base, parse(path));
}

// The user's period wins over the recorded one. Without either, the result is empty and the caller
// has to manage without a period.
std::optional<double> frame_period(const std::optional<double> &given,
                                   const std::optional<StreamManifest> &manifest) {
  // Checked here, not by the parser, whose range would print the largest double.
  if (given && !(std::isfinite(*given) && *given > 0)) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%g", *given);
    usage_error(std::string("--frame-time ") + text.data() +
                " is no frame period: give the seconds from one frame to the next, above 0");
  }
  const std::optional<double> recorded = manifest ? manifest->frame_period_s : std::nullopt;
  if (!given) {
    if (recorded) {
      std::printf("Frame period %s, from %s\n", format_seconds(*recorded).c_str(),
                  shown(manifest->path).c_str());
    }
    return recorded;
  }
  // The manifest holds the period as a double: only a real change is one.
  if (recorded && std::fabs(*given - *recorded) > 1e-9 * *recorded) {
    std::fprintf(stderr,
                 "fova: WARNING: --frame-time %.9g s overrides the frame period %.9g s that %s "
                 "records\n",
                 *given, *recorded, shown(manifest->path).c_str());
  }
  return given;
}

// Frames are counted from 1 for the reader, from 0 in the manifest: after_frame 41 with 3 frames
// and reason "overflow" gives "after frame 42: 3 frames lost (overflow)".
std::string loss_text(const ManifestLoss &loss) {
  const auto count = [](uintmax_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string what;
  if (loss.frames) what = count(*loss.frames, "frame", "frames");
  if (loss.bytes) what += (what.empty() ? "" : ", ") + count(*loss.bytes, "byte", "bytes");
  if (what.empty()) what = "an unknown amount";
  const std::string where = loss.after_frame < 0
                                ? "before frame 1"
                                : "after frame " + std::to_string(loss.after_frame + 1);
  return where + ": " + what + " lost (" + loss.reason + ")" +
         (loss.utc.empty() ? "" : " at " + loss.utc);
}

// Finds files of the set on disk that the manifest does not list. Paths are compared as text, so
// "./a" and "a" would differ; both sides must start from the same folder spelling.
std::vector<fs::path> stale_files(const StreamManifest &manifest) {
  std::vector<fs::path> stale;
  for (fs::path &file : stream_set_on_disk(manifest.base)) {
    const bool listed = std::any_of(manifest.files.begin(), manifest.files.end(),
                                    [&](const ManifestFile &f) { return f.path == file; });
    if (!listed) stale.push_back(std::move(file));
  }
  return stale;
}

// Brings the manifest in line with a set cut to its first `frames` frames. Without a manifest
// there is nothing to do.
void trim_stream_manifest(const fs::path &base, uintmax_t frames, uintmax_t frame_bytes) {
  const fs::path path = base.string() + std::string(manifest_suffix);
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return;
  nlohmann::ordered_json manifest;
  try {
    std::ifstream in(path);
    manifest = nlohmann::ordered_json::parse(in);
    // A manifest that lists no more frames than are kept is left unwritten.
    if (manifest.at("frames").get<uintmax_t>() <= frames) return;
    uintmax_t left = frames;
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();
    // Hands out the kept frames file by file. With files of 100, 100 and 50 frames and 150 kept,
    // the first stays at 100, the second drops to 50 and the third goes. Each entry is a copy, so
    // it can be changed and moved.
    for (nlohmann::ordered_json entry : manifest.at("files")) {
      if (left == 0) break;
      const uintmax_t count = std::min(left, entry.at("frames").get<uintmax_t>());
      entry["frames"] = count;
      // The size is worked out anew from the header and the frames kept, even for a file that was
      // not cut.
      entry["bytes"] = image_header_bytes + count * frame_bytes;
      kept.push_back(std::move(entry));
      left -= count;
    }
    manifest["files"] = std::move(kept);
    manifest["frames"] = frames;
    nlohmann::ordered_json losses = nlohmann::ordered_json::array();
    for (const nlohmann::ordered_json &loss :
         manifest.value("losses", nlohmann::ordered_json::array())) {
      const intmax_t after = loss.value("after_frame", intmax_t{-1});
      // A loss stays only if a kept frame follows it. With 150 frames the last index is 149: a
      // loss after 148 stays, one after 149 goes. With 0 frames none stays.
      if (after < static_cast<intmax_t>(frames) - 1) losses.push_back(loss);
    }
    manifest["losses"] = std::move(losses);
  } catch (const nlohmann::json::exception &bad) {
    throw Failure(shown(path) +
                  " could not be brought in line with the frames kept: " + bad.what());
  }
  // Reached only when the whole edit succeeded.
  write_file_atomically(path, manifest.dump(2) + "\n");
}

}  // namespace fova::cli
