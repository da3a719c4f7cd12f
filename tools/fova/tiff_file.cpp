/*
 * Reads TIFF files back through libtiff, and the OME-XML in their description with a small text
 * scanner of its own. Both public readers open the file through OpenTiff, which turns each problem
 * into a Failure with the path and libtiff's first message. inspect_tiff looks at the first page,
 * counts the pages and compares that count with what the file says of itself. read_tiff_page goes
 * to one page, checks its format and decodes it strip by strip.
 */
#include "tiff_file.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "failure.h"
#include "paths.h"
#include "regular_file.h"
#include "tiff_options.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

class OpenTiff {
 public:
  explicit OpenTiff(const fs::path &path) : path_(path) {
    { const RegularFile check(path); }  // refuses a FIFO or a folder before libtiff opens it
    const TiffOptions options = quiet_tiff_options(error_);
    // The options hold a pointer to error_, so an OpenTiff must stay where it was built. The "m"
    // in the mode turns off memory mapping.
    tif_.reset(TIFFOpenExt(path.c_str(), "rm", options.get()));
    if (!tif_) fail("cannot be opened");
  }

  TIFF *get() const { return tif_.get(); }

  // Needs only the path and the error text, so the constructor can call it when there is no open
  // handle.
  [[noreturn]] void fail(const std::string &what) const {
    throw Failure("cannot read " + shown(path_) + " as a TIFF file: " + what +
                  (error_.empty() ? "" : " (" + error_ + ")"));
  }

  void go_to(uint32_t page) const {
    // Callers count pages from 1, libtiff from 0: page 1 is directory 0. A page of 0 would wrap
    // round, so it must be at least 1.
    if (TIFFSetDirectory(tif_.get(), static_cast<tdir_t>(page - 1)) != 1) {
      fail("page " + std::to_string(page) + " cannot be read");
    }
  }

  // The size and depth of the current page, refused unless a frame fills it.
  void page_format(int &rows, int &cols, int &bits) const {
    // A missing width or length stays 0 and is refused below; a missing depth falls back to 1 bit
    // and is refused as well.
    uint32_t width = 0, length = 0;
    uint16_t depth = 1, samples = 1;
    TIFFGetField(tif_.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif_.get(), TIFFTAG_IMAGELENGTH, &length);
    TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_BITSPERSAMPLE, &depth);
    TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (samples != 1 || (depth != 8 && depth != 16) || width == 0 || length == 0 || width > 65535 ||
        length > 65535) {
      fail("its pages are " + std::to_string(width) + " x " + std::to_string(length) +
           " pixels of " + std::to_string(samples) + " sample(s) of " + std::to_string(depth) +
           " bits; a camera frame is one sample of 8 or 16 bits");
    }
    rows = static_cast<int>(length);
    cols = static_cast<int>(width);
    bits = depth;
  }

 private:
  fs::path path_;
  std::string error_;
  // Declared after error_ so that it is destroyed first: the handle closes while the string its
  // error handler writes to still exists.
  std::unique_ptr<TIFF, TiffCloser> tif_;
};

std::string unescaped(std::string_view text) {
  static const std::pair<std::string_view, char> entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    for (const auto &[entity, c] : entities) {
      if (text.substr(i, entity.size()) == entity) {
        out += c;
        // Skips the entity just replaced, so its result is not read again: "&amp;lt;" gives "&lt;"
        // and not "<". Entities outside the table are copied as they stand.
        i += entity.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i];
  }
  return out;
}

// The attributes of the start tag that begins at `at` ("<Name a="1" ...>").
std::map<std::string, std::string> attributes(std::string_view xml, size_t at) {
  std::map<std::string, std::string> found;
  const size_t end = xml.find('>', at);
  const std::string_view tag = xml.substr(at, end == std::string_view::npos ? end : end - at);
  size_t i = tag.find_first_of(" \t\r\n");
  // Each round takes one name="value" pair: in <Pixels SizeT="3"> the name is cut from the space
  // to the equals sign, trimmed to SizeT, and its value is 3. A malformed pair ends the loop, and
  // the pairs before it are kept.
  while (i != std::string_view::npos) {
    const size_t eq = tag.find('=', i);
    if (eq == std::string_view::npos) break;
    const size_t open = tag.find_first_of("\"'", eq);
    if (open == std::string_view::npos) break;
    // Looks for the same kind of quote that opened the value, so the other kind may stand inside
    // it.
    const size_t close = tag.find(tag[open], open + 1);
    if (close == std::string_view::npos) break;
    std::string_view name = tag.substr(i, eq - i);
    const size_t first = name.find_first_not_of(" \t\r\n");
    const size_t last = name.find_last_not_of(" \t\r\n");
    if (first != std::string_view::npos) name = name.substr(first, last - first + 1);
    // emplace keeps the first value when a name occurs twice.
    found.emplace(name, unescaped(tag.substr(open + 1, close - open - 1)));
    i = close + 1;
  }
  return found;
}

// The start of the first element of this name ("<Pixels " or "<Pixels>").
size_t find_element(std::string_view xml, std::string_view name, size_t from = 0) {
  const std::string open = "<" + std::string(name);
  for (size_t at = xml.find(open, from); at != std::string_view::npos;
       at = xml.find(open, at + 1)) {
    // The character after the name must end it, or a search for "M" would stop at a longer name
    // such as "<MapAnnotation".
    const char next = at + open.size() < xml.size() ? xml[at + open.size()] : '\0';
    if (next == ' ' || next == '>' || next == '/' || next == '\t' || next == '\n' || next == '\r') {
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

bool is_tiff_file(const fs::path &path) {
  const RegularFile file(path);
  uint8_t magic[4] = {};
  if (file.read_at(magic, sizeof magic, 0) != sizeof magic) return false;
  // Little-endian files start with II and hold the version in byte 2, big-endian ones start with
  // MM and hold it in byte 3. Version 42 is classic TIFF, 43 BigTIFF.
  const bool little = magic[0] == 'I' && magic[1] == 'I' && magic[3] == 0;
  const bool big = magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0;
  const uint8_t version = little ? magic[2] : magic[3];
  return (little || big) && (version == 42 || version == 43);
}

std::optional<OmeSummary> summarise_ome_xml(const std::string &xml) {
  const size_t ome = find_element(xml, "OME");
  if (ome == std::string::npos) return std::nullopt;
  OmeSummary summary;
  if (const size_t pixels = find_element(xml, "Pixels"); pixels != std::string::npos) {
    summary.pixels = attributes(xml, pixels);
  }
  // <M K="gain">2</M> adds the pair gain and 2. An element without K is passed over, and one that
  // is not closed ends the list.
  for (size_t at = find_element(xml, "M"); at != std::string::npos;
       at = find_element(xml, "M", at + 1)) {
    const auto keys = attributes(xml, at);
    const size_t start = xml.find('>', at);
    const size_t end = xml.find("</M>", at);
    if (start == std::string::npos || end == std::string::npos || end < start) break;
    if (const auto key = keys.find("K"); key != keys.end()) {
      summary.settings.emplace_back(
          key->second, unescaped(std::string_view(xml).substr(start + 1, end - start - 1)));
    }
  }
  return summary;
}

TiffInfo inspect_tiff(const fs::path &path) {
  const OpenTiff tif(path);
  TiffInfo info;
  info.big = TIFFIsBigTIFF(tif.get()) != 0;
  tif.page_format(info.rows, info.cols, info.bits);
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW) {
    tif.fail("its pages are compressed with scheme " + std::to_string(compression) +
             "; fova writes uncompressed or LZW pages");
  }
  info.lzw = compression == COMPRESSION_LZW;
  char *description = nullptr;
  // libtiff owns this string, so it is copied before the handle closes.
  if (TIFFGetField(tif.get(), TIFFTAG_IMAGEDESCRIPTION, &description) == 1 &&
      description != nullptr) {
    info.description = description;
    info.ome = summarise_ome_xml(info.description);
  }
  uint16_t page = 0;
  uint16_t said = 0;
  const bool numbered = TIFFGetField(tif.get(), TIFFTAG_PAGENUMBER, &page, &said) == 1;
  info.pages = TIFFNumberOfDirectories(tif.get());
  // A file cut short ends its chain of pages early without an error: what
  // the first page says of the count tells.
  std::string said_frames;
  if (info.ome) {
    const auto found = info.ome->pixels.find("SizeT");
    if (found != info.ome->pixels.end()) said_frames = found->second;
  }
  // The text of SizeT is compared as it stands, and a difference either way is damage: SizeT 120
  // with 100 readable pages is reported. The page number tag is consulted when SizeT is missing or
  // agrees, and counts only if it promises more pages than were found.
  if (!said_frames.empty() && said_frames != std::to_string(info.pages)) {
    info.damage = "its OME-XML says " + said_frames + " frames, " + std::to_string(info.pages) +
                  " pages can be read";
  } else if (numbered && said > info.pages && said != 65535) {
    // 65535: the count written for a file of more pages than the tag holds.
    info.damage = "its first page says " + std::to_string(said) + " pages, " +
                  std::to_string(info.pages) + " can be read";
  }
  return info;
}

std::vector<uint16_t> read_tiff_page(const fs::path &path, uint32_t page, int &rows, int &cols) {
  const OpenTiff tif(path);
  tif.go_to(page);
  int bits = 0;
  tif.page_format(rows, cols, bits);
  // Widened before multiplying, since 65535 x 65535 does not fit an int.
  const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  const size_t bytes = count * static_cast<size_t>(bits / 8);
  std::vector<uint8_t> raw(bytes);
  size_t done = 0;
  // Each strip is decoded right behind the one before and may fill only the room left, so the
  // buffer cannot overrun.
  for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tif.get()) && done < bytes; ++strip) {
    const tmsize_t n = TIFFReadEncodedStrip(tif.get(), strip, raw.data() + done,
                                            static_cast<tmsize_t>(bytes - done));
    if (n < 0) tif.fail("page " + std::to_string(page) + " cannot be decoded");
    done += static_cast<size_t>(n);
  }
  // Catches a page whose strips run out early, which would otherwise pass off the zeros of the
  // buffer as pixels.
  if (done != bytes) tif.fail("page " + std::to_string(page) + " holds fewer pixels than its size");
  std::vector<uint16_t> pixels(count);
  for (size_t i = 0; i < count; ++i) {
    // libtiff gives the values in the machine's own order.
    if (bits == 8) {
      // 8-bit values are widened but not scaled: 255 stays 255.
      pixels[i] = raw[i];
    } else {
      std::memcpy(&pixels[i], raw.data() + 2 * i, 2);
    }
  }
  return pixels;
}

}  // namespace fova::cli
