// The properties every route of the complex and of the real transform must
// have, as parameterised suites that each test program instantiates with the
// routes it can reach: the exported four1 and realft, and inside the library
// the classic routines and both forms of the table-driven engine. A case is
// one route at one length; the lengths run over every power of two from the
// route's shortest up to 131,072 doubles.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fova_test {

struct TransformRoute {
  const char *name;
  // A transform of n doubles in four1's convention (ComplexTransform) or
  // realft's (RealTransform), as FOVA_SDK.h documents them; sign +1 or -1.
  void (*run)(double *data, int32_t n, int32_t sign);
  int32_t shortest;  // the smallest n the route takes
};

struct TransformCase {
  TransformRoute route;
  int32_t n;
};

// Each route at each power of two from its shortest n up to 131,072.
std::vector<TransformCase> every_length(std::initializer_list<TransformRoute> routes);

// "<route>_n<length>", for the names of the cases.
std::string case_name(const testing::TestParamInfo<TransformCase> &info);

class ComplexTransform : public testing::TestWithParam<TransformCase> {};
class RealTransform : public testing::TestWithParam<TransformCase> {};

}  // namespace fova_test
