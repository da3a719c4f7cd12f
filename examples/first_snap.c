/* Opens the camera, takes a snap of 1,000 frames, prints a few pixel values
 * and the mean count of the snap, saves it as a multi-page TIFF file
 * ("first_snap.tif", uncompressed, an OME-TIFF every TIFF reader opens) and
 * closes the camera.
 *
 * Run it in a directory that holds the module library (libokFrontPanel.so):
 * the simulated camera module of this project, or the vendor's library when
 * a real camera is connected. */
#include <stdio.h>

#include "FOVA_SDK.h"

enum { FRAMES = 1000, SIDE = 32 };

static int check(int result, const char *what) {
  if (result != RES_OK) fprintf(stderr, "first_snap: %s failed (result %d)\n", what, result);
  return result == RES_OK;
}

int main(void) {
  FOVA_Camera *camera = NULL;
  if (!check(FOVA_Constr(&camera, 1, SIDE, 1, SIDE, 1, ""), "opening the camera")) return 1;

  /* Advanced mode: exposure 2000 x 20 ns = 40 us per frame, 8-bit pixels. */
  int ok = check(FOVA_Set_Camera_Par(camera, 2000, FRAMES, 1), "setting the exposure") &&
           check(FOVA_Set_DeadTime(camera, 300), "setting the dead time") &&
           check(FOVA_Prepare_Snap(camera), "starting the snap") &&
           check(FOVA_Get_Snap(camera), "reading the snap");
  if (ok) {
    static uint16_t first[SIDE * SIDE];
    static uint16_t frame[SIDE * SIDE];
    double sum = 0;
    for (uint32_t k = 1; k <= FRAMES && ok; ++k) {
      ok = check(FOVA_Get_Img_Position(camera, k == 1 ? first : frame, k), "reading a frame");
      const uint16_t *image = k == 1 ? first : frame;
      for (int p = 0; p < SIDE * SIDE; ++p) sum += image[p];
    }
    int16_t depth16 = 0;
    FOVA_Is16Bit(camera, &depth16);
    printf("\nSnap of %d frames, %d-bit pixels.\n", FRAMES, depth16 ? 16 : 8);
    printf("First frame, top-left corner:\n");
    for (int row = 0; row < 4; ++row) {
      for (int col = 0; col < 8; ++col) printf("%4u", (unsigned)first[row * SIDE + col]);
      printf("\n");
    }
    printf("Mean count: %.3f photons per pixel and frame\n", sum / (FRAMES * SIDE * SIDE));
    ok = check(FOVA_Save_Img_Disk(camera, 1, FRAMES, "first_snap.tif", 2), "saving the snap");
    if (ok) printf("Saved %d pages to first_snap.tif\n", FRAMES);
  }

  FOVA_Destr(camera);
  return ok ? 0 : 1;
}
