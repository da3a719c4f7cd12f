// libtiff's complaints, kept for the program's own message instead of
// printed on stderr as they arise.
#pragma once

#include <tiffio.h>

#include <memory>
#include <string>

namespace fova::cli {

struct TiffOptionsFreer {
  void operator()(TIFFOpenOptions *options) const { TIFFOpenOptionsFree(options); }
};
using TiffOptions = std::unique_ptr<TIFFOpenOptions, TiffOptionsFreer>;

struct TiffCloser {
  void operator()(TIFF *tif) const { TIFFClose(tif); }
};

// Options for TIFFOpenExt and its kin that put libtiff's first error into
// `first_error` (which must outlive the TIFF) and drop its warnings.
TiffOptions quiet_tiff_options(std::string &first_error);

}  // namespace fova::cli
