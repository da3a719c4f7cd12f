// Two doubles in one vector register (SSE2 on x86-64, NEON on arm64), the
// unit of the correlators' vector code. GCC and Clang lower the arithmetic
// operators on this type to the target's vector instructions.
#pragma once

#include <cstring>

namespace fova {

using Pair = double __attribute__((vector_size(16)));

inline Pair load_pair(const double *p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store_pair(double *p, Pair v) { std::memcpy(p, &v, sizeof v); }

}  // namespace fova
