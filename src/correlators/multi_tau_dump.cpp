// The multi-tau engine's two diagnostics: the console dump of its state and
// the text file of its curve. Nothing in the SDK calls them.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "FOVA_SDK.h"
#include "correlators/multi_tau_engine.h"

namespace mt = fova::multi_tau;

namespace {

struct FileCloser {
  void operator()(std::FILE *f) const noexcept { std::fclose(f); }
};

int lags_of(int32_t channel) { return channel == 0 ? mt::channel0_lags : mt::channel_lags; }

}  // namespace

void CorrChannels_Print(CorrChannels *engine) {
  if (CheckMemCorrChannels(engine) == 0) return;
  const CorrChannels &e = *engine;
  for (int32_t c = 0; c < e.n_channels; ++c) {
    std::printf("ch%d ", static_cast<int>(c));
    for (int j = 0; j < lags_of(c); ++j) std::printf("%.0f ", mt::delay_line_entry(e, c, j));
    std::printf("\n");
  }
  std::printf("G:\n");
  std::printf("%.0f ", mt::input_sum(e, 0));
  for (int32_t k = 0; k < mt::lag_count(e.n_channels); ++k) std::printf("%.0f ", e.G[k]);
  std::printf("\n");
  std::printf("Zi:\n");
  for (int32_t c = 0; c < e.n_channels; ++c) std::printf("%.0f ", mt::input_sum(e, c));
  std::printf("\n");
  std::printf("conti:\n");
  for (int32_t c = 0; c < e.n_channels; ++c) std::printf("%u ", mt::input_count(e, c));
  std::printf("\n");
}

void SaveCorr(CorrChannels *engine, double factor) {
  if (engine == nullptr || engine->G == nullptr) return;
  // Nothing to report to: a file that cannot be created is skipped.
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen("out.txt", "w"));
  if (!file) return;
  // The lag column runs one bin width below the lags of NormalizeG; it is
  // 64-bit because the last channels of a 31-channel engine pass 2^31.
  int64_t base = 0;
  double width = 1.0;
  int32_t k = 0;
  for (int32_t c = 0; c < engine->n_channels; ++c) {
    for (int j = 0; j < lags_of(c); ++j, ++k) {
      const int64_t lag = base + static_cast<int64_t>(j * width);
      std::fprintf(file.get(), "%" PRId64 " %f\n", lag, engine->G[k] / width / factor);
    }
    base += static_cast<int64_t>(lags_of(c) * width);
    width *= 2.0;
  }
}
