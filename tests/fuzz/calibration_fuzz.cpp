// The camera link's start-up on arbitrary calibration sectors, followed by
// every calibration lookup and setter. The input is the first 128 bytes of
// sector 50 (dead times) and the first 404 bytes of sector 51 (gate widths,
// then shifts); missing bytes are zero. Besides the sanitizers: the index
// bounds stay inside their tables, and every answer of a lookup is an entry
// of its table between its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FOVA_SDK.h"
#include "fuzz_support.h"

namespace {

constexpr size_t dead_time_bytes = 128;
constexpr size_t gate_bytes = 404;

void need(bool condition) {
  if (!condition) std::abort();
}

void lookups(FOVA_Camera &camera, const uint8_t *data, size_t size) {
  const FOVA_Interface *link = camera.link;
  const uint16_t *dead = link->holdoff_table;
  const int16_t *width = link->gate_width_table;
  const int16_t *shift = link->gate_shift_table;

  std::vector<uint16_t> dead_requests = {0, 199, 200, 201, 1000, 65535};
  for (int i = 0; i < 64; ++i) {
    dead_requests.push_back(dead[i]);
    dead_requests.push_back(static_cast<uint16_t>(dead[i] + 1));
  }
  if (size >= 2)
    dead_requests.push_back(static_cast<uint16_t>(data[size - 2] | data[size - 1] << 8));
  for (uint16_t request : dead_requests) {
    uint16_t answer = 0;
    need(FOVA_Get_DeadTime(&camera, request, &answer) == RES_OK);
    bool found = false;
    for (int i = link->holdoff_first; i <= 63; ++i) found = found || dead[i] == answer;
    need(found);
    need(FOVA_Set_DeadTime(&camera, request) == RES_OK);
  }
  for (int16_t request = -60; request <= 110; ++request) {
    double w = 0;
    need(FOVA_Get_GateWidth(&camera, request, &w) == RES_OK);
    bool found = false;
    for (int i = 0; i <= 100; ++i) found = found || static_cast<float>(width[i]) / 10.0f == w;
    need(found);
    int16_t s = 0;
    need(FOVA_Get_GateShift(&camera, request, &s) == RES_OK);
    found = false;
    for (int i = 0; i <= 100; ++i) found = found || shift[i] / 10 == s;
    need(found);
    const bool valid = request >= -50 && request <= 50;
    need(FOVA_Set_Gate_Values(&camera, request, static_cast<int16_t>(request + 50)) ==
         (valid ? RES_OK : RES_OUT_OF_RANGE));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const fova_fuzz::Module &module = fova_fuzz::module();
  std::vector<uint8_t> sector50(dead_time_bytes, 0);
  std::vector<uint8_t> sector51(gate_bytes, 0);
  std::memcpy(sector50.data(), data, std::min(size, dead_time_bytes));
  if (size > dead_time_bytes) {
    std::memcpy(sector51.data(), data + dead_time_bytes,
                std::min(size - dead_time_bytes, gate_bytes));
  }
  module.reset();
  module.clock_set_manual(1);
  module.flash_write(0, 50 * 0x10000, dead_time_bytes, sector50.data());
  module.flash_write(0, 51 * 0x10000, gate_bytes, sector51.data());

  // A handle as clients get it: the setters keep what was asked in the
  // handle's own part beyond the public record. Its start-up lines are not
  // the target's output.
  FOVA_Set_Message_Handler([](const char *, void *) {}, nullptr);
  FOVA_Camera *camera = nullptr;
  need(FOVA_Constr(&camera, 1, 32, 1, 32, 1, "") == RES_OK);
  const FOVA_Interface *link = camera->link;
  need(link->holdoff_first >= 0 && link->holdoff_first <= 63);
  need(link->settings->holdoff >= link->holdoff_first && link->settings->holdoff <= 63);
  for (int32_t bound :
       {link->gate_width_lo, link->gate_width_hi, link->gate_shift_lo, link->gate_shift_hi}) {
    need(bound >= 0 && bound <= 100);
  }
  lookups(*camera, data, size);
  FOVA_Destr(camera);
  return 0;
}
