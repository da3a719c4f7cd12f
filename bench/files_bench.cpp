// The file paths of the SDK against the plain ways of writing the same bytes,
// measured side by side in one run on the same disk (the working directory):
// - the stream write path of FOVA_Get_Memory against fwrite in the same
//   8 MiB blocks;
// - raw export of 131,072 frames against one fwrite of the same bytes;
// - TIFF export against a plain page-by-page libtiff writer, uncompressed,
//   with LZW beside it.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "FOVA_SDK.h"
#include "bench_support.h"
#include "files/stream_file.h"
#include "fovasim.h"

namespace {

constexpr int64_t block = 8 << 20;
constexpr uint32_t snap_frames = 131072;
constexpr uint32_t tiff_pages = 4096;

// One camera for every benchmark, with a snap of 131,072 8-bit frames of
// made-up counts in its buffer.
FOVA_Camera *camera() {
  static FOVA_Camera *opened = [] {
    FOVA_Camera *c = fova_bench::open_quiet_camera();
    if (c == nullptr) return c;
    uint8_t *data = c->link->data;
    data[0] = 8;
    for (uint64_t i = 1; i <= uint64_t{snap_frames} * 1024; ++i) data[i] = static_cast<uint8_t>(i * 7 >> 3);
    c->snap_valid = 1;
    c->snap_settings = *c->link->settings;
    c->snap_settings.n_frames = static_cast<int32_t>(snap_frames);
    return c;
  }();
  return opened;
}

void BM_StreamWritePath(benchmark::State &state) {
  FOVA_Camera *c = camera();
  if (c == nullptr) return state.SkipWithError("no camera");
  const int64_t blocks = state.range(0);
  for (auto _ : state) {
    std::snprintf(c->stream_path, sizeof c->stream_path, "bench_stream.fova");
    std::remove(c->stream_path);
    c->stream_bytes = 3;
    c->stream_header[0] = c->stream_header[1] = 32;
    c->stream_header[2] = 8;
    fova::StreamWriter writer(*c);
    if (!writer.open_for_append()) return state.SkipWithError("cannot open");
    for (int64_t i = 0; i < 4; ++i) {
      if (writer.append(blocks * block) != RES_OK) return state.SkipWithError("write failed");
    }
    if (!writer.close()) return state.SkipWithError("close failed");
  }
  state.SetBytesProcessed(state.iterations() * 4 * blocks * block);
}

void BM_PlainFwriteBlocks(benchmark::State &state) {
  FOVA_Camera *c = camera();
  if (c == nullptr) return state.SkipWithError("no camera");
  const int64_t blocks = state.range(0);
  for (auto _ : state) {
    std::remove("bench_plain.fova");
    std::FILE *f = std::fopen("bench_plain.fova", "ab");
    for (int64_t i = 0; i < 4; ++i) {
      for (int64_t b = 0; b < blocks; ++b) std::fwrite(c->link->data, 1, block, f);
    }
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * 4 * blocks * block);
}

void BM_RawExport(benchmark::State &state) {
  FOVA_Camera *c = camera();
  if (c == nullptr) return state.SkipWithError("no camera");
  for (auto _ : state) {
    if (FOVA_Save_Img_Disk(c, 1, snap_frames, "bench.raw", 0) != RES_OK) {
      return state.SkipWithError("export failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t{snap_frames} * 1024);
}

void BM_PlainFwriteSnap(benchmark::State &state) {
  FOVA_Camera *c = camera();
  if (c == nullptr) return state.SkipWithError("no camera");
  for (auto _ : state) {
    std::FILE *f = std::fopen("bench_plain.raw", "wb");
    std::fwrite(c->link->data, 1, 3, f);
    std::fwrite(c->link->data + 1, 1, size_t{snap_frames} * 1024, f);
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{snap_frames} * 1024);
}

void BM_TiffExport(benchmark::State &state) {
  FOVA_Camera *c = camera();
  if (c == nullptr) return state.SkipWithError("no camera");
  const auto format = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    if (FOVA_Save_Img_Disk(c, 1, tiff_pages, "bench.tif", format) != RES_OK) {
      return state.SkipWithError("export failed");
    }
  }
  state.counters["us_per_page"] = benchmark::Counter(
      double(tiff_pages) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                     benchmark::Counter::kInvert);
}

// What a straightforward page-by-page libtiff writer does.
void BM_PlainLibtiffPages(benchmark::State &state) {
  FOVA_Camera *c = camera();
  if (c == nullptr) return state.SkipWithError("no camera");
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
      TIFFWriteEncodedStrip(tif, 0, c->link->data + 1 + size_t{page} * 1024, 1024);
      TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
  }
  state.counters["us_per_page"] = benchmark::Counter(
      double(tiff_pages) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                     benchmark::Counter::kInvert);
}

BENCHMARK(BM_StreamWritePath)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFwriteBlocks)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawExport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFwriteSnap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffExport)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLibtiffPages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  const int result = fova_bench::run_benchmarks(argc, argv);
  for (const char *f : {"bench_stream.fova", "bench_plain.fova", "bench.raw", "bench_plain.raw",
                        "bench.tif", "bench_plain.tif"}) {
    std::remove(f);
  }
  return result;
}
