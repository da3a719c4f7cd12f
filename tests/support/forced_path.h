// For internal tests: the engine takes one build of the multi-tau kernel,
// if the processor has it, while this lives.
#pragma once

#include "correlators/tile_state.h"

namespace fova_test {

class ForcedPath {
 public:
  explicit ForcedPath(fova::multi_tau::TilePath path)
      : forced_(fova::multi_tau::force_tile_path(path)) {}
  ForcedPath(const ForcedPath &) = delete;
  ForcedPath &operator=(const ForcedPath &) = delete;
  ~ForcedPath() { fova::multi_tau::release_tile_path(); }
  // False, and nothing forced, when the processor lacks the build.
  bool forced() const { return forced_; }

 private:
  bool forced_;
};

}  // namespace fova_test
