// The spectrum step of the correlations (see fft_power.h).
//
// With Z the transform of the packed points and w = exp(2 pi i f / n), the
// real transform at f and at g = n/2 - f is X(f) = E + F, X(g) = conj(E - F),
// where 2E = Z(f) + conj Z(g) and 2F = -i w (Z(f) - conj Z(g)). The inverse
// transform of a real sequence with spectrum Y starts from the points
// a + i conj(w) d at f and conj(a - i conj(w) d) at g, where
// a = Y(f) + conj Y(g) and d = Y(f) - conj Y(g).
#include "correlators/fft_power.h"

#include <cstddef>

#include "correlators/pair.h"

namespace fova::fft {
namespace {

// A complex number, or two side by side when T is a Pair.
template <typename T>
struct Cx {
  T re;
  T im;
};

template <typename T>
Cx<T> times_conj(Cx<T> a, Cx<T> b) {
  return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
}

// 2E and 2F of the points f and g.
template <typename T>
void halves(Cx<T> zf, Cx<T> zg, T c, T s, Cx<T> &e, Cx<T> &f) {
  e = {zf.re + zg.re, zf.im - zg.im};
  const T dr = zf.re - zg.re;
  const T di = zf.im + zg.im;
  f = {c * di + s * dr, s * di - c * dr};
}

template <typename T>
void inverse_points(Cx<T> a, Cx<T> d, T c, T s, Cx<T> &zf, Cx<T> &zg) {
  const Cx<T> b = {s * d.re - c * d.im, c * d.re + s * d.im};  // i conj(w) d
  zf = {a.re + b.re, a.im + b.im};
  zg = {a.re - b.re, b.im - a.im};
}

// Y = |X|^2: a = |X(f)|^2 + |X(g)|^2 and d = |X(f)|^2 - |X(g)|^2, both real.
template <typename T>
void auto_pair(Cx<T> &zf, Cx<T> &zg, T c, T s, T scale) {
  Cx<T> e, f;
  halves(zf, zg, c, s, e, f);
  const T half_scale = scale * 0.5;
  const T a = (e.re * e.re + e.im * e.im + f.re * f.re + f.im * f.im) * half_scale;
  const T d = (e.re * f.re + e.im * f.im) * scale;
  inverse_points<T>({a, T{}}, {d, T{}}, c, s, zf, zg);
}

// Y = X_a conj X_b.
template <typename T>
void cross_pair(Cx<T> &zf, Cx<T> &zg, Cx<T> bf, Cx<T> bg, T c, T s, T scale) {
  Cx<T> ea, fa, eb, fb;
  halves(zf, zg, c, s, ea, fa);
  halves(bf, bg, c, s, eb, fb);
  const T half_scale = scale * 0.5;
  const Cx<T> p = times_conj(ea, eb), q = times_conj(fa, fb);
  const Cx<T> u = times_conj(ea, fb), v = times_conj(fa, eb);
  const Cx<T> a = {(p.re + q.re) * half_scale, (p.im + q.im) * half_scale};
  const Cx<T> d = {(u.re + v.re) * half_scale, (u.im + v.im) * half_scale};
  inverse_points(a, d, c, s, zf, zg);
}

// Slot s of the blocks: its real part, the imaginary part two doubles on.
inline double *slot(double *z, size_t s) { return z + 2 * (s & ~size_t{1}) + (s & 1u); }
inline const double *slot(const double *z, size_t s) { return z + 2 * (s & ~size_t{1}) + (s & 1u); }

Cx<double> get(const double *z, size_t s) { return {slot(z, s)[0], slot(z, s)[2]}; }
void put(double *z, size_t s, Cx<double> v) {
  slot(z, s)[0] = v.re;
  slot(z, s)[2] = v.im;
}

// Two adjacent slots, and the two below a partner slot in reverse order.
Cx<Pair> get2(const double *z, size_t s) {
  return {load_pair(z + 2 * s), load_pair(z + 2 * s + 2)};
}
Pair reversed(Pair v) { return __builtin_shufflevector(v, v, 1, 0); }
Cx<Pair> get2_reversed(const double *z, size_t s) {
  const Cx<Pair> v = get2(z, s);
  return {reversed(v.re), reversed(v.im)};
}
void put2(double *z, size_t s, Cx<Pair> v) {
  store_pair(z + 2 * s, v.re);
  store_pair(z + 2 * s + 2, v.im);
}
void put2_reversed(double *z, size_t s, Cx<Pair> v) {
  put2(z, s, {reversed(v.re), reversed(v.im)});
}

// Runs pair(zf, zg, extra f, extra g, c, s) over every slot pair: slot 0
// (F(0) and F(n/2) in one point) is left to the caller; slot 1 (f = n/4)
// pairs with itself, slots 2 and 3 with each other, and from octave 2 on the
// lower half of each octave with the mirrored upper half, two at a time.
template <typename Scalar, typename Vector>
void each_pair(double *z, size_t points, const double *roots, Scalar scalar, Vector vector) {
  constexpr double eighth_turn = 0.70710678118654752440;
  {
    Cx<double> zf = get(z, 1), zg = zf;
    scalar(zf, zg, 1, 1, 0.0, 1.0);  // w = exp(i pi / 2)
    put(z, 1, zf);
  }
  {
    Cx<double> zf = get(z, 2), zg = get(z, 3);
    scalar(zf, zg, 2, 3, eighth_turn, eighth_turn);  // w = exp(i pi / 4)
    put(z, 2, zf);
    put(z, 3, zg);
  }
  for (size_t first = 4; first < points; first *= 2) {
    for (size_t s = first; s < first + first / 2; s += 2, roots += 4) {
      const size_t partner = 3 * first - 2 - s;
      Cx<Pair> zf = get2(z, s), zg = get2_reversed(z, partner);
      vector(zf, zg, s, partner, load_pair(roots), load_pair(roots + 2));
      put2(z, s, zf);
      put2_reversed(z, partner, zg);
    }
  }
}

}  // namespace

void autocorrelation_spectrum(double *z, int log2_n, const double *roots) {
  const size_t points = size_t{1} << (log2_n - 1);
  const double scale = 1.0 / static_cast<double>(size_t{1} << log2_n);
  // Slot 0: F(0) = re + im and F(n/2) = re - im.
  const Cx<double> z0 = get(z, 0);
  const double p0 = (z0.re + z0.im) * (z0.re + z0.im), pm = (z0.re - z0.im) * (z0.re - z0.im);
  put(z, 0, {(p0 + pm) * scale, (p0 - pm) * scale});
  const Pair vscale = {scale, scale};
  each_pair(
      z, points, roots,
      [scale](Cx<double> &zf, Cx<double> &zg, size_t, size_t, double c, double s) {
        auto_pair(zf, zg, c, s, scale);
      },
      [vscale](Cx<Pair> &zf, Cx<Pair> &zg, size_t, size_t, Pair c, Pair s) {
        auto_pair(zf, zg, c, s, vscale);
      });
}

void crosscorrelation_spectrum(double *za, const double *zb, int log2_n, const double *roots) {
  const size_t points = size_t{1} << (log2_n - 1);
  const double scale = 1.0 / static_cast<double>(size_t{1} << log2_n);
  const Cx<double> a0 = get(za, 0), b0 = get(zb, 0);
  const double c0 = (a0.re + a0.im) * (b0.re + b0.im), cm = (a0.re - a0.im) * (b0.re - b0.im);
  put(za, 0, {(c0 + cm) * scale, (c0 - cm) * scale});
  const Pair vscale = {scale, scale};
  each_pair(
      za, points, roots,
      [zb, scale](Cx<double> &zf, Cx<double> &zg, size_t f, size_t g, double c, double s) {
        cross_pair(zf, zg, get(zb, f), get(zb, g), c, s, scale);
      },
      [zb, vscale](Cx<Pair> &zf, Cx<Pair> &zg, size_t f, size_t g, Pair c, Pair s) {
        cross_pair(zf, zg, get2(zb, f), get2_reversed(zb, g), c, s, vscale);
      });
}

}  // namespace fova::fft
