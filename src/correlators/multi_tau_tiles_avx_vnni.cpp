// The tiled multi-tau kernel built for AVX2 with AVX-VNNI: this file alone
// is compiled with them, and the engine runs it only where the processor
// has them.
#include "correlators/int_lanes_avx2.h"
#include "correlators/multi_tau_tiles_kernel.h"

namespace fova::multi_tau {

TileKernel avx_vnni_tile_kernel() { return TileEngine<lanes::AvxVnni>::kernel(); }

}  // namespace fova::multi_tau
