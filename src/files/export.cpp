// Saving frames of the snap: the raw image file (three header bytes, then the
// frames as they lie in the acquisition buffer) and multi-page TIFF files,
// each written whole beside the target and only then put in its place. The
// TIFF files are OME-TIFFs: the first page describes the pages as a time
// series and records the settings the snap was taken with.
#include <cstdint>
#include <new>
#include <string>

#include "FOVA_SDK.h"
#include "camera/acquisition_settings.h"
#include "camera/report.h"
#include "files/export_file.h"
#include "files/ome_xml.h"
#include "files/tiff_pages.h"
#include "protocol/frame_layout.h"

using fova::fail;
using fova::has_link;
using fova::layout::FileHeader;

namespace {

enum : uint32_t { format_raw = 0, format_tiff_lzw = 1, format_tiff = 2 };

// The OME-XML of `frames` pages from snap frame `first_frame` on.
std::string ome_description(FOVA_Camera &camera, uint32_t rows, uint32_t columns,
                            uint32_t value_bytes, uint32_t first_frame, uint64_t frames) {
  fova::ome::Image image;
  image.size_x = columns;
  image.size_y = rows;
  image.frames = frames;
  image.bits = 8 * value_bytes;
  image.frame_period_s = fova::frame_period_s(camera.snap_settings, camera.advanced_mode);
  image.settings = fova::snap_setting_texts(camera);
  image.settings.emplace_back("first_frame", std::to_string(first_frame));
  for (const auto &[key, value] : image.settings) {
    if (key == "sdk_version") image.creator = "FOVA SDK " + value;
  }
  return fova::ome::xml(image);
}

}  // namespace

int FOVA_Save_Img_Disk(FOVA_Camera *camera, uint32_t first_frame, uint32_t last_frame,
                       const char *path, uint32_t format) {
  constexpr const char *label = "FOVA_Save_Img_Disk";
  if (!has_link(camera) || path == nullptr) return fail(label, RES_NULL_POINTER);
  if (camera->snap_valid == 0) return fail(label, RES_INVALID_OPERATION);
  const auto frames_held = static_cast<uint32_t>(camera->snap_settings.n_frames);
  if (!(1 <= first_frame && first_frame <= last_frame && last_frame <= frames_held)) {
    return fail(label, RES_OUT_OF_RANGE);
  }
  if (format > format_tiff) return fail(label, RES_INVALID_OPERATION);

  const FOVA_Settings &s = *camera->link->settings;
  const uint8_t *data = camera->link->data;
  const uint32_t rows = static_cast<uint32_t>(s.row_last - s.row_first + 1);
  const uint32_t columns = static_cast<uint32_t>(s.col_last - s.col_first + 1);
  const auto snap = fova::layout::snap_in(data, static_cast<uint32_t>(s.n_pixels), frames_held);
  const uint64_t frame_bytes = snap.frame_bytes();
  const uint64_t frames = uint64_t{last_frame} - first_frame + 1;
  const uint8_t *first = snap.at(first_frame - 1, 0);
  std::string description;
  if (format != format_raw) {
    try {
      description = ome_description(*camera, rows, columns, snap.value_bytes, first_frame, frames);
    } catch (const std::bad_alloc &) {
      return fail(label, RES_OUT_OF_MEMORY);
    }
  }

  fova::ExportFile file(path);
  if (!file.open()) return fail(label, RES_FILE_CREATE_FAILED);
  if (format == format_raw) {
    const FileHeader header{static_cast<uint8_t>(rows), static_cast<uint8_t>(columns),
                            data[fova::layout::snap_depth_byte]};
    uint8_t bytes[FileHeader::bytes];
    header.encode(bytes);
    file.write(bytes, sizeof bytes);
    file.write(first, frames * frame_bytes);
  } else {
    const fova::TiffPages pages{first,
                                static_cast<uint32_t>(frames),
                                rows,
                                columns,
                                snap.value_bytes,
                                frame_bytes,
                                format == format_tiff_lzw,
                                description.c_str()};
    if (fova::write_tiff_pages(file.fd(), path, pages) != fova::TiffResult::ok) file.fail();
  }
  return file.commit() ? RES_OK : fail(label, RES_FILE_CREATE_FAILED);
}
