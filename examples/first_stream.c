/* Streams half a second of frames from the camera into a ".fova" file set,
 * draining the camera memory as a client does, then reads a frame back.
 *
 * Run it in a directory that holds the module library (libokFrontPanel.so). */
#include <stdio.h>
#include <time.h>

#include "FOVA_SDK.h"

static int check(int result, const char *what) {
  if (result != RES_OK) fprintf(stderr, "first_stream: %s failed (result %d)\n", what, result);
  return result == RES_OK;
}

static void pause_ms(long ms) {
  struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&wait, NULL);
}

int main(void) {
  FOVA_Camera *camera = NULL;
  if (!check(FOVA_Constr(&camera, 1, 32, 1, 32, 1, ""), "opening the camera")) return 1;

  int ok = check(FOVA_Set_Camera_Par(camera, 2000, 10, 1), "setting the exposure") &&
           check(FOVA_Start_ContAcq(camera, "first_stream"), "starting the stream");
  double total = 0;
  for (int i = 0; ok && i < 5; ++i) {
    pause_ms(100);
    double moved = 0;
    ok = check(FOVA_Get_Memory(camera, &moved), "draining the camera memory");
    total += moved;
  }
  if (!check(FOVA_Stop_ContAcq(camera), "stopping the stream")) ok = 0;

  if (ok) {
    static uint16_t pixels[1024];
    uint16_t dims[2] = {0, 0};
    ok = check(FOVA_ReadFOVAFileFormatImage("first_stream.fova", 1, pixels, dims), "reading back");
    if (ok) {
      printf("\nStreamed %.1f MB into first_stream.fova (%.0f frames).\n", total / 1e6,
             total / (dims[0] * dims[1]));
      printf("Frame 1 is %u x %u pixels; its first row starts", (unsigned)dims[0],
             (unsigned)dims[1]);
      for (int col = 0; col < 8; ++col) printf(" %u", (unsigned)pixels[col]);
      printf("\n");
    }
  }
  FOVA_Destr(camera);
  return ok ? 0 : 1;
}
