// The tiled multi-tau kernel built for AVX2: this file alone is compiled
// with it, and the engine runs it only where the processor has it.
#include "correlators/int_lanes_avx2.h"
#include "correlators/multi_tau_tiles_kernel.h"

namespace fova::multi_tau {

TileKernel avx2_tile_kernel() { return TileEngine<lanes::Avx2>::kernel(); }

}  // namespace fova::multi_tau
