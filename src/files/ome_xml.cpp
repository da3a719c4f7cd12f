/*
 * Builds the whole OME-XML document front to back in one string and keeps no state between calls.
 * Fixed markup is appended as it stands, while the caller's text goes through escaped(), directly
 * or by way of attribute(). That function takes one character at a time, as measured by
 * valid_character(), so malformed bytes cannot break the document.
 */
#include "files/ome_xml.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace fova::ome {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence at the start of `s` for a
// character XML allows, or 0.
size_t valid_character(std::string_view s) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and fail
  // the range tests. `s` must not be empty, since byte 0 is read unchecked.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
  size_t length = 0;
  uint32_t code = 0;
  // The lead byte gives the length and the top bits of the code: for E2 82 AC, length 3 and code
  // 2, which the loop below turns into 0x82 and then 0x20AC.
  if ((lead & 0xE0) == 0xC0)
    length = 2, code = lead & 0x1Fu;
  else if ((lead & 0xF0) == 0xE0)
    length = 3, code = lead & 0x0Fu;
  else if ((lead & 0xF8) == 0xF0)
    length = 4, code = lead & 0x07u;
  else
    return 0;
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3Fu);
  }
  // Smallest code that needs each length, indexed by length. C0 80 decodes to 0, below 0x80, so it
  // is refused as overlong.
  constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool overlong = code < least[length];
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  const bool not_a_character = code == 0xFFFE || code == 0xFFFF || code > 0x10FFFF;
  return overlong || surrogate || not_a_character ? 0 : length;
}

// Appends `text` escaped for an attribute value or element content.
void escaped(std::string &out, std::string_view text) {
  while (!text.empty()) {
    const size_t length = valid_character(text);
    // Only one byte is dropped, so decoding resumes at the very next one: a lone E2 82 at the end
    // gives two replacements.
    if (length == 0) {
      out += replacement;
      text.remove_prefix(1);
      continue;
    }
    // The first byte is enough to choose by: a multi-byte character starts at 0x80 or above,
    // matches no case and is copied whole by the default.
    switch (text[0]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      // Kept as characters: an attribute's parser turns plain ones into spaces.
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out.append(text.data(), length);
    }
    text.remove_prefix(length);
  }
}

void attribute(std::string &out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  escaped(out, value);
  out += '"';
}

void attribute(std::string &out, std::string_view name, uint64_t value) {
  attribute(out, name, std::to_string(value));
}

}  // namespace

std::string number(double value) {
  // The spellings XML Schema uses for doubles, which to_chars would write differently.
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : value > 0 ? "INF" : "-INF";
  char text[32];
  // The shortest form of a double takes at most 24 characters, so the buffer suffices and no error
  // check is needed. No terminating null is written; the end comes from result.ptr.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string xml(const Image &image) {
  std::string out;
  // Each TiffData element is about 60 bytes; reserve for all of them.
  out.reserve(1024 + 64 * image.frames + 64 * image.settings.size());
  out += R"(<?xml version="1.0" encoding="UTF-8"?>)";
  out += R"(<OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06")"
         R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")"
         R"( xsi:schemaLocation="http://www.openmicroscopy.org/Schemas/OME/2016-06)"
         R"( http://www.openmicroscopy.org/Schemas/OME/2016-06/ome.xsd")";
  if (!image.creator.empty()) attribute(out, "Creator", image.creator);
  out += '>';

  out += R"(<Image ID="Image:0")";
  if (!image.name.empty()) attribute(out, "Name", image.name);
  out += '>';
  if (!image.acquired_utc.empty()) {
    out += "<AcquisitionDate>";
    escaped(out, image.acquired_utc);
    out += "</AcquisitionDate>";
  }
  out += R"(<Pixels ID="Pixels:0" DimensionOrder="XYZCT")";
  // Any depth other than 16 is described as uint8.
  attribute(out, "Type", image.bits == 16 ? "uint16" : "uint8");
  attribute(out, "SizeX", image.size_x);
  attribute(out, "SizeY", image.size_y);
  out += R"( SizeZ="1" SizeC="1")";
  attribute(out, "SizeT", image.frames);
  // A zero, negative, NaN or infinite period leaves out both the value and its unit.
  if (image.frame_period_s > 0 && std::isfinite(image.frame_period_s)) {
    attribute(out, "TimeIncrement", number(image.frame_period_s));
    out += R"( TimeIncrementUnit="s")";
  }
  out += '>';
  out += R"(<Channel ID="Channel:0:0" SamplesPerPixel="1"><LightPath/></Channel>)";
  // One element per page, as every reader maps pages to time points alike.
  for (uint64_t page = 0; page < image.frames; ++page) {
    out += "<TiffData";
    attribute(out, "IFD", page);
    out += R"( PlaneCount="1")";
    attribute(out, "FirstT", page);
    out += "/>";
  }
  out += "</Pixels>";
  // Written under the same condition as the annotation below, so the reference never points to a
  // missing ID.
  if (!image.settings.empty()) out += R"(<AnnotationRef ID="Annotation:0"/>)";
  out += "</Image>";

  if (!image.settings.empty()) {
    out += R"(<StructuredAnnotations><MapAnnotation ID="Annotation:0"><Value>)";
    for (const auto &[key, value] : image.settings) {
      out += "<M";
      attribute(out, "K", key);
      out += '>';
      escaped(out, value);
      out += "</M>";
    }
    out += "</Value></MapAnnotation></StructuredAnnotations>";
  }
  out += "</OME>";
  return out;
}

}  // namespace fova::ome
