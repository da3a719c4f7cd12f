// The OME-XML builder alone: texts that would break the document or a
// reader's decoding are escaped or replaced, numbers read back exactly, and
// what is not known is left out rather than written as a guess. The readers
// of record parse whole files in tests/files/interop.
#include "files/ome_xml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using fova::ome::Image;

Image two_frames() {
  Image image;
  image.size_x = 16;
  image.size_y = 8;
  image.frames = 2;
  image.bits = 16;
  image.frame_period_s = 4e-5;
  return image;
}

size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(OmeXml, SettingsAreEscapedAndBrokenTextReplaced) {
  struct Case {
    std::string value;
    std::string written;
  };
  const Case cases[] = {
      {"a&b<c>d", "a&amp;b&lt;c&gt;d"},
      {"\"x\" 'y'", "&quot;x&quot; &apos;y&apos;"},
      {"tab\there\nline", "tab&#9;here&#10;line"},
      {"\x01\x7F", "\xEF\xBF\xBD\x7F"},                          // a control byte XML forbids
      {"\xC2\xB5s", "\xC2\xB5s"},                                // "µs" stays as it is
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a sequence cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},                  // four bytes, allowed
      {"\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFF
  };
  for (const Case &c : cases) {
    Image image = two_frames();
    image.settings = {{"key " + c.value, c.value}};
    const std::string xml = fova::ome::xml(image);
    EXPECT_NE(xml.find("<M K=\"key " + c.written + "\">" + c.written + "</M>"), std::string::npos)
        << xml;
  }
}

TEST(OmeXml, OnePagePerTimePointAndTheFramePeriodInSeconds) {
  Image image = two_frames();
  image.frames = 3;
  const std::string xml = fova::ome::xml(image);
  EXPECT_NE(xml.find(R"(DimensionOrder="XYZCT" Type="uint16" SizeX="16" SizeY="8" SizeZ="1")"
                     R"( SizeC="1" SizeT="3" TimeIncrement="4e-05" TimeIncrementUnit="s">)"),
            std::string::npos)
      << xml;
  EXPECT_EQ(count(xml, "<TiffData "), 3u);
  EXPECT_NE(xml.find(R"(<TiffData IFD="2" PlaneCount="1" FirstT="2"/></Pixels>)"),
            std::string::npos);
  EXPECT_EQ(xml.find('\n'), std::string::npos) << "one line";
}

TEST(OmeXml, WhatIsNotKnownIsLeftOut) {
  Image image = two_frames();
  image.bits = 8;
  image.frame_period_s = 0;
  const std::string xml = fova::ome::xml(image);
  EXPECT_NE(xml.find(R"(Type="uint8")"), std::string::npos);
  for (const char *absent : {"TimeIncrement", "AcquisitionDate", "Creator",
                             "Name=", "AnnotationRef", "StructuredAnnotations"}) {
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent;
  }
  image.frame_period_s = 1.0 / 0.0;
  EXPECT_EQ(fova::ome::xml(image).find("TimeIncrement"), std::string::npos);

  image.acquired_utc = "2026-12-25T20:00:00Z";
  image.settings = {{"exposure_s", "4e-05"}};
  const std::string full = fova::ome::xml(image);
  // The schema's order: AcquisitionDate first in Image, AnnotationRef after
  // Pixels, the annotations after every Image.
  const size_t date = full.find("<AcquisitionDate>2026-12-25T20:00:00Z</AcquisitionDate>");
  const size_t pixels = full.find("<Pixels ");
  const size_t ref = full.find(R"(<AnnotationRef ID="Annotation:0"/></Image>)");
  const size_t map = full.find(R"(<StructuredAnnotations><MapAnnotation ID="Annotation:0">)");
  ASSERT_NE(date, std::string::npos);
  ASSERT_NE(ref, std::string::npos);
  ASSERT_NE(map, std::string::npos);
  EXPECT_LT(date, pixels);
  EXPECT_LT(pixels, ref);
  EXPECT_LT(ref, map);
}

TEST(OmeXml, NumbersReadBackExactly) {
  for (double v : {4e-5, 2.074e-05, 1.0 / 3.0, 0.00131072, 1e-9, 12345.678}) {
    const std::string text = fova::ome::number(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
  EXPECT_EQ(fova::ome::number(4e-5), "4e-05");
  EXPECT_EQ(fova::ome::number(60), "60");
}

}  // namespace
