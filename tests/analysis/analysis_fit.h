// The fit the physics tests make to a mean correlation curve.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fova_test {

// Least-squares fit of 1 + A h exp(-t / tau) to a mean curve, where h is the
// average of the exponential over the pairs of frames that a lag bin of
// `width` frames combines (1 for single frames).
struct Fit {
  double amplitude, tau;
};

inline Fit fit_exponential(const std::vector<double> &t, const std::vector<double> &g,
                           const std::vector<double> &width, double unit, double tau_guess) {
  Fit best{0, 0};
  double best_error = INFINITY;
  for (double tau = 0.5 * tau_guess; tau < 2 * tau_guess; tau *= 1.0005) {
    const double a = unit / tau;
    std::vector<double> model(t.size());
    double mm = 0, my = 0;
    for (size_t k = 0; k < t.size(); ++k) {
      const double w = width[k];
      const double h = w == 1 ? 1.0 : std::pow(std::sinh(w * a / 2) / std::sinh(a / 2) / w, 2);
      model[k] = h * std::exp(-t[k] / tau);
      mm += model[k] * model[k];
      my += model[k] * (g[k] - 1);
    }
    const double amplitude = my / mm;
    double error = 0;
    for (size_t k = 0; k < t.size(); ++k) error += std::pow(g[k] - 1 - amplitude * model[k], 2);
    if (error < best_error) best_error = error, best = {amplitude, tau};
  }
  return best;
}

// The fit to the mean over pixels of the curves of a correlation image
// (pixel-major), over the lags above 0 up to 5 tau_guess. Multi-tau lag k
// combines 2^(k / 8 - 1) frames from k = 16 on.
inline Fit fit_mean_curve(const double *tau, const double *curves, int n_lags, uint32_t pixels,
                          bool multi_tau, double unit, double tau_guess) {
  std::vector<double> t, g, width;
  for (int k = 0; k < n_lags; ++k) {
    if (tau[k] == 0 || tau[k] > 5 * tau_guess) continue;  // lag 0 holds the shot noise
    double sum = 0;
    for (uint32_t p = 0; p < pixels; ++p)
      sum += curves[size_t{p} * static_cast<size_t>(n_lags) + k];
    t.push_back(tau[k]);
    g.push_back(sum / pixels);
    width.push_back(!multi_tau || k < 16 ? 1.0 : std::exp2(k / 8 - 1));
  }
  return fit_exponential(t, g, width, unit, tau_guess);
}

}  // namespace fova_test
