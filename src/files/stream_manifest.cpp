/*
 * Keeps the record of a stream set in memory and renders it as JSON on demand. Each file is held
 * as a name and a byte size, and frame counts are worked out from those sizes whenever they are
 * needed, so sizes must be current before a loss is noted. Changes set `pending_`, which only a
 * successful `write()` clears; a failed allocation for an entry sets `broken_`, which stops
 * writing for good.
 */
#include "files/stream_manifest.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <utility>

#include "files/export_file.h"
#include "protocol/frame_layout.h"

namespace fova {
namespace {

using json = nlohmann::ordered_json;

constexpr int64_t header_bytes = layout::FileHeader::bytes;

const char *reason_text(LossReason reason) {
  switch (reason) {
    case LossReason::camera_memory_full:
      return "camera memory full";
    case LossReason::transfer_failed:
      return "transfer failed";
    case LossReason::write_failed:
      return "write failed";
    case LossReason::camera_gone:
      return "camera gone";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

std::string file_name(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Null says the count is unknown, which a reader must be able to tell from zero.
json count_or_null(const std::optional<int64_t> &value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

std::string utc_now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  // Taken from the same clock reading as the seconds; a second reading could pair them with the
  // wrong second.
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

// A frame size of zero or less becomes 1, so the divisions by `frame_bytes_` can't fail.
StreamManifest::StreamManifest(const std::string &base, json description, int64_t frame_bytes,
                               const std::string &first_file)
    : path_(base + ".fova.json"),
      description_(std::move(description)),
      frame_bytes_(frame_bytes > 0 ? frame_bytes : 1) {
  description_["started_utc"] = utc_now();
  files_.push_back({file_name(first_file), header_bytes});
}

void StreamManifest::file_size(int64_t bytes) noexcept {
  // An unchanged size returns early, so it does not call for another rewrite.
  if (files_.empty() || bytes < 0 || files_.back().bytes == bytes) return;
  files_.back().bytes = bytes;
  pending_ = true;
}

void StreamManifest::begin_file(const std::string &file) noexcept {
  pending_ = true;
  try {
    files_.push_back({file_name(file), header_bytes});
  } catch (const std::exception &) {
    // Without memory for the entry the record would list the set wrongly:
    // it is no longer written.
    broken_ = true;
  }
}

void StreamManifest::lose(LossReason reason, std::optional<int64_t> frames,
                          std::optional<int64_t> bytes) noexcept {
  pending_ = true;
  try {
    // The zero-based index of the last frame kept: 9 after ten frames, -1 when none was kept.
    losses_.push_back({this->frames() - 1, frames, bytes, reason, utc_now()});
  } catch (const std::exception &) {
    broken_ = true;
  }
}

// Subtracts write losses already listed, so none is counted twice. With 10 frames kept, resuming
// at 12 records 2; with 15 kept later, resuming at 20 records 20 - 15 - 2 = 3. Repeating a call
// adds nothing.
void StreamManifest::lose_written(int64_t resume_frame) noexcept {
  const int64_t lost = resume_frame - frames() - written_losses_;
  if (lost <= 0) return;
  lose(LossReason::write_failed, lost, lost * frame_bytes_);
  written_losses_ += lost;
}

void StreamManifest::stop(bool complete) noexcept {
  stopped_ = utc_now();
  complete_ = complete;
  pending_ = true;
}

// Divides file by file, so a partial frame at one file's end is dropped and never joined to bytes
// of the next.
int64_t StreamManifest::frames() const {
  int64_t total = 0;
  for (const File &f : files_)
    total += f.bytes > header_bytes ? (f.bytes - header_bytes) / frame_bytes_ : 0;
  return total;
}

json StreamManifest::document() const {
  // Works on a copy, leaving the fixed keys untouched for the next call; later keys follow them in
  // insertion order.
  json doc = description_;
  doc["stopped_utc"] = stopped_ ? json(*stopped_) : json(nullptr);
  json files = json::array();
  for (const File &f : files_) {
    const int64_t frames = f.bytes > header_bytes ? (f.bytes - header_bytes) / frame_bytes_ : 0;
    files.push_back({{"name", f.name}, {"frames", frames}, {"bytes", f.bytes}});
  }
  doc["files"] = std::move(files);
  doc["frames"] = frames();
  json losses = json::array();
  for (const Loss &l : losses_) {
    losses.push_back({{"after_frame", l.after_frame},
                      {"frames", count_or_null(l.frames)},
                      {"bytes", count_or_null(l.bytes)},
                      {"reason", reason_text(l.reason)},
                      {"utc", l.utc}});
  }
  doc["losses"] = std::move(losses);
  doc["complete"] = complete_;
  return doc;
}

bool StreamManifest::write() noexcept {
  if (broken_) return false;
  try {
    if (write_json_file(path_, document())) pending_ = false;
  } catch (const std::exception &) {
    // Out of memory for the document: still pending, tried again later.
  }
  return !pending_;
}

bool write_json_file(const std::string &path, const json &document) {
  // Text of any client (a serial, a path) may not be valid UTF-8: replaced,
  // never a reason to lose the file.
  std::string text;
  try {
    text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  } catch (const std::exception &) {
    return false;
  }
  // The text is complete before the file is opened, so a failed dump touches nothing on disk.
  ExportFile file(path.c_str());
  if (!file.open()) return false;
  file.write(text.data(), text.size());
  return file.commit();
}

}  // namespace fova
