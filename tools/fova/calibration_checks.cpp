#include "calibration_checks.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "file_layout.h"
#include "flash_access.h"

namespace fova::cli {
namespace {

constexpr size_t dead_time_entries = 64;
constexpr size_t gate_entries = 101;

// The hold-off's nominal dead times run from 100 ns (index 0) to 700 ns
// (index 63); a real detector may be somewhat slower or faster, but not by
// half. The lookups raise every request to 200 ns.
constexpr int shortest_dead_time_ns = 50;
constexpr int longest_dead_time_ns = 1000;
constexpr int minimum_request_ns = 200;
// The band of entry 0 within which the camera takes dead times as the same.
constexpr int flat_band_ns = 3;

// Gate widths in tenths of a percent of the ungated light; gate shifts in
// tenths over their nominal range.
constexpr int full_gate = 1000;
constexpr int shift_limit = 500;

// Measured tables carry noise: a dip this small below an earlier entry is
// not disorder (a self-calibration's noise stays within a third of it).
constexpr int dead_time_dip_ns = 3;
constexpr int gate_dip_tenths = 5;

// The self-calibrations' fixed measurements: the dead time from snaps of
// 40 us frames, the gate from snaps of 10000 images.
constexpr double dead_time_exposure_ns = 2000 * 20.0;
constexpr double gate_images = 10000;
constexpr double sensor_pixels = 1024;
// The ratio of two counts of n photons spreads by sqrt(2 / n); for gate
// values good to half a tenth of a percent, n is 2 / 0.0005^2.
constexpr double gate_photons_needed = 2 / (0.0005 * 0.0005);

[[gnu::format(printf, 1, 2)]] std::string text(const char *format, ...) {
  std::array<char, 512> line{};
  va_list args;
  va_start(args, format);
  std::vsnprintf(line.data(), line.size(), format, args);
  va_end(args);
  return line.data();
}

// 16-bit little-endian entries from `first` on, unsigned or signed.
std::vector<int> entries(std::span<const uint8_t> bytes, size_t first, size_t count,
                         bool is_signed) {
  std::vector<int> values;
  for (size_t i = first; i < first + count; ++i) {
    const uint16_t raw = read_le16(&bytes[2 * i]);
    values.push_back(is_signed ? int{static_cast<int16_t>(raw)} : int{raw});
  }
  return values;
}

struct Table {
  const char *name;  // "dead-time", "gate-width", ...
  const char *unit;
  std::vector<int> values;
};

std::optional<std::string> out_of_range(const Table &t, int lowest, int highest) {
  for (size_t i = 0; i < t.values.size(); ++i) {
    if (t.values[i] < lowest || t.values[i] > highest) {
      return text("%s entry %zu is %d %s, outside %d to %d %s", t.name, i, t.values[i], t.unit,
                  lowest, highest, t.unit);
    }
  }
  return std::nullopt;
}

// The lookups search their tables as rising ones, from index 1 on.
std::optional<std::string> out_of_order(const Table &t, int dip) {
  size_t top = 0;
  for (size_t i = 1; i < t.values.size(); ++i) {
    if (t.values[i] < t.values[top] - dip) {
      return text(
          "%s entry %zu (%d %s) lies below entry %zu (%d %s): the table must rise "
          "with its index (by dips of at most %d %s)",
          t.name, i, t.values[i], t.unit, top, t.values[top], t.unit, dip, t.unit);
    }
    if (t.values[i] > t.values[top]) top = i;
  }
  return std::nullopt;
}

std::optional<std::string> dead_time_problem(std::span<const uint8_t> bytes) {
  const Table t{"dead-time", "ns", entries(bytes, 0, dead_time_entries, false)};
  if (auto p = out_of_range(t, shortest_dead_time_ns, longest_dead_time_ns)) return p;
  if (auto p = out_of_order(t, dead_time_dip_ns)) return p;
  const int longest = t.values.back();
  if (longest < minimum_request_ns) {
    return text(
        "the longest dead time (entry 63, %d ns) is below %d ns, the least a dead time "
        "is set to",
        longest, minimum_request_ns);
  }
  // The camera programs no hold-off below the last entry within the band.
  if (std::all_of(t.values.begin(), t.values.end(),
                  [&](int v) { return v <= t.values.front() + flat_band_ns; })) {
    return text(
        "the dead times stay within %d ns of entry 0 (%d ns): the camera would use "
        "hold-off index 63 alone",
        flat_band_ns, t.values.front());
  }
  return std::nullopt;
}

// The usable index range of a gate table, found as the camera finds it at
// start-up: up to the first index of the largest entry, down to the
// highest index of the smallest among entries 1 on.
struct IndexRange {
  long lo = 0;
  long hi = 0;
};
IndexRange usable_range(const std::vector<int> &v, int floor, int ceiling) {
  IndexRange r;
  const auto top = std::max_element(v.begin(), v.end());
  if (*top > floor) r.hi = top - v.begin();
  const auto bottom = std::min_element(v.rbegin(), v.rend() - 1);
  if (*bottom < ceiling) r.lo = v.rend() - bottom - 1;
  return r;
}

std::optional<std::string> gate_problem(std::span<const uint8_t> bytes) {
  const Table width{"gate-width", "tenths of a percent", entries(bytes, 0, gate_entries, true)};
  const Table shift{"gate-shift", "tenths", entries(bytes, gate_entries, gate_entries, true)};
  if (auto p = out_of_range(width, 0, full_gate)) return p;
  if (auto p = out_of_range(shift, -shift_limit, shift_limit)) return p;
  if (auto p = out_of_order(width, gate_dip_tenths)) return p;
  if (auto p = out_of_order(shift, gate_dip_tenths)) return p;
  IndexRange w = usable_range(width.values, 0, full_gate);
  if (w.lo > 0) --w.lo;  // the camera keeps the entry below the smallest in use
  const IndexRange s = usable_range(shift.values, -shift_limit, shift_limit);
  for (const auto &[table, range] : {std::pair{&width, w}, std::pair{&shift, s}}) {
    if (range.lo >= range.hi) {
      return text("the %s table does not rise: the camera would use its entries %ld to %ld",
                  table->name, range.lo, range.hi);
    }
  }
  return std::nullopt;
}

struct CalibrationSector {
  uint16_t sector;
  size_t table_bytes;
  const char *tables;
  std::optional<std::string> (*problem)(std::span<const uint8_t>);
};

constexpr std::array<CalibrationSector, 2> calibration_sectors{{
    {deadtime_sector, 2 * dead_time_entries, "dead-time table", &dead_time_problem},
    {gate_sector, 4 * gate_entries, "gate tables", &gate_problem},
}};

// The report's lines, split at newlines.
std::vector<std::string_view> lines_of(std::string_view report) {
  std::vector<std::string_view> lines;
  while (!report.empty()) {
    const size_t end = std::min(report.find('\n'), report.size());
    lines.push_back(report.substr(0, end));
    report.remove_prefix(std::min(end + 1, report.size()));
  }
  return lines;
}

}  // namespace

std::optional<std::string> calibration_write_problem(uint16_t first_sector,
                                                     std::span<const uint8_t> bytes) {
  for (const CalibrationSector &c : calibration_sectors) {
    if (c.sector < first_sector) continue;
    const size_t offset = static_cast<size_t>(c.sector - first_sector) * flash_sector_bytes;
    if (offset >= bytes.size()) continue;
    const auto part =
        bytes.subspan(offset, std::min<size_t>(bytes.size() - offset, flash_sector_bytes));
    if (part.size() != c.table_bytes && part.size() != flash_sector_bytes) {
      return text(
          "sector %u takes the %zu bytes of the %s (or a whole sector of %u bytes that "
          "begins with them), not %zu bytes",
          c.sector, c.table_bytes, c.tables, flash_sector_bytes, part.size());
    }
    if (auto p = c.problem(part.first(c.table_bytes))) {
      return text("in sector %u, %s", c.sector, p->c_str());
    }
  }
  return std::nullopt;
}

std::optional<std::string> dead_time_light_problem(std::string_view report) {
  // The dead time of a row is the exposure over its count, which holds only
  // where the light saturates the detector: a count below this gives more
  // than the longest dead time a hold-off can have.
  constexpr double needed = dead_time_exposure_ns / longest_dead_time_ns;
  size_t rows = 0;
  int dimmest = -1;
  double least = 0;
  bool in_table = false;
  for (const std::string_view line : lines_of(report)) {
    if (line.starts_with("Digpot")) in_table = true;
    int index = 0, stored = 0, nominal = 0;
    double count = 0;
    if (!in_table || std::sscanf(std::string(line).c_str(), "%d\t%d\t%d\t\t%lf", &index, &stored,
                                 &nominal, &count) != 4) {
      continue;
    }
    ++rows;
    if (dimmest < 0 || count < least) {
      dimmest = index;
      least = count;
    }
  }
  if (rows != dead_time_entries) {
    return text("the report holds %zu of the %zu dead-time measurements", rows, dead_time_entries);
  }
  if (least >= needed) return std::nullopt;
  return text(
      "the light was too dim for the dead-time calibration: the mean count at hold-off "
      "index %d was %.2f photons per pixel and frame, and it must be at least %.0f (the "
      "dead time is the %.0f us exposure over the count only in a light that saturates "
      "the detector; a lower count gives more than %d ns, longer than any hold-off)",
      dimmest, least, needed, dead_time_exposure_ns / 1000, longest_dead_time_ns);
}

std::optional<std::string> gate_light_problem(std::string_view report) {
  constexpr double needed = gate_photons_needed / (sensor_pixels * gate_images);
  for (const std::string_view line : lines_of(report)) {
    double count = 0;
    if (std::sscanf(std::string(line).c_str(), "Gate OFF counts: %lf", &count) != 1) continue;
    if (count >= needed) return std::nullopt;
    return text(
        "the light was too dim for the gate calibration: the mean count without the "
        "gate was %.2f photons per pixel and image, and it must be at least %.2f (%.0f "
        "million photons over the %.0f pixels and %.0f images, for gate values good to "
        "half a tenth of a percent)",
        count, needed, gate_photons_needed / 1e6, sensor_pixels, gate_images);
  }
  return "the report holds no gate-off count";
}

}  // namespace fova::cli
