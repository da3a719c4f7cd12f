"""Whether a self-calibration's result is a calibration the camera can use.

Every camera start reads the dead-time table (flash sector 50) and the gate
tables (sector 51), and the lookups trust them. The rules are those of
`fova flash write` and `fova calibrate --write-flash`: values within the
ranges the lookups serve, rising with their index (small dips are noise),
a usable index range, and counts high enough for the values derived from
them.
"""
import numpy as np

# The hold-off's nominal dead times run from 100 ns to 700 ns; a real
# detector may differ, but not by half. Requests are raised to 200 ns.
SHORTEST_DEAD_TIME_NS = 50
LONGEST_DEAD_TIME_NS = 1000
MINIMUM_REQUEST_NS = 200
FLAT_BAND_NS = 3  # the camera takes dead times within this of entry 0 as one
FULL_GATE = 1000  # tenths of a percent
SHIFT_LIMIT = 500  # tenths
DEAD_TIME_DIP_NS = 3
GATE_DIP_TENTHS = 5

# The dead time is the 40 us exposure over the mean count, which holds only
# in a light that saturates the detector; a lower count than this gives more
# than the longest dead time a hold-off has.
DEAD_TIME_EXPOSURE_NS = 2000 * 20
DEAD_TIME_COUNT_NEEDED = DEAD_TIME_EXPOSURE_NS / LONGEST_DEAD_TIME_NS
# Gate values good to half a tenth of a percent need 2 / 0.0005**2 photons
# in the ungated snap of 10000 images over the 1024 pixels.
GATE_PHOTONS_NEEDED = 2 / 0.0005 ** 2
GATE_COUNT_NEEDED = GATE_PHOTONS_NEEDED / (1024 * 10000)


class CalibrationError(ValueError):
    """A self-calibration whose result is no calibration to store; `table`
    holds what it measured (its files are left where it wrote them)."""

    def __init__(self, message, table):
        super().__init__(message)
        self.table = table


def _out_of_range(name, unit, values, lowest, highest):
    for i, v in enumerate(values):
        if not lowest <= v <= highest:
            return f"{name} entry {i} is {v} {unit}, outside {lowest} to {highest} {unit}"
    return None


def _out_of_order(name, unit, values, dip):
    top = 0
    for i in range(1, len(values)):
        if values[i] < values[top] - dip:
            return (f"{name} entry {i} ({values[i]} {unit}) lies below entry {top} "
                    f"({values[top]} {unit}): the table must rise with its index (by dips of at "
                    f"most {dip} {unit})")
        if values[i] > values[top]:
            top = i
    return None


def _usable_range(values, floor, ceiling):
    """(lo, hi) as the camera finds them: up to the first index of the
    largest entry, down to the highest index of the smallest among 1 on."""
    hi = int(np.argmax(values)) if max(values) > floor else 0
    rest = values[1:]
    smallest = min(rest)
    lo = len(rest) - rest[::-1].index(smallest) if smallest < ceiling else 0
    return lo, hi


def dead_time_light_problem(dead_times):
    """Too little light, judged from the counts behind the dead times (each
    is the exposure over its count)."""
    values = [int(v) for v in dead_times]
    index = int(np.argmax(values))
    count = DEAD_TIME_EXPOSURE_NS / values[index] if values[index] else float("inf")
    if count >= DEAD_TIME_COUNT_NEEDED:
        return None
    shown = "below 0.61" if values[index] == 65535 else f"{count:.2f}"
    return (f"the light was too dim for the dead-time calibration: the mean count at hold-off "
            f"index {index} was {shown} photons per pixel and frame, and it must be at least "
            f"{DEAD_TIME_COUNT_NEEDED:.0f} (the dead time is the 40 us exposure over the count "
            f"only in a light that saturates the detector)")


def dead_time_problem(dead_times):
    """What makes 64 dead times (ns) no usable table, or None."""
    values = [int(v) for v in dead_times]
    if len(values) != 64:
        return f"the dead-time table holds {len(values)} entries, not 64"
    problem = (_out_of_range("dead-time", "ns", values, SHORTEST_DEAD_TIME_NS,
                             LONGEST_DEAD_TIME_NS)
               or _out_of_order("dead-time", "ns", values, DEAD_TIME_DIP_NS))
    if problem:
        return problem
    if values[-1] < MINIMUM_REQUEST_NS:
        return (f"the longest dead time (entry 63, {values[-1]} ns) is below "
                f"{MINIMUM_REQUEST_NS} ns, the least a dead time is set to")
    if all(v <= values[0] + FLAT_BAND_NS for v in values):
        return (f"the dead times stay within {FLAT_BAND_NS} ns of entry 0 ({values[0]} ns): the "
                f"camera would use hold-off index 63 alone")
    return None


def gate_light_problem(ungated_count):
    if ungated_count >= GATE_COUNT_NEEDED:
        return None
    return (f"the light was too dim for the gate calibration: the mean count without the gate "
            f"was {ungated_count:.2f} photons per pixel and image, and it must be at least "
            f"{GATE_COUNT_NEEDED:.2f} (for gate values good to half a tenth of a percent)")


def gate_problem(widths, shifts):
    """What makes 101 gate widths and 101 shifts (both in tenths) no usable
    tables, or None."""
    widths = [int(v) for v in widths]
    shifts = [int(v) for v in shifts]
    if len(widths) != 101 or len(shifts) != 101:
        return f"the gate tables hold {len(widths)} and {len(shifts)} entries, not 101 each"
    problem = (_out_of_range("gate-width", "tenths of a percent", widths, 0, FULL_GATE)
               or _out_of_range("gate-shift", "tenths", shifts, -SHIFT_LIMIT, SHIFT_LIMIT)
               or _out_of_order("gate-width", "tenths of a percent", widths, GATE_DIP_TENTHS)
               or _out_of_order("gate-shift", "tenths", shifts, GATE_DIP_TENTHS))
    if problem:
        return problem
    width_lo, width_hi = _usable_range(widths, 0, FULL_GATE)
    if width_lo > 0:
        width_lo -= 1  # the camera keeps the entry below the smallest in use
    for name, (lo, hi) in (("gate-width", (width_lo, width_hi)),
                           ("gate-shift", _usable_range(shifts, -SHIFT_LIMIT, SHIFT_LIMIT))):
        if lo >= hi:
            return f"the {name} table does not rise: the camera would use its entries {lo} to {hi}"
    return None


def ungated_count(gate_values_txt):
    """The gate-off count from the first line of GateValues.txt."""
    with open(gate_values_txt, encoding="ascii", errors="replace") as text:
        line = text.readline()
    prefix = "Gate OFF counts: "
    if not line.startswith(prefix):
        raise CalibrationError(f"{gate_values_txt} does not start with the gate-off count", None)
    return float(line[len(prefix):])
