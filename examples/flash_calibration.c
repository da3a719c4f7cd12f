/* Writes new calibration tables into the camera's configuration flash, where
 * every camera start-up reads them:
 *
 *   "Out.dat"       (128 bytes: 64 little-endian uint16 dead times, ns)  -> sector 50
 *   "gatecalib.dat" (404 bytes: 101 widths, then 101 shifts, int16 LE)   -> sector 51
 *
 * These are the files the self-calibrations write. Other file names can be
 * given as the two arguments. Each table is read back and compared after
 * writing. The connection loads the flash-access design into the module's
 * FPGA, so the camera design comes back only when the module is opened
 * again (the next camera start-up does that).
 *
 * Run it in a directory that holds the module library (libokFrontPanel.so)
 * and the two files. With the simulated camera, FOVASIM_FLASH=<file> keeps
 * the flash between programs. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "FOVA_SDK.h"

enum { SECTOR_BYTES = 0x10000 };

typedef struct Table {
  const char *path;
  uint16_t sector;
  uint32_t size;
  uint8_t bytes[404];
} Table;

/* The whole file, which must have exactly the table's size: a short or long
   file is not a table of this layout and must not reach the flash. */
static int load(Table *table) {
  FILE *file = fopen(table->path, "rb");
  if (file == NULL) {
    fprintf(stderr, "flash_calibration: cannot open %s\n", table->path);
    return 0;
  }
  const size_t got = fread(table->bytes, 1, table->size, file);
  const int extra = fgetc(file);
  fclose(file);
  if (got != table->size || extra != EOF) {
    fprintf(stderr, "flash_calibration: %s must hold exactly %u bytes\n", table->path,
            (unsigned)table->size);
    return 0;
  }
  return 1;
}

static int write_and_verify(okFrontPanel_HANDLE device, const Table *table) {
  if (Flash_WriteNBytes(device, table->sector, table->size, table->bytes) != 0) {
    fprintf(stderr, "flash_calibration: sector %u refused\n", (unsigned)table->sector);
    return 0;
  }
  uint8_t back[sizeof table->bytes];
  const int read =
      Flash_ReadNBytes(device, (uint32_t)table->sector * SECTOR_BYTES, table->size, back);
  if (read != 0 || memcmp(back, table->bytes, table->size) != 0) {
    fprintf(stderr, "flash_calibration: sector %u does not read back as written\n",
            (unsigned)table->sector);
    return 0;
  }
  printf("%s: %u bytes written to sector %u and verified.\n", table->path, (unsigned)table->size,
         (unsigned)table->sector);
  return 1;
}

int main(int argc, char **argv) {
  Table tables[2] = {
      {argc > 1 ? argv[1] : "Out.dat", 50, 128, {0}},
      {argc > 2 ? argv[2] : "gatecalib.dat", 51, 404, {0}},
  };
  for (int i = 0; i < 2; ++i) {
    if (!load(&tables[i])) return 1;
  }

  const intptr_t connection = ConnectToOk();
  if (connection <= 0) {
    fprintf(stderr, "flash_calibration: no maintenance connection (result %d)\n", (int)connection);
    return 1;
  }
  okFrontPanel_HANDLE device = (okFrontPanel_HANDLE)connection;
  int ok = 1;
  for (int i = 0; i < 2 && ok; ++i) ok = write_and_verify(device, &tables[i]);
  CloseOKConnection(device);
  return ok ? 0 : 2;
}
