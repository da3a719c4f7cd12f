// Speed of the correlators on one core, each beside its reference in the same
// run: the multi-tau engine against the plain moving-line formulation, and
// the FFT autocorrelation against an FFTW plan doing the same real-input
// autocorrelation (r2c, |X|^2, c2r).
// Goals: MultiTauCorr at most 4 ns per sample on sparse counts with 10
// channels; correl within 2x of FFTW at 65,536 and 131,072 samples.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "FOVA_SDK.h"
#include "correlators_reference.h"

namespace {

constexpr int32_t series_length = 65536;
constexpr int32_t channels = 10;

// Photon counts: a Poisson series with the given mean (in hundredths).
std::vector<int32_t> counts(int64_t mean_percent, int32_t length) {
  std::mt19937 random(12345);
  std::poisson_distribution<int32_t> poisson(static_cast<double>(mean_percent) / 100.0);
  std::vector<int32_t> series(static_cast<size_t>(length));
  for (int32_t &v : series) v = poisson(random);
  return series;
}

std::vector<double> as_doubles(const std::vector<int32_t> &series) {
  return std::vector<double>(series.begin(), series.end());
}

void per_sample(benchmark::State &state, int64_t samples) {
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(samples),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------- multi-tau

struct EngineDeleter {
  void operator()(CorrChannels *e) const { DestrCorrChannels(e); }
};

void BM_MultiTau_SDK(benchmark::State &state) {
  const std::vector<int32_t> series = counts(state.range(0), series_length);
  const std::unique_ptr<CorrChannels, EngineDeleter> engine(ConstrCorrChannels(channels));
  for (auto _ : state) {
    CorrChannels_Clear(engine.get());
    for (const int32_t v : series) MultiTauCorr(v, engine.get());
    benchmark::DoNotOptimize(engine->G);
    benchmark::ClobberMemory();
  }
  per_sample(state, series_length);
}

void BM_MultiTau_Plain(benchmark::State &state) {
  const std::vector<int32_t> series = counts(state.range(0), series_length);
  for (auto _ : state) {
    fova_reference::MultiTau engine(channels);
    for (const int32_t v : series) engine.feed(v);
    benchmark::DoNotOptimize(engine.G.data());
    benchmark::ClobberMemory();
  }
  per_sample(state, series_length);
}

// Mean counts per sample in hundredths: sparse (0.1) and the 2 of the goal's
// orientation figures.
BENCHMARK(BM_MultiTau_SDK)->ArgName("mean_pct")->Arg(10)->Arg(200);
BENCHMARK(BM_MultiTau_Plain)->ArgName("mean_pct")->Arg(10)->Arg(200);

// ---------------------------------------------------------------- FFT

void BM_Correl_SDK(benchmark::State &state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::vector<double> x = as_doubles(counts(200, n));
  std::vector<double> r(static_cast<size_t>(n));
  for (auto _ : state) {
    correl(x.data(), n, r.data());
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  per_sample(state, n);
}

struct FftwFree {
  void operator()(void *p) const { fftw_free(p); }
};

// The same autocorrelation with FFTW's planned real transforms. The plans are
// made once (FFTW_MEASURE), outside the timing, as a caller reusing them would.
void BM_Correl_FFTW(benchmark::State &state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const std::vector<double> x = as_doubles(counts(200, n));
  const std::unique_ptr<double, FftwFree> in(fftw_alloc_real(static_cast<size_t>(n)));
  const std::unique_ptr<double, FftwFree> out(fftw_alloc_real(static_cast<size_t>(n)));
  const std::unique_ptr<fftw_complex, FftwFree> spectrum(
      fftw_alloc_complex(static_cast<size_t>(n / 2 + 1)));
  fftw_plan forward = fftw_plan_dft_r2c_1d(n, in.get(), spectrum.get(), FFTW_MEASURE);
  fftw_plan inverse =
      fftw_plan_dft_c2r_1d(n, spectrum.get(), out.get(), FFTW_MEASURE | FFTW_DESTROY_INPUT);
  const double scale = 1.0 / n;
  for (auto _ : state) {
    std::copy(x.begin(), x.end(), in.get());
    fftw_execute(forward);
    fftw_complex *s = spectrum.get();
    for (int32_t f = 0; f <= n / 2; ++f) {
      s[f][0] = (s[f][0] * s[f][0] + s[f][1] * s[f][1]) * scale;
      s[f][1] = 0.0;
    }
    fftw_execute(inverse);
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(inverse);
  per_sample(state, n);
}

BENCHMARK(BM_Correl_SDK)->ArgName("n")->Arg(65536)->Arg(131072)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Correl_FFTW)->ArgName("n")->Arg(65536)->Arg(131072)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
