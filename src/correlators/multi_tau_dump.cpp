// The multi-tau engine's two diagnostics: the console dump of its state and
// the text file of its curve. Nothing in the SDK calls them.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "FOVA_SDK.h"
#include "correlators/multi_tau_engine.h"
#include "messages/messages.h"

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
  // Built whole: a handler is given lines, however the values are cut.
  fova::messages::Text out;
  for (int32_t c = 0; c < e.n_channels; ++c) {
    out.append("ch%d ", static_cast<int>(c));
    for (int j = 0; j < lags_of(c); ++j) out.append("%.0f ", mt::delay_line_entry(e, c, j));
    out.append("\n");
  }
  out.append("G:\n");
  out.append("%.0f ", mt::input_sum(e, 0));
  for (int32_t k = 0; k < mt::lag_count(e.n_channels); ++k) out.append("%.0f ", e.G[k]);
  out.append("\n");
  out.append("Zi:\n");
  for (int32_t c = 0; c < e.n_channels; ++c) out.append("%.0f ", mt::input_sum(e, c));
  out.append("\n");
  out.append("conti:\n");
  for (int32_t c = 0; c < e.n_channels; ++c) out.append("%u ", mt::input_count(e, c));
  out.append("\n");
  out.print();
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
