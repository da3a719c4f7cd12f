/*
 * Turns the simulator's recorded trace into text lines that tests can compare. bus_log walks the
 * trace by index and passes each event it can fetch to describe, which picks the wording from the
 * event's kind; only then narrows such a list by prefix. Reading leaves the trace in place, so a
 * test clears it itself before the calls it wants to look at.
 */
#include "support/bus_log.h"

#include <cstdio>

#include "support/sim.h"

namespace fova_test {

std::string describe(const fovasim_event &e) {
  // Returning this buffer builds a std::string from it, so no caller keeps a pointer into the
  // stack.
  char text[96];
  switch (e.kind) {
    case FOVASIM_EV_SET_WIRE_IN:
      std::snprintf(text, sizeof text, "set 0x%02X=0x%04X/0x%04X", static_cast<unsigned>(e.ep),
                    e.value, e.mask);
      return text;
    case FOVASIM_EV_UPDATE_WIRE_INS:
      return "update";
    case FOVASIM_EV_UPDATE_WIRE_OUTS:
      return "sample";
    case FOVASIM_EV_GET_WIRE_OUT:
      std::snprintf(text, sizeof text, "get 0x%02X", static_cast<unsigned>(e.ep));
      return text;
    case FOVASIM_EV_TRIGGER:
      // Endpoint 0x40 is left out of the text: bit 6 there gives "trigger 6", while bit 2 on 0x41
      // gives "trigger 0x41 2".
      if (e.ep == 0x40) {
        std::snprintf(text, sizeof text, "trigger %d", e.bit);
      } else {
        std::snprintf(text, sizeof text, "trigger 0x%02X %d", static_cast<unsigned>(e.ep), e.bit);
      }
      return text;
    case FOVASIM_EV_PIPE_IN:
    case FOVASIM_EV_PIPE_OUT:
      std::snprintf(text, sizeof text, "%s 0x%02X %d %lld",
                    e.kind == FOVASIM_EV_PIPE_IN ? "in" : "out", static_cast<unsigned>(e.ep),
                    e.block, static_cast<long long>(e.length));
      return text;
    case FOVASIM_EV_WAIT:
      std::snprintf(text, sizeof text, "wait %u", e.value);
      return text;
    case FOVASIM_EV_GET_VERSION:
      return "version";
    case FOVASIM_EV_CONSTRUCT:
      return "construct";
    case FOVASIM_EV_DESTRUCT:
      return "destruct";
    case FOVASIM_EV_GET_DEVICE_COUNT:
      return "device_count";
    case FOVASIM_EV_GET_DEVICE_LIST_SERIAL:
      return "list_serial";
    case FOVASIM_EV_OPEN_BY_SERIAL:
      return "open";
    case FOVASIM_EV_GET_BOARD_MODEL:
      return "board_model";
    case FOVASIM_EV_GET_SERIAL_NUMBER:
      return "serial_number";
    case FOVASIM_EV_GET_DEVICE_ID:
      return "device_id";
    case FOVASIM_EV_GET_MAJOR_VERSION:
      return "major";
    case FOVASIM_EV_GET_MINOR_VERSION:
      return "minor";
    case FOVASIM_EV_LOAD_PLL:
      return "pll";
    case FOVASIM_EV_IS_ENABLED:
      return "enabled";
    case FOVASIM_EV_CONFIGURE_FPGA:
      return "configure";
    // A kind without a case still yields a line with its number, so it shows up in a comparison.
    default:
      std::snprintf(text, sizeof text, "event %d", e.kind);
      return text;
  }
}

std::vector<std::string> bus_log() {
  std::vector<std::string> log;
  const size_t n = sim().fovasim_trace_size();
  for (size_t i = 0; i < n; ++i) {
    fovasim_event e{};
    if (sim().fovasim_trace_get(i, &e) == FOVASIM_OK) log.push_back(describe(e));
  }
  return log;
}

std::vector<std::string> only(const std::vector<std::string> &log,
                              const std::vector<std::string> &prefixes) {
  std::vector<std::string> kept;
  for (const std::string &line : log) {
    for (const std::string &prefix : prefixes) {
      // Searching from position 0 matches at the line's start only; "trigger 1" also keeps
      // "trigger 10".
      if (line.rfind(prefix, 0) == 0) {
        kept.push_back(line);
        // Stops at the first match, so a line fitting several prefixes is kept once.
        break;
      }
    }
  }
  return kept;
}

}  // namespace fova_test
