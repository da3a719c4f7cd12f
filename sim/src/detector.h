// The detector as it really is, which the factory tables only approximate:
// its dead time per hold-off index and the share of light its gate passes.
#pragma once

namespace fovasim {

// True dead time at a hold-off index (0 ... 63), in ns: a few percent above
// the factory table with a smooth offset, as an aged detector would be.
double true_dead_time_ns(int holdoff_index);

// Share of continuous light the gate passes at a gate-width code 0 ... 1000.
// Close to the factory gate-width table, not equal to it. The gate shift
// moves the window in time and so changes nothing for continuous light.
double true_gate_fraction(int width_code);

}  // namespace fovasim
