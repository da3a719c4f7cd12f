/*
 * Builds the whole plot as one string of SVG and passes it to write_file_atomically at the end.
 * The data is scanned once for its ranges, two lambdas then map data coordinates to page
 * coordinates, and the title, grid, tick labels, caption, bands, curves and legend are appended in
 * an order where later elements paint over earlier ones. The scan, the bands and the polylines
 * share one test for points that can be drawn, so a point left out of the ranges is never mapped
 * either. format_seconds stands apart: it labels the lag ticks here and also serves the text plot
 * and the set summary.
 */
#include "render/svg_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

#include "atomic_file.h"

namespace fova::cli {
namespace {

// Page geometry in SVG user units. The margins leave a plot area of 760 - 80 - 190 = 490 by 480 -
// 40 - 60 = 380; caption lines lengthen the page below `height` and do not shrink this area.
constexpr double width = 760;
constexpr double height = 480;
constexpr double left = 80;
constexpr double right = 190;  // room for the legend
constexpr double top = 40;
constexpr double bottom = 60;

// Taken in turn by the curves that are not emphasised; a seventh such curve gets the first colour
// again.
constexpr std::array<const char *, 6> palette{"#1f5fa8", "#c8452c", "#2e8b57",
                                              "#8a4fb3", "#c78a12", "#3a9fb0"};
constexpr const char *emphasis_colour = "#111111";

// Starts inverted, so the first usable point sets all four limits, and x_lo > x_hi still holds
// after the scan when there was none.
struct Bounds {
  double x_lo = std::numeric_limits<double>::infinity();
  double x_hi = -std::numeric_limits<double>::infinity();
  double y_lo = std::numeric_limits<double>::infinity();
  double y_hi = -std::numeric_limits<double>::infinity();
};

// The axis takes the logarithm of x, so zero and negative lags cannot be placed; a NaN fails the
// comparison as well.
bool usable(double x, double y) { return x > 0 && std::isfinite(x) && std::isfinite(y); }

// Only x and y count here: the errors do not widen the value range.
Bounds bounds_of(std::span<const Curve> curves) {
  Bounds b;
  for (const Curve &c : curves) {
    for (size_t i = 0; i < c.x.size() && i < c.y.size(); ++i) {
      if (!usable(c.x[i], c.y[i])) continue;
      b.x_lo = std::min(b.x_lo, c.x[i]);
      b.x_hi = std::max(b.x_hi, c.x[i]);
      b.y_lo = std::min(b.y_lo, c.y[i]);
      b.y_hi = std::max(b.y_hi, c.y[i]);
    }
  }
  // No usable point: a fixed range keeps the axes drawable, with lags from 1 us to 1 ms and values
  // from 0 to 1.
  if (b.x_lo > b.x_hi) return {1e-6, 1e-3, 0.0, 1.0};
  // Whole decades on the lag axis, a little air above and below the curves.
  b.x_lo = std::pow(10.0, std::floor(std::log10(b.x_lo)));
  // Lags from 2e-5 to 3e-3 s, for example, give an axis from 1e-5 to 1e-2.
  b.x_hi = std::pow(10.0, std::ceil(std::log10(b.x_hi)));
  // When all lags equal the same power of ten, floor and ceil agree, and px would divide by zero.
  if (b.x_hi <= b.x_lo) b.x_hi = b.x_lo * 10;
  // Flat curves have no range to take 5 % of, so they get half a unit on each side; py divides by
  // the range.
  const double pad = b.y_hi > b.y_lo ? 0.05 * (b.y_hi - b.y_lo) : 0.5;
  b.y_lo -= pad;
  b.y_hi += pad;
  return b;
}

// A step of 1, 2 or 5 times a power of ten giving about five ticks.
double tick_step(double span) {
  // Rounding up from a fifth of the span keeps the ticks few. A span of 1.1 gives raw 0.22 and
  // decade 0.1; 0.1 and 0.2 are too small, so the step is 0.5.
  const double raw = span / 5;
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * decade >= raw) return m * decade;
  }
  // Reached when raw is more than five times the decade: 0.7 has the decade 0.1 and gets a step of
  // 1.
  return 10 * decade;
}

// For element content only: quotes pass through unchanged, so the result does not belong inside an
// attribute value.
std::string escaped(const std::string &text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The band y - error .. y + error along the curve's points, kept inside the
// plot area: where few pairs stand behind a lag the band is far wider than
// the curves' range.
template <typename X
, typename Y >
      void write_band(std::ostringstream &svg, const Curve &c, const char *colour, X px, Y py) {
  std::vector<std::array<double, 3>> points;  // x, low, high
  for (size_t i = 0; i < c.x.size() && i < c.y.size() && i < c.error.size(); ++i) {
    // A NaN error takes the point out of the band only; the curve still goes through it.
    if (!usable(c.x[i], c.y[i]) || std::isnan(c.error[i])) continue;
    // An unknown point has an infinite error, which would put "inf" into the point list. The cap
    // keeps the coordinates finite, and the clip path cuts off what lies outside the plot.
    const double e = std::min(c.error[i], 1e6);
    points.push_back({px(c.x[i]), py(c.y[i] - e), py(c.y[i] + e)});
  }
  // A single point encloses no area.
  if (points.size() < 2) return;
  svg << "<polygon class=\"band\" clip-path=\"url(#plot-area)\" fill=\"" << colour
      << "\" fill-opacity=\"0.15\" stroke=\"none\" points=\"";
  // Out along the upper edge, which is y + e because page coordinates grow downwards, then back
  // along the lower edge, so that the outline closes around the band.
  for (const auto &p : points) svg << p[0] << ',' << p[2] << ' ';
  for (auto p = points.rbegin(); p != points.rend(); ++p) svg << (*p)[0] << ',' << (*p)[1] << ' ';
  svg << "\"/>\n";
}

}  // namespace

std::string format_seconds(double seconds) {
  struct Unit {
    double scale;
    const char *name;
  };
  constexpr std::array<Unit, 4> units{{{1, "s"}, {1e-3, "ms"}, {1e-6, "us"}, {1e-9, "ns"}}};
  // Zero would otherwise fall through to the last unit and read "0.00 ns".
  if (seconds == 0) return "0 s";
  // The unit is chosen for the value as shown: 999.7 us is shown as 1 ms,
  // never as "1e+03 us".
  std::array<char, 32> rounded{};
  std::snprintf(rounded.data(), rounded.size(), "%.3g", seconds);
  const double shown = std::strtod(rounded.data(), nullptr);
  for (const Unit &u : units) {
    // The tolerance lets a value a rounding error short of a unit still take it. Anything smaller
    // than 1 ns stays in ns, and fabs makes negative times pick their unit the same way.
    if (std::fabs(shown) >= u.scale * (1 - 1e-12) || &u == &units.back()) {
      std::array<char, 32> text{};
      // Three significant digits, trailing zeros kept: 1.00 ms, 19.9 ms.
      std::snprintf(text.data(), text.size(), "%#.3g", seconds / u.scale);
      std::string shown_text = text.data();
      // The `#` flag keeps the decimal point even with no digits behind it: 150 us is printed as
      // "150." first.
      if (shown_text.back() == '.') shown_text.pop_back();
      return shown_text + " " + u.name;
    }
  }
  return {};
}

void write_lag_plot_svg(const std::filesystem::path &path, const std::string &title,
                        const std::string &y_label, std::span<const Curve> curves,
                        const std::string &caption) {
  const Bounds b = bounds_of(curves);
  const double plot_w = width - left - right;
  const double plot_h = height - top - bottom;
  const double lx_lo = std::log10(b.x_lo);
  const double lx_hi = std::log10(b.x_hi);
  // The share of the logarithmic range, times the plot width: on an axis from 1e-6 to 1e-3, a lag
  // of 1e-5 lands at 80 + 490 / 3 = 243.3.
  auto px = [&](double x) { return left + (std::log10(x) - lx_lo) / (lx_hi - lx_lo) * plot_w; };
  auto py = [&](double y) { return top + (b.y_hi - y) / (b.y_hi - b.y_lo) * plot_h; };

  // The caption's parts, one line each.
  std::vector<std::string> caption_lines;
  // Without a further "; ", find returns npos, min turns that into the caption's end, and the step
  // of 2 past it ends the loop. An empty caption gives no lines.
  for (size_t from = 0; from < caption.size();) {
    const size_t end = std::min(caption.find("; ", from), caption.size());
    caption_lines.push_back(caption.substr(from, end - from));
    from = end + 2;
  }
  const double total_height = height + 16.0 * static_cast<double>(caption_lines.size());

  std::ostringstream svg;
  svg.precision(5);
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\""
      << total_height << "\" viewBox=\"0 0 " << width << ' ' << total_height
      << "\" font-family=\"sans-serif\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<clipPath id=\"plot-area\"><rect x=\"" << left << "\" y=\"" << top << "\" width=\""
      << plot_w << "\" height=\"" << plot_h << "\"/></clipPath>\n"
      << "<text x=\"" << left + plot_w / 2 << "\" y=\"24\" text-anchor=\"middle\" font-size=\"16\">"
      << escaped(title) << "</text>\n";

  // Axes, decade ticks on the lag axis, 1-2-5 ticks on the value axis.
  svg << "<g stroke=\"#888\" stroke-width=\"1\" fill=\"none\">\n"
      << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << plot_w << "\" height=\""
      << plot_h << "\"/>\n";
  // The limits are whole decades, so steps of 1 hit each of them; the 1e-9 keeps a rounding error
  // from dropping the last one.
  for (double d = lx_lo; d <= lx_hi + 1e-9; d += 1) {
    const double x = px(std::pow(10.0, d));
    svg << "<line x1=\"" << x << "\" y1=\"" << top << "\" x2=\"" << x << "\" y2=\"" << top + plot_h
        << "\" stroke=\"#ddd\"/>\n";
  }
  const double step = tick_step(b.y_hi - b.y_lo);
  // Starts at the first multiple of the step not below y_lo. The label loop further down must run
  // through the same values, or labels and grid lines part.
  for (double y = std::ceil(b.y_lo / step) * step; y <= b.y_hi; y += step) {
    svg << "<line x1=\"" << left << "\" y1=\"" << py(y) << "\" x2=\"" << left + plot_w << "\" y2=\""
        << py(y) << "\" stroke=\"#eee\"/>\n";
  }
  svg << "</g>\n<g font-size=\"12\" fill=\"#333\">\n";
  for (double d = lx_lo; d <= lx_hi + 1e-9; d += 1) {
    svg << "<text x=\"" << px(std::pow(10.0, d)) << "\" y=\"" << top + plot_h + 18
        << "\" text-anchor=\"middle\">" << format_seconds(std::pow(10.0, d)) << "</text>\n";
  }
  for (double y = std::ceil(b.y_lo / step) * step; y <= b.y_hi; y += step) {
    std::array<char, 32> text{};
    // Adding up steps can leave a tiny remainder where zero is meant; it is printed as a plain 0.
    std::snprintf(text.data(), text.size(), "%g", std::fabs(y) < step * 1e-6 ? 0.0 : y);
    svg << "<text x=\"" << left - 8 << "\" y=\"" << py(y) + 4 << "\" text-anchor=\"end\">"
        << text.data() << "</text>\n";
  }
  svg << "<text x=\"" << left + plot_w / 2 << "\" y=\"" << height - 16
      << "\" text-anchor=\"middle\">lag</text>\n"
      << "<text transform=\"translate(20 " << top + plot_h / 2
      << ") rotate(-90)\" text-anchor=\"middle\">" << escaped(y_label) << "</text>\n</g>\n";

  for (size_t k = 0; k < caption_lines.size(); ++k) {
    svg << "<text class=\"caption\" x=\"" << left << "\" y=\"" << height + 4 + 16.0 * k
        << "\" font-size=\"11\" fill=\"#444\">" << escaped(caption_lines[k]) << "</text>\n";
  }

  // Advances only for curves that use the palette, so an emphasised curve does not take up a
  // colour.
  size_t colour = 0;
  double legend_y = top + 10;
  for (const Curve &c : curves) {
    const char *stroke = c.emphasised ? emphasis_colour : palette[colour++ % palette.size()];
    // Written before the curve's own line, so that the line stays on top of its band.
    if (!c.error.empty()) write_band(svg, c, stroke, px, py);
    svg << "<polyline fill=\"none\" stroke=\"" << stroke << "\" stroke-width=\""
        << (c.emphasised ? 2.5 : 1.2) << "\" points=\"";
    // A point left out does not break the line: its neighbours are joined directly.
    for (size_t i = 0; i < c.x.size() && i < c.y.size(); ++i) {
      if (usable(c.x[i], c.y[i])) svg << px(c.x[i]) << ',' << py(c.y[i]) << ' ';
    }
    svg << "\"/>\n<line x1=\"" << width - right + 16 << "\" y1=\"" << legend_y << "\" x2=\""
        << width - right + 40 << "\" y2=\"" << legend_y << "\" stroke=\"" << stroke
        << "\" stroke-width=\"" << (c.emphasised ? 2.5 : 1.2) << "\"/>\n<text x=\""
        << width - right + 46 << "\" y=\"" << legend_y + 4 << "\" font-size=\"12\">"
        << escaped(c.label) << "</text>\n";
    legend_y += 18;
  }
  svg << "</svg>\n";

  write_file_atomically(path, svg.str());
}

}  // namespace fova::cli
