// The file paths of the SDK against the plain ways of writing the same bytes,
// measured side by side in one run on the same disk (the working directory):
// - a continuous acquisition from FOVA_Start_ContAcq to FOVA_Stop_ContAcq,
//   four drains by FOVA_Get_Memory of about 8 blocks of 8 MiB each from the
//   simulated camera's memory into the stream file, against the same
//   acquisition drained by hand through FOVA_Interface_ReadNBlocks and
//   written with plain fwrite (the module's delivery is in both, so their
//   ratio is the SDK writer's own cost), and against fwrite of 4 x 8 blocks
//   alone;
// - raw export of a snap of 131,072 frames against one fwrite of the same
//   bytes;
// - TIFF export against a plain page-by-page libtiff writer, uncompressed,
//   with LZW beside it.
// The frames are the simulated camera's (uniform scene, 8-bit, taken on the
// module's manual clock), so a drain also pays for the module's delivery.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "FOVA_SDK.h"
#include "bench_support.h"
#include "fovasim.h"

namespace {

constexpr int64_t block = 8 << 20;
constexpr int64_t frame_bytes = 1024;  // a full 8-bit frame
constexpr uint16_t exposure = 2000;    // 40 us
constexpr uint32_t snap_frames = 131072;
constexpr uint32_t tiff_pages = 4096;
constexpr int drains = 4;

// The program's camera with a snap of 131,072 frames in its buffer, taken
// again when a continuous acquisition has overwritten it.
FOVA_Camera *camera_with_snap() {
  FOVA_Camera *c = fova_bench::camera();
  if (c == nullptr) return nullptr;
  if (c->snap_valid == 1 || fova_bench::take_snap(c, exposure, snap_frames)) return c;
  return nullptr;
}

// The program's camera set up for a stream benchmark, or null (skipped).
FOVA_Camera *stream_camera(benchmark::State &state) {
  FOVA_Camera *c = fova_bench::camera();
  if (c == nullptr || FOVA_Set_Camera_Par(c, exposure, snap_frames, 1) != RES_OK) {
    state.SkipWithError("no camera");
    return nullptr;
  }
  return c;
}

// The time the camera takes to record `blocks` blocks.
int64_t recording_ns(int64_t blocks) {
  return blocks * block / frame_bytes * int64_t{20} * exposure;
}

// Before each drain the manual clock moves on by the time the camera takes
// to record `blocks` blocks; the waits of the calls let it record a little
// more, which the next drain takes, so the bytes are counted as moved.
void BM_StreamWritePath(benchmark::State &state) {
  FOVA_Camera *c = stream_camera(state);
  if (c == nullptr) return;
  const int64_t blocks = state.range(0);
  int64_t written = 0;
  for (auto _ : state) {
    if (FOVA_Start_ContAcq(c, "bench_stream") != RES_OK) return state.SkipWithError("cannot start");
    for (int i = 0; i < drains; ++i) {
      fovasim_clock_advance_ns(recording_ns(blocks));
      double moved = 0;
      if (FOVA_Get_Memory(c, &moved) != RES_OK) return state.SkipWithError("drain failed");
      written += static_cast<int64_t>(moved);
    }
    if (FOVA_Stop_ContAcq(c) != RES_OK) return state.SkipWithError("stop failed");
  }
  state.SetBytesProcessed(written);
}

// The same acquisition and drains as BM_StreamWritePath, read through the
// exported link function into the acquisition buffer and written with plain
// fwrite to one file held open from start to stop.
void BM_PlainStreamDrain(benchmark::State &state) {
  FOVA_Camera *c = stream_camera(state);
  uint8_t *buffer = nullptr;
  if (c == nullptr || FOVA_Get_Image_Buffer(c, &buffer) != RES_OK) return;
  const int64_t blocks = state.range(0);
  constexpr int64_t buffer_blocks = 32;
  int64_t written = 0;
  for (auto _ : state) {
    if (FOVA_Start_ContAcq(c, "bench_stream") != RES_OK) return state.SkipWithError("cannot start");
    std::FILE *f = std::fopen("bench_plain_stream.fova", "wb");
    if (f == nullptr) return state.SkipWithError("cannot create");
    std::fwrite(c->stream_header, 1, sizeof c->stream_header, f);
    for (int i = 0; i < drains; ++i) {
      fovasim_clock_advance_ns(recording_ns(blocks));
      const int64_t level = FOVA_Interface_CheckMemoryState(c->link);
      const auto whole = static_cast<int32_t>(std::min(level / block, buffer_blocks));
      if (FOVA_Interface_ReadNBlocks(c->link, whole) != whole) {
        return state.SkipWithError("transfer failed");
      }
      std::fwrite(buffer, 1, static_cast<size_t>(whole * block), f);
      int64_t rest = 0;
      if (level / block <= buffer_blocks && level > whole * block) {
        rest = FOVA_Interface_ReadNBlocks(c->link, static_cast<int32_t>(whole * block - level));
        if (rest < 0) return state.SkipWithError("transfer failed");
        std::fwrite(buffer, 1, static_cast<size_t>(rest), f);
      }
      written += whole * block + rest;
    }
    std::fclose(f);
    if (FOVA_Stop_ContAcq(c) != RES_OK) return state.SkipWithError("stop failed");
  }
  state.SetBytesProcessed(written);
}

void BM_PlainFwriteBlocks(benchmark::State &state) {
  FOVA_Camera *c = camera_with_snap();
  if (c == nullptr) return state.SkipWithError("no snap");
  const uint8_t *bytes = fova_bench::snap_bytes(c);
  const int64_t blocks = state.range(0);
  for (auto _ : state) {
    std::remove("bench_plain.fova");
    std::FILE *f = std::fopen("bench_plain.fova", "ab");
    for (int64_t i = 0; i < drains; ++i) {
      for (int64_t b = 0; b < blocks; ++b) std::fwrite(bytes, 1, block, f);
    }
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * drains * blocks * block);
}

void BM_RawExport(benchmark::State &state) {
  FOVA_Camera *c = camera_with_snap();
  if (c == nullptr) return state.SkipWithError("no snap");
  for (auto _ : state) {
    if (FOVA_Save_Img_Disk(c, 1, snap_frames, "bench.raw", 0) != RES_OK) {
      return state.SkipWithError("export failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t{snap_frames} * 1024);
}

void BM_PlainFwriteSnap(benchmark::State &state) {
  FOVA_Camera *c = camera_with_snap();
  if (c == nullptr) return state.SkipWithError("no snap");
  const uint8_t *bytes = fova_bench::snap_bytes(c);
  const uint8_t header[3] = {32, 32, 8};
  for (auto _ : state) {
    std::FILE *f = std::fopen("bench_plain.raw", "wb");
    std::fwrite(header, 1, 3, f);
    std::fwrite(bytes, 1, size_t{snap_frames} * 1024, f);
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{snap_frames} * 1024);
}

void BM_TiffExport(benchmark::State &state) {
  FOVA_Camera *c = camera_with_snap();
  if (c == nullptr) return state.SkipWithError("no snap");
  const auto format = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    if (FOVA_Save_Img_Disk(c, 1, tiff_pages, "bench.tif", format) != RES_OK) {
      return state.SkipWithError("export failed");
    }
  }
  state.counters["us_per_page"] =
      benchmark::Counter(double(tiff_pages) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// What a straightforward page-by-page libtiff writer does.
void BM_PlainLibtiffPages(benchmark::State &state) {
  FOVA_Camera *c = camera_with_snap();
  if (c == nullptr) return state.SkipWithError("no snap");
  const uint8_t *bytes = fova_bench::snap_bytes(c);
  for (auto _ : state) {
    TIFF *tif = TIFFOpen("bench_plain.tif", "w");
    for (uint32_t page = 0; page < tiff_pages; ++page) {
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 32u);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 32u);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 32u);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, 100.0);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, 100.0);
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, tiff_pages);
      TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t *>(bytes) + size_t{page} * 1024, 1024);
      TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
  }
  state.counters["us_per_page"] =
      benchmark::Counter(double(tiff_pages) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

BENCHMARK(BM_StreamWritePath)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainStreamDrain)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFwriteBlocks)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawExport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFwriteSnap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffExport)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLibtiffPages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  const int result = fova_bench::run_benchmarks(argc, argv);
  for (const char *f : {"bench_stream.fova", "bench_plain_stream.fova", "bench_plain.fova",
                        "bench.raw", "bench_plain.raw", "bench.tif", "bench_plain.tif"}) {
    std::remove(f);
  }
  return result;
}
