// The tiled multi-tau kernel built for AVX-512 BW with VNNI: this file alone
// is compiled with them, and the engine runs it only where the processor
// has them.
#include "correlators/int_lanes_avx512.h"
#include "correlators/multi_tau_tiles_kernel.h"

namespace fova::multi_tau {

TileKernel avx512_vnni_tile_kernel() { return TileEngine<lanes::Avx512Vnni>::kernel(); }

}  // namespace fova::multi_tau
