/* Opens the camera, prints what it found and closes it again.
 *
 * Run it in a directory that holds the module library (libokFrontPanel.so):
 * the simulated camera module of this project, or the vendor's library when
 * a real camera is connected. */
#include <stdio.h>

#include "FOVA_SDK.h"

int main(void) {
  FOVA_Camera *camera = NULL;
  int result = FOVA_Constr(&camera, 1, 32, 1, 32, 0, "");
  if (result != RES_OK) {
    fprintf(stderr, "open_camera: no camera (result %d)\n", result);
    return 1;
  }

  double firmware = 0, sdk = 0;
  FOVA_GetVersion(camera, &firmware, &sdk);
  const FOVA_Interface *link = camera->link;
  printf("\nCamera open.\n");
  printf("  firmware %.2f, SDK %.2f\n", firmware, sdk);
  printf("  status word 0x%04X\n", (unsigned)FOVA_Get_Status(camera));
  printf("  dead time: hold-off index %d ... 63, %u ns ... %u ns\n", (int)link->holdoff_first,
         (unsigned)link->holdoff_table[link->holdoff_first], (unsigned)link->holdoff_table[63]);
  printf("  gate width: steps %d ... %d, %.1f %% ... %.1f %%\n", (int)link->gate_width_lo,
         (int)link->gate_width_hi, link->gate_width_table[link->gate_width_lo] / 10.0,
         link->gate_width_table[link->gate_width_hi] / 10.0);
  printf("  gate shift: steps %d ... %d, %.1f ... %.1f\n", (int)link->gate_shift_lo,
         (int)link->gate_shift_hi, link->gate_shift_table[link->gate_shift_lo] / 10.0,
         link->gate_shift_table[link->gate_shift_hi] / 10.0);

  result = FOVA_Destr(camera);
  printf("Camera closed.\n");
  return result == RES_OK ? 0 : 1;
}
