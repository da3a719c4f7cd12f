/*
 * FOVA_SDK.h - the public interface of the FOVA SDK, the host library of the
 * FOVA single-photon counting camera (32 x 32 pixels).
 *
 * One flat C interface: plain records, integer result codes and functions
 * with unmangled names, usable from C, C++ and any language with a foreign
 * function interface. The SDK comes in two flavours built from the same
 * sources: libFOVA (Linux) and libFOVA_SDK (macOS, which adds the RC4 unit).
 *
 * Conventions that hold for the whole interface:
 * - Every call is synchronous and runs on the caller's thread; many block
 *   for fixed waits that the camera's FPGA needs (10 ms to 500 ms each; the
 *   totals are given per function). The library starts no threads and takes
 *   no locks: use one camera handle from one thread at a time.
 * - A camera handle is a FOVA_Camera pointer from FOVA_Constr. It owns
 *   everything it points to; the caller never frees any of it.
 * - Every FOVA_ camera operation that fails prints the message of its
 *   result code once on standard output (through PrintErrorCode, labelled
 *   with the operation's name unless stated otherwise) and returns the
 *   code. Successful calls print no result message.
 * - "RES_NULL_POINTER when camera is NULL" always includes a handle whose
 *   link is NULL.
 * - Units: exposure in steps of 20 ns; dead time in ns; gate width in
 *   percent (0 to 100) and gate shift -50 to 50 at this interface, gate
 *   codes 0 to 1000 and -500 to 500 inside; rows and columns counted from 1
 *   at this interface and from 0 in FOVA_Settings; frames counted from 1;
 *   pixel counts are 8-bit or 16-bit, delivered as uint16_t.
 */
#ifndef FOVA_SDK_H
#define FOVA_SDK_H

#include <stddef.h> /* NULL */
#include <stdint.h>
#include <stdio.h> /* FILE */

/* Marks what the shared library exports; everything else stays hidden. */
#if defined(_WIN32) || defined(__CYGWIN__)
#ifdef FOVA_BUILDING_LIBRARY
#define FOVA_API __declspec(dllexport)
#else
#define FOVA_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define FOVA_API __attribute__((visibility("default")))
#else
#define FOVA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Records and result codes
 * ====================================================================== */

/* Handle of an opened FPGA module of the USB module library. */
typedef void *okFrontPanel_HANDLE;

/* The acquisition settings. They reach the camera only with the next
   command word (FOVA_Interface_SendCommands), all fourteen at once. */
typedef struct FOVA_Settings {
  int32_t exposure;           /* one camera frame, 20 ns units (default 1037) */
  int32_t n_frames;           /* images per acquisition, 1..131072 (default 10) */
  int32_t n_integ_frames;     /* camera frames summed into one image (default 1) */
  int32_t n_pixels;           /* pixels of the sub-array, recomputed by each command transfer */
  int32_t col_first;          /* first column, 0-based (default 0) */
  int32_t col_last;           /* last column, 0-based (default 31) */
  int32_t row_first;          /* first row, 0-based (default 0) */
  int32_t row_last;           /* last row, 0-based (default 31) */
  int32_t dtc_enabled;        /* dead-time correction: non-zero on (default 0) */
  int32_t gate_width_code;    /* gate width code, 0..1000 (default 1000) */
  int32_t gate_shift_code;    /* gate shift code, -500..500 (default 0) */
  int32_t holdoff;            /* hold-off index programmed at start-up, 0..63 (default 60) */
  int32_t gate_width_percent; /* gate width in percent; scales the exposure when gate_mode != 0 */
  int32_t gate_mode;          /* gate mode flag (default 0) */
} FOVA_Settings;

/* The camera link: one per camera, owned by the camera handle. */
typedef struct FOVA_Interface {
  int32_t status;             /* last code recorded by the link: 0 or a negative FOVA_Result */
  int32_t firmware_version;   /* camera firmware version x 100 (320 for 3.20) */
  int32_t holdoff_first;      /* lowest usable index of holdoff_table */
  int32_t gate_width_lo;      /* lowest usable index of gate_width_table */
  int32_t gate_width_hi;      /* highest usable index of gate_width_table */
  int32_t gate_shift_lo;      /* lowest usable index of gate_shift_table */
  int32_t gate_shift_hi;      /* highest usable index of gate_shift_table */
  uint16_t *holdoff_table;    /* 64 dead times in ns, one per hold-off index */
  int16_t *gate_width_table;  /* 101 gate widths in tenths of a percent; index i = code 10 i */
  int16_t *gate_shift_table;  /* 101 gate shifts in tenths; index i = code 10 i - 500 */
  FOVA_Settings *settings;    /* the acquisition settings in force */
  uint8_t *data;              /* acquisition buffer, 2 x size bytes (see FOVA_Get_Image_Buffer) */
  uint8_t *pixel_buffer;      /* 2048 bytes: live image, photon statistics, background image */
  okFrontPanel_HANDLE device; /* the opened module */
} FOVA_Interface;

/* A multi-tau correlator engine with n channels (see ConstrCorrChannels).
   The engine keeps each channel's recent block sums in `taps` instead of
   moving delay lines, so Zi, conti and acc[0 .. n-1] stay zero and `taps`
   is not the delay lines themselves; G and acc[n] hold exactly what the
   moving-line formulation gives. CorrChannels_Print shows the delay lines,
   sums and counts rebuilt from the histories. Only engines made by
   ConstrCorrChannels may be fed. */
typedef struct CorrChannels {
  int32_t n_channels; /* number of channels n, at least 1 */
  double *acc;        /* n + 1 sums passed from one channel to the next */
  double **taps;      /* n channel histories (the delay lines derive from them) */
  double *G;          /* 8 (n + 1) accumulators; the curve after NormalizeG */
  double *Zi;         /* n, kept zero: the input sums derive from the histories */
  uint32_t *conti;    /* n, kept zero: the input counts derive from the sample count */
} CorrChannels;

/* One correlation image: a curve of n_lags values per pixel. */
typedef struct CorrIm {
  int32_t n_lags;    /* values per curve */
  int32_t n_pixels;  /* number of curves */
  int32_t algorithm; /* 0 FFT, 1 multi-tau */
  double *curves;    /* n_lags x n_pixels, pixel-major */
  double *tau;       /* n_lags lags in seconds, shared by all curves */
} CorrIm;

/* The camera handle record. Clients read it; only the SDK writes it. */
typedef struct FOVA_Camera {
  FOVA_Interface *link;           /* the camera link, owned */
  FOVA_Settings snap_settings;    /* the settings of the last completed snap */
  int32_t gate_mode;              /* 1 gate on, anything else off */
  int32_t trigger_out_state;      /* 1 or 2: trigger output state, else none */
  int32_t sync_in_state;          /* 1: synchronisation input in use */
  int32_t background_subtraction; /* 1: the camera subtracts the background image */
  int32_t advanced_mode;          /* 1: advanced mode (exposure chosen by the caller) */
  int32_t corr_lags;              /* lag points of the FFT correlation */
  int32_t corr_algorithm;         /* 0 FFT, 1 multi-tau */
  CorrChannels *corr_channels;    /* multi-tau engine, owned; NULL when none */
  CorrIm *corr_image;             /* last correlation image, owned; NULL when none */
  int32_t corr_enabled;           /* 1: correlation enabled */
  int32_t snap_valid;             /* 1: the acquisition buffer holds a completed snap */
  int32_t live_mode;              /* 1: live mode on */
  int32_t snap_prepared;          /* 1: a snap is recording, FOVA_Get_Snap pending */
  int32_t cont_acq_active;        /* 1: a continuous acquisition runs */
  FILE *stream_file;              /* unused, NULL: no file stays open between calls */
  char stream_base_path[256];     /* base path given to FOVA_Start_ContAcq */
  char stream_path[256];          /* current stream file */
  int64_t stream_bytes;           /* bytes in the current stream file, header included */
  int32_t stream_file_index;      /* number of the current stream file, 1 for the first */
  uint8_t stream_header[3];       /* rows, columns, bits per pixel of the stream */
} FOVA_Camera;

/* RC4 cipher state (the functions are in the macOS flavour only). */
typedef struct RC4_Key {
  /* keystream index x, 0..255 */
  uint32_t x, y;       /* keystream index y, 0..255 */
  uint32_t state[256]; /* permutation of 0..255 */
} RC4_Key;

/* Result codes. Functions return them as int: 0 success, negative failure. */
typedef enum FOVA_Result {
  RES_OK = 0,                     /* success */
  RES_NO_DEVICE = -1,             /* no camera link could be started, or the camera is gone */
  RES_UNSUPPORTED_INTERFACE = -2, /* unsupported board model (link start-up only) */
  RES_FPGA_CONFIG_FAILED = -3,    /* FPGA configuration failed (not returned) */
  RES_DEVICE_NOT_READY = -4,      /* FPGA design not answering (link start-up only) */
  RES_TRANSFER_FAILED = -5,       /* a block transfer failed */
  RES_OUT_OF_RANGE = -6,          /* an argument outside its bounds */
  RES_LIBRARY_MISSING = -7,       /* module library missing (not returned) */
  RES_EMPTY_BUFFER = -8,          /* empty buffer (not returned) */
  RES_OUT_OF_MEMORY = -9,         /* an allocation failed */
  RES_NULL_POINTER = -10,         /* NULL handle, handle without link or NULL argument */
  RES_INVALID_OPERATION = -11,    /* not allowed in the current state */
  RES_FILE_CREATE_FAILED = -12,   /* a file could not be created or written */
  RES_FILE_READ_FAILED = -13,     /* a file could not be opened or read */
  RES_FIRMWARE_MISMATCH = -14,    /* camera firmware not supported; also a camera alarm */
  RES_LOW_POWER = -15,            /* camera alarm: not enough power over USB */
  RES_TOO_MUCH_LIGHT = -16,       /* camera alarm: light protection engaged */
  RES_TOO_FEW_IMAGES = -17,       /* too few frames for the correlation asked for */
  RES_MEMORY_FULL = -18,          /* camera memory full in continuous acquisition */
  RES_PIPE_READ_FAILED = -100     /* a QRN data read failed */
} FOVA_Result;

/* Writes the message of `code` to `stream` with `label` (a NUL-terminated
   text) in place of its `%s`, e.g. "(ERROR) FOVA_Destr: A NULL pointer was
   passed to the function.\n". Codes without a message write nothing:
   RES_UNSUPPORTED_INTERFACE, RES_TRANSFER_FAILED, RES_PIPE_READ_FAILED and
   every code outside RES_MEMORY_FULL..RES_OK. With a NULL `stream` it writes
   the line "(ERROR) PrintErrorCode: Invalid file pointer" to standard output
   instead, whatever the code. */
FOVA_API void PrintErrorCode(FILE *stream, const char *label, int code);

/* The message format of `code` as PrintErrorCode prints it: a static
   printf format with one `%s` for the label, ending in a newline, never to be
   freed. NULL for the codes that have no message (those listed under
   PrintErrorCode). RES_OK has one, though the SDK never prints it. */
FOVA_API const char *FOVA_Result_Message(int code);

/* ======================================================================
 * Camera lifecycle
 * ====================================================================== */

/* Opens a camera and stores its new handle in *camera, which must be NULL
   on entry (`camera` itself must not be NULL). The sub-array is given in
   rows and columns counted from 1: first < last, last <= 32, first >= 1, so
   at least 2 x 2 pixels. `mode` 1 selects advanced mode, anything else
   normal mode. `serial` is the serial number of the module to open, "" for
   whichever is present (NULL counts as ""). Start-up loads the module
   library, reads the camera's calibration from its configuration flash and
   spends about 1.5 s in fixed waits; its progress lines and then "Firmware
   version: %.2f, SDK version: %.2f" go to standard output. Returns RES_OK;
   RES_NULL_POINTER when `camera` is NULL; RES_INVALID_OPERATION when
   *camera is not NULL (left unchanged);
   RES_OUT_OF_RANGE for a bad sub-array; RES_NO_DEVICE when the camera link
   cannot be started, whatever the reason (the link prints it);
   RES_FIRMWARE_MISMATCH when the camera firmware is not 3.20; the link's
   status when it is negative; RES_OUT_OF_MEMORY. After every failure from
   the sub-array check on, *camera is NULL. */
FOVA_API int FOVA_Constr(FOVA_Camera **camera, uint16_t row_first, uint16_t row_last,
                         uint16_t col_first, uint16_t col_last, int32_t mode, const char *serial);

/* Closes the camera and releases everything the handle owns: the camera
   link with its module device, settings, calibration tables and buffers,
   the multi-tau engine and the correlation image. It neither stops a
   running live mode or continuous acquisition nor clears the caller's
   handle variable. Returns RES_OK, or RES_NULL_POINTER (nothing released)
   when camera is NULL or has no link. */
FOVA_API int FOVA_Destr(FOVA_Camera *camera);

/* 1 when the camera's firmware is version 3.20, the one this SDK supports
   (link->firmware_version 320), else 0; 0 also for a NULL handle or one
   without link. Prints nothing. */
FOVA_API int CheckFirmwareVersion(FOVA_Camera *camera);

/* Stores the camera firmware version in *firmware (3.2 for firmware 3.20)
   and the SDK version 3.21 in *sdk. Returns RES_OK, or RES_NULL_POINTER
   when camera, its link, firmware or sdk is NULL. */
FOVA_API int FOVA_GetVersion(FOVA_Camera *camera, double *firmware, double *sdk);

/* Samples the camera and returns its 16-bit status word unchanged: bit 7
   set while it delivers 16-bit pixels, bit 6 its trigger state, bits 0, 1
   and 3 its alarms (the transfers record them in link->status). A NULL
   handle or one without link gives RES_NULL_POINTER, a camera that was
   unplugged or stopped answering RES_NO_DEVICE (negative, so never mistaken
   for a status word). */
FOVA_API int FOVA_Get_Status(FOVA_Camera *camera);

/* Stores in *buffer (not NULL) the address of the acquisition buffer of
   2 x 134217729 bytes. After a snap byte 0 holds its bits per pixel (8 or
   16) and the frames follow from byte 1, each n_pixels values of 1 or 2
   bytes, 16-bit values little-endian and unaligned; a continuous
   acquisition overwrites it with raw data from byte 0. The buffer stays
   owned by the handle and lives until FOVA_Destr. Returns RES_OK, or
   RES_NULL_POINTER when camera, its link or buffer is NULL. */
FOVA_API int FOVA_Get_Image_Buffer(FOVA_Camera *camera, uint8_t **buffer);

/* ======================================================================
 * Settings and modes
 *
 * The setters only store; none talks to the camera and none refuses live
 * mode. What they store reaches the camera with the next command word
 * (live mode on or off, settings applied, snap or continuous acquisition
 * started).
 * ====================================================================== */

/* Stores the exposure of one camera frame (20 ns units), the number of
   images per acquisition and the number of camera frames summed into each
   image. Only advanced mode takes the given exposure; normal mode stores
   1037 (20.74 us) whatever is given. Returns RES_OK; RES_NULL_POINTER when
   camera is NULL; RES_OUT_OF_RANGE when any value is 0 or n_frames is above
   131072 (the 65536-frame limit of 16-bit snaps is checked by
   FOVA_Prepare_Snap). Nothing is stored on failure. */
FOVA_API int FOVA_Set_Camera_Par(FOVA_Camera *camera, uint16_t exposure, uint32_t n_frames,
                                 uint16_t n_integ_frames);

/* Stores the sub-array, rows and columns counted from 1: first < last,
   last <= 32, first >= 1. The frame size (n_pixels) used by the other
   operations changes once the next command word has been sent. Returns
   RES_OK; RES_NULL_POINTER when camera is NULL; RES_OUT_OF_RANGE. */
FOVA_API int FOVA_Set_Camera_SubArray(FOVA_Camera *camera, uint16_t row_first, uint16_t row_last,
                                      uint16_t col_first, uint16_t col_last);

/* Chooses the correlation that FOVA_Correlation_Img computes. `algorithm`
   0 is the FFT correlation with `lags` lag points (at least 3); 1 is the
   multi-tau correlation with `lags` channels (positive), whose engine is
   built here. `enable` 1 switches correlation on; any other value switches
   it off and releases the engine. Returns RES_OK; RES_NULL_POINTER when
   camera is NULL; RES_OUT_OF_RANGE when lags is 0, or below 3 with the FFT;
   RES_OUT_OF_MEMORY when the engine cannot be built (correlation is then
   off). */
FOVA_API int FOVA_Set_Correlation_Mode(FOVA_Camera *camera, int32_t algorithm, int32_t lags,
                                       int32_t enable);

/* Dead-time correction on when `flag` is 1, off for any other value; with
   it on the camera delivers 16-bit pixels. Returns RES_OK, or
   RES_NULL_POINTER (printed as "FOVA_Set_DeadTimeCorrection"). */
FOVA_API int FOVA_Set_DeadTime_Correction(FOVA_Camera *camera, int32_t flag);

/* Stores `flag` as is: 1 is advanced mode, where FOVA_Set_Camera_Par takes
   the caller's exposure; anything else is normal mode (fixed exposure,
   16-bit pixels). The exposure already stored is left alone. Returns
   RES_OK, or RES_NULL_POINTER. */
FOVA_API int FOVA_Set_Advanced_Mode(FOVA_Camera *camera, int32_t flag);

/* Stores `flag` as is: 1 makes the camera subtract the image uploaded with
   FOVA_Set_Background_Img (and deliver 16-bit pixels). Returns RES_OK, or
   RES_NULL_POINTER. */
FOVA_API int FOVA_Set_Background_Subtraction(FOVA_Camera *camera, int32_t flag);

/* Stores `mode` as is: 1 gates the detector with the codes chosen by
   FOVA_Set_Gate_Values, anything else leaves gating off. Mode 0 also resets
   the gate width to 100 %; any non-zero mode scales the exposure by the gate
   width in percent. Returns RES_OK, or RES_NULL_POINTER. */
FOVA_API int FOVA_Set_Gate_Mode(FOVA_Camera *camera, int32_t mode);

/* Stores `state` as is: 1 or 2 selects one of the camera's two trigger
   output states, anything else none. Returns RES_OK, or RES_NULL_POINTER. */
FOVA_API int FOVA_Set_Trigger_Out_State(FOVA_Camera *camera, int32_t state);

/* Stores `state` as is: 1 makes the camera use its synchronisation input.
   Returns RES_OK, or RES_NULL_POINTER. */
FOVA_API int FOVA_Set_Sync_In_State(FOVA_Camera *camera, int32_t state);

/* Builds the command word from `base` (0x0006 snap, stop or apply; 0x080E
   live mode; 0x0806 continuous acquisition) and the stored choices: 0x0100
   or 0x0020 for trigger output state 1 or 2, 0x2000 dead-time correction,
   0x0200 gate off, 0x0080 background subtraction, 0x0010 synchronisation
   input. Bit 0 (hold) is left to the sender. On the way it programs the
   gate: loads the stored gate codes when gate mode is 1 (40 ms of waits),
   else switches gating off (100 ms). Returns the word, zero-extended. With
   camera NULL it returns RES_NULL_POINTER (the macOS flavour its 16-bit
   pattern 0xFFF6) and prints nothing. */
FOVA_API int get_Command(FOVA_Camera *camera, uint16_t base);

/* Sends all settings with the live-mode word, first holding the camera,
   then letting it run; live mode stays on until FOVA_Set_Live_Mode_OFF or
   FOVA_Apply_settings. About 220 ms of waits plus the gate programming.
   Calling it again repeats the sequence. Returns RES_OK; RES_NULL_POINTER;
   RES_INVALID_OPERATION while a continuous acquisition runs (nothing sent:
   it would end the recording); RES_NO_DEVICE when the camera no longer
   answers (live_mode unchanged). */
FOVA_API int FOVA_Set_Live_Mode_ON(FOVA_Camera *camera);

/* Sends all settings with the stop word: the camera is held and live mode
   ends. About 110 ms of waits plus the gate programming. Returns RES_OK;
   RES_NULL_POINTER; RES_INVALID_OPERATION while a continuous acquisition
   runs; RES_NO_DEVICE. */
FOVA_API int FOVA_Set_Live_Mode_OFF(FOVA_Camera *camera);

/* Pushes every stored setting to the camera exactly as
   FOVA_Set_Live_Mode_OFF does, leaving it held with live mode off. Returns
   RES_OK; RES_NULL_POINTER; RES_INVALID_OPERATION while a continuous
   acquisition runs; RES_NO_DEVICE. Failures are printed as
   "FOVA_Apply_Settings". */
FOVA_API int FOVA_Apply_settings(FOVA_Camera *camera);

/* ======================================================================
 * Calibration lookups
 *
 * Translate between dead time in ns, gate width in percent, gate shift
 * (-50..50) and the hold-off index and gate codes the camera knows, through
 * the calibration tables each camera carries in its configuration flash.
 * Requests outside the tables are clamped, never refused.
 * ====================================================================== */

/* Stores in *answer the calibrated dead time (ns) nearest to request_ns.
   Requests below 200 ns count as 200 ns; of two equally near values the
   shorter one is chosen unless it is below 200 ns. Returns RES_OK, or
   RES_NULL_POINTER when camera or answer is NULL. */
FOVA_API int FOVA_Get_DeadTime(FOVA_Camera *camera, uint16_t request_ns, uint16_t *answer);

/* Programs at once the hold-off index whose calibrated dead time is nearest
   to request_ns, by the rule of FOVA_Get_DeadTime; 300 ms of waits.
   Returns RES_OK; RES_NULL_POINTER when camera is NULL;
   RES_INVALID_OPERATION in live mode (the hold-off stays). */
FOVA_API int FOVA_Set_DeadTime(FOVA_Camera *camera, uint16_t request_ns);

/* Stores in *answer the calibrated gate width in percent nearest to
   `request` (percent, clamped to 0..100), with the resolution of a tenth
   in single precision. Returns RES_OK, or RES_NULL_POINTER when camera or
   answer is NULL. */
FOVA_API int FOVA_Get_GateWidth(FOVA_Camera *camera, int16_t request, double *answer);

/* Stores in *answer the calibrated gate shift nearest to `request`
   (clamped to -50..50), truncated toward zero to a whole value. Returns
   RES_OK, or RES_NULL_POINTER when camera or answer is NULL. */
FOVA_API int FOVA_Get_GateShift(FOVA_Camera *camera, int16_t request, int16_t *answer);

/* Chooses the gate codes whose calibrated shift and width are nearest to
   `shift` (-50..50) and `width` (percent, 0..100) and stores them with the
   width in percent, rounded. The codes reach the camera with the next
   command word built in gate mode 1, the percentage with the next settings
   transfer. Works in any mode. Returns RES_OK; RES_NULL_POINTER when camera
   is NULL; RES_OUT_OF_RANGE (nothing stored). */
FOVA_API int FOVA_Set_Gate_Values(FOVA_Camera *camera, int16_t shift, int16_t width);

/* ======================================================================
 * Acquisition: live images and snaps
 *
 * Images exchanged with the client are n_pixels uint16_t counts (the
 * current FOVA_Settings value, at most 1024), in the camera's pixel order.
 * While a continuous acquisition runs, the operations here that send a
 * command word or move pixels (live image, background, snaps) are refused
 * with RES_INVALID_OPERATION before anything reaches the camera: they would
 * end the recording or put their frames into its files. A camera that was
 * unplugged or stopped answering gives RES_NO_DEVICE; a transfer that fails
 * while it still answers gives RES_TRANSFER_FAILED.
 * ====================================================================== */

/* Reads the current live image into `image`. Live mode must be on.
   Returns RES_OK; RES_NULL_POINTER when camera or image is NULL;
   RES_INVALID_OPERATION when live mode is off or a continuous acquisition
   runs; RES_NO_DEVICE when the camera is gone; RES_TRANSFER_FAILED (no
   message) when the transfer fails. */
FOVA_API int FOVA_Get_Live_Img(FOVA_Camera *camera, uint16_t *image);

/* Uploads `image` as the background the camera subtracts when background
   subtraction is on. The whole 2048-byte pixel buffer goes out, so with a
   sub-array the entries beyond n_pixels carry what it last held. About
   310 ms of waits. Returns RES_OK; RES_NULL_POINTER when camera or image is
   NULL; RES_INVALID_OPERATION in live mode or while a continuous
   acquisition runs; RES_NO_DEVICE when the upload failed because the
   camera is gone (a failed upload to a camera that answers is not
   reported). */
FOVA_API int FOVA_Set_Background_Img(FOVA_Camera *camera, const uint16_t *image);

/* Starts a snap and returns while the camera records it: resets the camera
   memory, sends all settings held, then lets the camera record n_frames
   images into its memory. The gate is programmed first, even when the call
   then fails, except while a continuous acquisition runs: then the call is
   refused before anything is sent. About 1 s of waits. May be repeated;
   each call starts over. Returns RES_OK; RES_NULL_POINTER when camera is
   NULL; RES_INVALID_OPERATION while a continuous acquisition runs, in live
   mode, or when the camera delivers 16-bit pixels (normal mode, dead-time
   correction or background subtraction) and n_frames is above 65536: a
   line saying so is printed first and the camera stays held;
   RES_NO_DEVICE when the camera is gone (no snap prepared). */
FOVA_API int FOVA_Prepare_Snap(FOVA_Camera *camera);

/* Completes the snap started by FOVA_Prepare_Snap: moves its n_frames
   images into the acquisition buffer (see FOVA_Get_Image_Buffer), stops the
   camera and records the settings they were taken with; from then on the
   frames are the snap that FOVA_Get_Img_Position, FOVA_Save_Img_Disk and
   the analysis read. About 0.7 s of waits besides the transfer. Camera
   alarms seen after the transfer go to link->status and do not fail the
   call. Returns RES_OK; RES_NULL_POINTER when camera is NULL;
   RES_INVALID_OPERATION while a continuous acquisition runs or when no
   snap is prepared; RES_TRANSFER_FAILED (no message) when the transfer
   fails, leaving the snap prepared so that the call may be repeated;
   RES_NO_DEVICE when the camera is gone: before all frames arrived the
   snap stays prepared, after that (the camera went while it was being
   stopped) the snap is kept as a completed one all the same. */
FOVA_API int FOVA_Get_Snap(FOVA_Camera *camera);

/* Copies frame `frame` (counted from 1) of the last snap into `image`,
   8-bit pixels widened to 16 bits; the frame size is the current n_pixels.
   Returns RES_OK; RES_NULL_POINTER when camera or image is NULL;
   RES_OUT_OF_RANGE when no snap has completed or frame is 0 or above the
   snap's frame count. Failures are printed as "FOVA_Get_Image_Position". */
FOVA_API int FOVA_Get_Img_Position(FOVA_Camera *camera, uint16_t *image, uint32_t frame);

/* Stores in *flag (not NULL) 1 when the camera delivers 16-bit pixels at
   this moment, else 0. Returns RES_OK; RES_NULL_POINTER when camera is
   NULL; RES_NO_DEVICE when the camera is gone (*flag unchanged). */
FOVA_API int FOVA_Is16Bit(FOVA_Camera *camera, int16_t *flag);

/* Stores in *flag (not NULL) 1 when the camera reports its trigger state at
   this moment, else 0. Returns RES_OK; RES_NULL_POINTER when camera is
   NULL; RES_NO_DEVICE when the camera is gone (*flag unchanged). */
FOVA_API int FOVA_IsTriggered(FOVA_Camera *camera, int16_t *flag);

/* ======================================================================
 * Files: image export and continuous acquisition
 *
 * Raw image files and ".fova" stream files share one layout: byte 0 rows,
 * byte 1 columns, byte 2 bits per pixel (8 or 16), then the frames, each
 * rows x columns values of 1 or 2 bytes, 16-bit values little-endian; no
 * trailer.
 * ====================================================================== */

/* Writes frames first_frame..last_frame (counted from 1, both included) of
   the last snap to `path`, replacing any regular file there. `format` 0
   writes a raw image file, 1 a multi-page TIFF with LZW compression, 2 an
   uncompressed multi-page TIFF (one page per frame). The geometry is that
   of the current settings. A TIFF is an OME-TIFF: the first page's
   ImageDescription holds OME-XML (schema 2016-06) giving the pages as a
   time series (SizeT the frames, TimeIncrement the frame period in seconds,
   as the correlation's lag unit) and the snap's settings, serial, firmware
   and SDK version as a map annotation. Nothing is written unless every
   check passes.
   The file is whole or not there: it is written to a new temporary file in
   the same folder (mode 0666 less the umask), flushed to the disk and only
   then renamed over `path`; on any failure the temporary is removed and a
   file already at `path` stays as it was. Returns RES_OK; RES_NULL_POINTER
   when camera or path is NULL; RES_INVALID_OPERATION when no snap has
   completed or format is above 2; RES_OUT_OF_RANGE when the range is
   reversed or leaves 1..the snap's frame count (tested before the format);
   RES_FILE_CREATE_FAILED when the file cannot be created or completely
   written (a full disk, a file size limit), or when something other than a
   regular file is at `path` (a symlink is neither followed nor replaced);
   RES_OUT_OF_MEMORY when the TIFF's description cannot be built. */
FOVA_API int FOVA_Save_Img_Disk(FOVA_Camera *camera, uint32_t first_frame, uint32_t last_frame,
                                const char *path, uint32_t format);

/* Starts a continuous acquisition into the stream files `path`".fova",
   `path`"2.fova", `path`"3.fova", ... (`path` without extension). Every
   name of the set must fit the 255 characters of the name fields up to the
   largest file number, 2147483647 (the 32-bit stream_file_index): so
   `path` has at most 240 characters, checked before anything is sent or
   created. Creates the first file with its header (bits per pixel as the
   camera reports them with the new settings), replacing a regular file
   there, resets the camera memory and starts recording; about 0.9 s of
   waits. The header fixes the stream's frame size: later changes of the
   settings do not change how the set is split and trimmed. The camera
   records until FOVA_Stop_ContAcq; drain it with FOVA_Get_Memory. A second
   start without a stop begins a new file set. Returns RES_OK;
   RES_NULL_POINTER when camera or path is NULL; RES_OUT_OF_RANGE when
   `path` is longer than 240 characters; RES_FILE_CREATE_FAILED when the
   first file cannot be created or something other than a regular file is
   at its name (a symlink is not followed); after either failure nothing
   was sent to the camera. */
FOVA_API int FOVA_Start_ContAcq(FOVA_Camera *camera, const char *path);

/* Drains the camera memory into the stream files: reads what it holds
   (whole 8 MiB blocks, then the rest) and appends it, starting the next
   file on a frame boundary before a file would exceed 2^30 bytes (and
   flushing the full file to the disk). *memory_bytes receives the fill
   level in bytes at the start and, on success, the bytes written. At least
   200 ms of waits per call. The transfers overwrite the acquisition buffer,
   snap included. The set always reads as whole frames: when a write fails
   (a full disk, a file size limit), the file is cut back to its last whole
   frame before the call returns, the bytes taken out of the camera that
   did not reach the file are lost, and the next drain resumes with the
   camera's next whole frame, so the frames after a loss are whole and in
   order with a gap before them. A drain never creates the current file
   again: when it has been removed, moved or replaced since the stream
   made it, the call fails before any transfer and the data stay in the
   camera. The next file of a roll-over that could not be created is
   created by the next drain. Returns RES_OK; RES_NULL_POINTER when camera
   or memory_bytes is NULL; RES_INVALID_OPERATION when no continuous
   acquisition runs; RES_TRANSFER_FAILED (no message); RES_NO_DEVICE when the
   camera was unplugged or stopped answering (also when it would have had
   nothing to give); RES_MEMORY_FULL when the camera reports its memory full,
   data may then be lost;
   RES_FILE_CREATE_FAILED when a stream file cannot be opened, created or
   written as above. What was written before a failure stays in the files,
   as whole frames. */
FOVA_API int FOVA_Get_Memory(FOVA_Camera *camera, double *memory_bytes);

/* Ends the continuous acquisition, leaving the camera held with live mode
   off, trims the last stream file to whole frames of the stream's frame
   size and flushes it to the disk. Data still in the camera memory are
   dropped: drain with FOVA_Get_Memory first. The acquisition counts as
   stopped whatever the result. Returns RES_OK; RES_NULL_POINTER when camera
   is NULL; RES_FILE_CREATE_FAILED when the last stream file cannot be
   opened (also when none was ever started, or when it was removed, moved
   or replaced: no file is created), trimmed or flushed; RES_NO_DEVICE when
   the camera is gone (the last file is trimmed all the same). */
FOVA_API int FOVA_Stop_ContAcq(FOVA_Camera *camera);

/* Reads frame `frame` (counted from 1) of a stream file or raw image file
   at `path`; needs no camera. dims[0] receives the rows and dims[1] the
   columns, even when the frame read then fails; `pixels` receives
   rows x columns counts (at most 32 x 32), 8-bit values widened. Only a
   regular file is read: a FIFO, device or folder is refused at once,
   without waiting for a writer. Returns RES_OK; RES_NULL_POINTER when path,
   pixels or dims is NULL; RES_FILE_READ_FAILED when the file cannot be
   opened or is no regular file, its header is short or no image header
   (rows or columns 0 or above 32, a bit depth other than 8 and 16), or the
   frame is not wholly in the file (frame 0 included); RES_OUT_OF_MEMORY. */
FOVA_API int FOVA_ReadFOVAFileFormatImage(const char *path, int32_t frame, uint16_t *pixels,
                                          uint16_t *dims);

/* ======================================================================
 * Analysis of the last snap
 *
 * These read the frames of the last completed snap: its frame count from
 * camera->snap_settings, the frame size from the current settings.
 * ====================================================================== */

/* Stores in image[p] the mean count of pixel p over the snap's frames
   (n_pixels doubles). Returns RES_OK; RES_NULL_POINTER when camera or image
   is NULL; RES_INVALID_OPERATION when no snap has completed. */
FOVA_API int FOVA_Average_Img(FOVA_Camera *camera, double *image);

/* Stores in image[p] the sample standard deviation (n - 1 divisor) of pixel
   p over the snap's frames (n_pixels doubles); a one-frame snap gives NaN.
   Returns RES_OK; RES_NULL_POINTER when camera or image is NULL;
   RES_INVALID_OPERATION when no snap has completed; RES_OUT_OF_MEMORY when
   its temporary mean image cannot be allocated. */
FOVA_API int FOVA_StDev_Img(FOVA_Camera *camera, double *image);

/* Computes the normalised intensity autocorrelation curve of every pixel
   of the snap with the method of FOVA_Set_Correlation_Mode and keeps it in
   camera->corr_image, replacing the previous image. Multi-tau uses all
   frames and gives 8 (channels + 1) lags of 1..16, 18..32, 36..64, ...
   frame periods; FFT uses the largest power of two of frames not above the
   frame count (a warning on standard error when frames are left out) and
   gives lags 0..lags - 1 frame periods. The lag axis is in seconds: one frame period is
   exposure x n_integ_frames x 20 ns, with exposure 1037 in normal mode. A
   pixel whose mean is 0 gets non-finite values (in FFT mode with a warning
   line on standard output). Returns RES_OK; RES_NULL_POINTER when camera is
   NULL; RES_INVALID_OPERATION when no snap has completed or correlation is
   off; RES_TOO_FEW_IMAGES in FFT mode when the frames used do not exceed
   the lags (a power-of-two frame count may equal them), the previous image
   staying; RES_OUT_OF_MEMORY. */
FOVA_API int FOVA_Correlation_Img(FOVA_Camera *camera);

/* Writes camera->corr_image to `path` in the layout of CorrIm_write, whole
   or not at all as CorrIm_write does. Returns RES_OK; RES_NULL_POINTER when
   camera or path is NULL; RES_INVALID_OPERATION when there is no
   correlation image; RES_FILE_CREATE_FAILED when the file cannot be created
   or completely written, or something other than a regular file is at
   `path`. */
FOVA_API int FOVA_Save_Correlation_Img(FOVA_Camera *camera, const char *path);

/* Allocates a zero-filled correlation image of n_pixels curves of n_lags
   values and stores it in *image; the caller owns it and releases it with
   CorrIm_destr. Returns 1, or 0 with *image NULL when memory runs out.
   Prints nothing. */
FOVA_API int CorrIm_constr(CorrIm **image, int32_t algorithm, int32_t n_lags, int32_t n_pixels);

/* Releases a correlation image from CorrIm_constr and its arrays. */
FOVA_API void CorrIm_destr(CorrIm *image);

/* Writes `image` to `path`, replacing any regular file there: int32
   n_lags, int32 n_pixels, int32 algorithm, the n_lags x n_pixels curve
   values (pixel-major), then the n_lags lags in seconds, as float64; all
   little-endian, 12 + 8 n_lags (n_pixels + 1) bytes in all. Like
   FOVA_Save_Img_Disk it writes a temporary file in the same folder, flushed
   and renamed over `path` only when complete; a failure leaves a file
   already at `path` as it was, and a symlink at `path` is refused. Returns
   1 when everything was written, else 0. */
FOVA_API int CorrIm_write(CorrIm *image, const char *path);

/* ======================================================================
 * Stream correlation (an extension of this SDK beyond the camera's own interface)
 *
 * A stream correlator takes frames as they come, from a continuous
 * acquisition or from ".fova" files, and gives the multi-tau correlation
 * curves of every pixel over all frames fed so far, at any moment and as
 * often as wanted. It runs the engine of FOVA_Correlation_Img: feeding the
 * frames of a snap, in any chunking, gives curves bit for bit equal to the
 * correlation image of that snap with the same channel count. Its memory
 * is fixed when it is created and does not grow with the frames fed. A
 * correlator is used from one thread at a time; different correlators are
 * independent. Failures print their message like the camera operations.
 * ====================================================================== */

typedef struct FOVA_StreamCorr FOVA_StreamCorr; /* opaque */

/* Creates a stream correlator for frames of n_pixels values (1 ... 1024)
   through n_channels multi-tau channels (1 ... 31, giving 8 (n_channels +
   1) lags) and stores it in *state, which must be NULL on entry. Returns
   RES_OK; RES_NULL_POINTER when state is NULL; RES_INVALID_OPERATION when
   *state is not NULL; RES_OUT_OF_RANGE; RES_OUT_OF_MEMORY. */
FOVA_API int FOVA_StreamCorr_Constr(FOVA_StreamCorr **state, int32_t n_channels, int32_t n_pixels);

/* Releases a stream correlator; NULL is ignored. */
FOVA_API void FOVA_StreamCorr_Destr(FOVA_StreamCorr *state);

/* Feeds n_bytes bytes of frames laid out as in the acquisition buffer and
   in ".fova" files: frame after frame, n_pixels values each, of
   bits_per_pixel 8 or 16 (little-endian). A chunk may end inside a frame:
   the correlator keeps the partial frame and completes it with the next
   chunk. The depth is fixed by the first feed. Returns RES_OK;
   RES_NULL_POINTER when state is NULL, or frames is NULL with n_bytes
   above 0; RES_OUT_OF_RANGE when bits_per_pixel is neither 8 nor 16;
   RES_INVALID_OPERATION when it differs from the first feed's;
   RES_OUT_OF_MEMORY when the first 16-bit feed cannot get the per-pixel
   engines that counts above 255 need. Nothing of a refused chunk is
   taken. */
FOVA_API int FOVA_StreamCorr_Feed(FOVA_StreamCorr *state, const uint8_t *frames, uint32_t n_bytes,
                                  int32_t bits_per_pixel);

/* Writes the lag axis (8 (n_channels + 1) lags, in seconds: lag_unit is the
   time from one frame to the next) to tau and the normalised curves of all
   complete frames fed so far to curves (n_pixels x lags, pixel-major),
   normalised as FOVA_Correlation_Img does with N the frames fed and each
   pixel's mean over them. Feeding may go on afterwards as if this call had
   not been made. Returns RES_OK; RES_NULL_POINTER when state, tau or curves
   is NULL; RES_OUT_OF_RANGE when lag_unit is not a positive finite number;
   RES_TOO_FEW_IMAGES before the first complete frame. */
FOVA_API int FOVA_StreamCorr_Curves(FOVA_StreamCorr *state, double lag_unit, double *tau,
                                    double *curves);

/* Stores in *frames the number of complete frames fed so far. Returns
   RES_OK, or RES_NULL_POINTER when state or frames is NULL. */
FOVA_API int FOVA_StreamCorr_Frames(const FOVA_StreamCorr *state, uint64_t *frames);

/* ======================================================================
 * Analysis threads (an extension of this SDK beyond the camera's own interface)
 *
 * FOVA_Average_Img, FOVA_StDev_Img, FOVA_Correlation_Img and the stream
 * correlator (FOVA_StreamCorr_Feed, FOVA_StreamCorr_Curves) split their
 * work over worker threads. Their results are bit for bit the same for
 * every thread count. The workers are started by each call and joined
 * before it returns; when the system cannot start one, the call goes on
 * with fewer. The count is one setting for the whole process, shared by
 * every camera and correlator, and may be changed from any thread; a call
 * already running keeps the count it started with.
 * ====================================================================== */

/* Sets how many threads the analysis uses: n >= 1 that many at most (1
   starts no worker; a count above the processors is taken as given), 0
   (the default) as many as the processors this process may run on (its
   CPU affinity). A call never uses more threads than it has pieces of
   work. Returns RES_OK, or RES_OUT_OF_RANGE when n is negative, the
   setting staying. */
FOVA_API int FOVA_Set_Threads(int32_t n);

/* Stores in *n the number of threads the analysis uses now: the count set,
   or with 0 set the processors this process may run on. Returns RES_OK, or
   RES_NULL_POINTER when n is NULL. */
FOVA_API int FOVA_Get_Threads(int32_t *n);

/* ======================================================================
 * Self-calibration
 *
 * Both procedures overwrite the camera's settings and leave them changed
 * (announced by a warning line), print a report table on standard output,
 * write their results to files with fixed names in the working directory
 * and change neither the calibration in memory nor the flash. A setter,
 * snap or average that fails inside prints its own message and does not
 * stop them.
 * ====================================================================== */

/* Measures the dead time of each hold-off index, 63 down to 0, as the
   exposure time over the mean photon count of a 10-frame snap (advanced
   mode, exposure 2000, one integrated frame, every option off). Once a
   measured value is below 200 ns the remaining indices are measured at
   that hold-off. Writes "Out.dat": 64 little-endian uint16 values in ns,
   index order, the layout of the dead-time table in flash sector 50; an
   index whose mean count is 0, or whose dead time would exceed 65535 ns,
   stores 65535.
   Returns RES_OK; RES_NULL_POINTER when camera is NULL, RES_INVALID_OPERATION
   while a continuous acquisition runs (nothing printed before either);
   RES_FILE_CREATE_FAILED. Failures are printed as
   "FOVA_CalibrateDeadTime". */
FOVA_API int FOVA_Calibrate_DeadTime(FOVA_Camera *camera);

/* Measures the mean count without gating and then at gate-width codes 0,
   10, ..., 1000 with shift code 0 (102 snaps of 10000 frames, advanced mode,
   exposure 1040, two integrated frames, dead time 300 ns). Writes the report
   table to "GateValues.txt" and the results to "gatecalib.dat": 101
   little-endian int16 gate values in tenths of a percent of the ungated
   count (at most 1000; 0 for every width when the ungated count is 0),
   then the shift codes -500, -490, ..., 500; the layout of flash sector 51.
   Leaves gate mode on with width code 1000 and shift code 0. Returns
   RES_OK; RES_NULL_POINTER when camera is NULL, RES_INVALID_OPERATION while
   a continuous acquisition runs (nothing printed before either);
   RES_FILE_CREATE_FAILED. Failures are printed as "FOVA_CalibrateGate". */
FOVA_API int FOVA_Calibrate_Gate(FOVA_Camera *camera);

/* ======================================================================
 * Camera link
 *
 * The device layer under a camera handle, reached through camera->link and
 * owned by the handle. The FOVA_ operations use it on the client's behalf;
 * a client calls it directly for raw access (command transfer and queries,
 * data transfers, photon statistics, QRN data). `link` must be a started
 * link; a NULL link makes them do nothing (queries give 0, the hold-off
 * functions -1) rather than crash. Waits and messages
 * are as for the operations that use them; queries sample the camera at
 * the moment of the call.
 * ====================================================================== */

/* New settings record with the defaults (see FOVA_Settings), or NULL when
   memory runs out. The caller owns it and releases it with free(). */
FOVA_API FOVA_Settings *FOVA_Settings_constr(void);

/* Starts a camera link: loads the module library ("./libokFrontPanel.so"
   in the Linux flavour, "./libokFrontPanel.dylib" in the macOS flavour,
   from the working directory), lists the modules, opens the one with
   serial number `serial` ("" for any) and identifies it, reads the
   calibration tables from flash sectors 50 and 51 and the firmware version,
   pulses the start-up trigger, sweeps the hold-off and switches gating off
   (about 1.5 s of waits). The acquisition buffer gets 2 x `size` bytes,
   zero-filled; a `size` below 1 or above INT32_MAX / 2 is refused with
   "Not enough memory.".
   `bitfile` is carried but not used: the module must already run the
   camera design. Progress and the reason of a failure go to standard
   output. Returns the link, owned by the caller until
   FOVA_Interface_destr, or NULL with everything acquired released. The
   firmware version is not judged here. */
FOVA_API FOVA_Interface *FOVA_Interface_constr(const char *bitfile, int32_t size,
                                               const char *serial);

/* Opens the module with serial number `serial` on link->device and
   identifies it (`bitfile` is not used). Returns RES_OK;
   RES_NO_DEVICE when it cannot be opened; RES_UNSUPPORTED_INTERFACE for a
   board model other than 13 (or 21 in the Linux flavour);
   RES_DEVICE_NOT_READY when its FPGA design does not answer. Each outcome
   prints its line on standard output. */
FOVA_API int FOVA_Interface_InitializeFPGA(FOVA_Interface *link, const char *bitfile,
                                           const char *serial);

/* Releases the link with its settings, buffers, calibration tables and
   module device object. NULL does nothing. */
FOVA_API void FOVA_Interface_destr(FOVA_Interface *link);

/* Reads the dead-time table from flash sector 50 into holdoff_table
   (allocated here), sets holdoff_first and raises settings->holdoff to it
   when below. Link start-up calls it. */
FOVA_API void FOVA_Interface_ReadHoldOffCalibration(FOVA_Interface *link);

/* Reads the gate-width and gate-shift tables from flash sector 51 into
   gate_width_table and gate_shift_table (allocated here) and sets their
   usable index ranges. Link start-up calls it. */
FOVA_API void FOVA_Interface_ReadGateCalibration(FOVA_Interface *link);

/* Reads the camera firmware version into link->firmware_version
   (version x 100). */
FOVA_API void FOVA_Interface_GetFirmwareSerialNumber(FOVA_Interface *link);

/* Clears the camera memory; 510 ms of waits. */
FOVA_API void FOVA_Interface_RamReset(FOVA_Interface *link);

/* The calibrated dead time in ns of hold-off index `index` (0..63); above
   63 it prints "Invalid hold-off value" and returns -1. */
FOVA_API int FOVA_Interface_GetHoldOff(FOVA_Interface *link, uint16_t index);

/* The hold-off the camera reports, raw. */
FOVA_API int FOVA_Interface_GetHoldOff_DTC(FOVA_Interface *link);

/* Programs hold-off index `index` (0..63) into the camera, 300 ms of waits,
   and returns 0; above 63 it prints "Invalid hold-off value", sends nothing
   and returns -1. settings->holdoff is not changed. */
FOVA_API int FOVA_Interface_ChangeHoldOff(FOVA_Interface *link, uint16_t index);

/* `off` non-zero switches gating off (100 ms of waits) and ignores the
   codes. `off` 0 stores shift_code (-500..500) and width_code (0..1000) in
   the settings, loads them into the camera and switches gating on (40 ms of
   waits). */
FOVA_API void FOVA_Interface_SetGate(FOVA_Interface *link, uint16_t off, int16_t shift_code,
                                     int16_t width_code);

/* Transfers the whole settings record and then `word` to the camera (its
   bits 9 and 10 excepted: they belong to the gate and the background
   upload); 110 ms of waits. A word with bit 0 set holds the camera, the
   same word with bit 0 clear lets it run. settings->n_pixels is recomputed
   from the sub-array first; an empty sub-array (first > last) is not sent
   at all. Then the status is
   sampled: an alarm sets link->status to RES_FIRMWARE_MISMATCH (bit 0) or
   RES_LOW_POWER (bit 1, which wins); without one status keeps its value.
   When the module refused the transfer and no longer answers (unplugged),
   status becomes RES_NO_DEVICE instead. */
FOVA_API void FOVA_Interface_SendCommands(FOVA_Interface *link, uint16_t word);

/* 1 when the camera delivers 16-bit pixels, else 0. */
FOVA_API int FOVA_Interface_16BitEnabled(FOVA_Interface *link);

/* 1 when the camera reports its trigger state, else 0. */
FOVA_API int FOVA_Interface_UpdateTriggerState(FOVA_Interface *link);

/* Bytes waiting in the camera memory. */
FOVA_API int32_t FOVA_Interface_CheckMemoryState(FOVA_Interface *link);

/* Sends a QRN command word; no wait. */
FOVA_API void FOVA_Interface_QRNSendCommands(FOVA_Interface *link, uint16_t word);

/* Reads a snap of n_images frames into the acquisition buffer: byte 0 the
   bits per pixel (16 when the camera delivers 16-bit pixels, else 8), the
   frames from byte 1, followed by up to 1024 bytes that carry nothing.
   Moves at most 8 MiB per transfer, then waits 100 ms and records an alarm
   in link->status as FOVA_Interface_SendCommands does. Returns the number
   of whole 8 MiB transfers (0 when the snap fits in one), or the negative
   result of a failed transfer, which ends the call at once. */
FOVA_API int FOVA_Interface_ReadNImages(FOVA_Interface *link, uint32_t n_images);

/* Reads camera memory into the acquisition buffer from byte 0: `count` >= 0
   reads `count` blocks of 8 MiB (at most 32 fit) and returns `count`;
   `count` < 0 reads min(-count, 8 MiB) bytes once and returns the bytes
   read. A failed transfer returns its negative result at once. A `count`
   of 0 moves nothing, so it first asks the module whether it still
   answers: RES_NO_DEVICE (also in link->status) when it is gone. Otherwise
   it waits 100 ms and sets link->status from the alarms: 0, RES_LOW_POWER
   (bit 0), RES_TOO_MUCH_LIGHT (bit 1), RES_MEMORY_FULL (bit 3), the later
   winning. */
FOVA_API int FOVA_Interface_ReadNBlocks(FOVA_Interface *link, int32_t count);

/* Reads the live image into pixel_buffer: n_pixels 16-bit values,
   little-endian. Returns the bytes read, negative on failure. */
FOVA_API int FOVA_Interface_ReadLiveImage(FOVA_Interface *link);

/* Reads the photon statistics into pixel_buffer: n_pixels bytes. Returns
   0 whatever the transfer gave. */
FOVA_API int FOVA_Interface_PhotonStatistics(FOVA_Interface *link);

/* Uploads the whole 2048-byte pixel_buffer as the background image (put
   the image there first); 310 ms of waits; leaves the camera held. An
   upload that fails because the module is gone sets link->status to
   RES_NO_DEVICE. */
FOVA_API void FOVA_Interface_LoadBackgroundData(FOVA_Interface *link);

/* Reads n_bytes of QRN data from pipe-out `pipe` (0xA0..0xBF) into the
   acquisition buffer from byte 0, at most 8 MiB per transfer. Returns the
   number of whole 8 MiB transfers; RES_PIPE_READ_FAILED when a transfer
   fails; the camera's status word negated when it is not 0. */
FOVA_API int FOVA_Interface_AcquireQRNData(FOVA_Interface *link, int32_t n_bytes, int16_t pipe);

/* Writes the first `length` bytes of the acquisition buffer (byte 0
   included) to `path`, replacing any file. Returns 0 on success, non-zero
   when the file cannot be created or written. */
FOVA_API int FOVA_Interface_WriteDataToDisk(FOVA_Interface *link, const char *path,
                                            uint32_t length);

/* ======================================================================
 * Configuration flash
 *
 * Maintenance access to the module's configuration flash: 64 sectors of
 * 65536 bytes, each 256 pages of 256 bytes; byte address =
 * sector x 0x10000 + offset. Sectors 50 and 51 hold the camera
 * calibration that every link start-up reads: rewriting them changes the
 * calibration of the next start.
 * Erase and program wait for the flash without a time limit; nothing is
 * verified and nothing is printed. `device` comes from ConnectToOk (the
 * flash-access design) except for reset and sector read, which the camera
 * design also serves. The negative results here are local codes, not
 * FOVA_Result values.
 * ====================================================================== */

/* Resets the flash controller. */
FOVA_API void Flash_Reset(okFrontPanel_HANDLE device);

/* Reads the whole sector `sector` into `destination` (65536 bytes). */
FOVA_API void Flash_ReadSector(okFrontPanel_HANDLE device, uint16_t sector, uint8_t *destination);

/* Erases sector `sector` (0..63). */
FOVA_API void Flash_EraseSector(okFrontPanel_HANDLE device, uint16_t sector);

/* Programs the 256 bytes at `source` into page `page` (byte address / 256),
   which must be erased. */
FOVA_API void Flash_WritePage(okFrontPanel_HANDLE device, uint32_t page, const uint8_t *source);

/* Reads `length` bytes from byte address `address` on into `destination`,
   whether or not `address` is on a sector boundary, through whole-sector
   reads. The sectors counted are those the range touches, from the sector
   of `address` to the sector of its last byte. Returns 0; -1 when that
   count exceeds 64; -2 when the range starts beyond sector 64; -3 when the
   range runs past sector 63; -4 when `length` is 0 or `destination` is
   NULL. The checks come in this order; nothing is read on failure. */
FOVA_API int Flash_ReadNBytes(okFrontPanel_HANDLE device, uint32_t address, uint32_t length,
                              uint8_t *destination);

/* Erases the sectors from `sector` on that `length` bytes need and programs
   the bytes from `source` from the start of `sector`, the last page padded
   with zeros; the rest of the last sector stays erased. Nothing is read
   back. Returns 0 (length 0 touches nothing), or -1 (nothing erased) when
   the range runs past sector 63 or `source` is NULL. */
FOVA_API int Flash_WriteNBytes(okFrontPanel_HANDLE device, uint16_t sector, uint32_t length,
                               const uint8_t *source);

/* Opens the module for flash maintenance, without a camera link: loads the
   module library (the flavour's own file, as a link start-up does; at once
   when it is loaded already), opens whichever module is present, checks
   board model 13 (in both flavours) and configures its FPGA with
   "accessflash.bit" from the working directory, which replaces the camera
   design until the module is opened again. Prints its progress on standard
   output. Returns the device handle as an integer (cast it to
   okFrontPanel_HANDLE; release it with CloseOKConnection), or -1 library
   not loaded, -2 no module, -3 unsupported board, -4 FPGA configuration
   failed, -5 design not answering; a refused connection releases its
   device object itself. */
FOVA_API intptr_t ConnectToOk(void);

/* Destroys the device object of a ConnectToOk handle. */
FOVA_API void CloseOKConnection(okFrontPanel_HANDLE device);

/* ======================================================================
 * Correlators
 * ====================================================================== */

/* New multi-tau engine with n_channels (at least 1) channels: channel 0
   yields lags 1..16 samples, channel c 8 lags 2^c x (9..16), 8 (n + 1) lags
   in all; zero-filled. NULL for fewer than 1 or more than 31 channels, or
   when the record cannot be allocated. Test it with CheckMemCorrChannels
   before use and release it with DestrCorrChannels (NULL does nothing).
   Use per sequence: MultiTauCorr for every sample, NormalizeG, read G,
   CorrChannels_Clear. */
FOVA_API CorrChannels *ConstrCorrChannels(int32_t n_channels);

/* 1 when `engine` and all its arrays are allocated; 0 for NULL or an
   incomplete engine. */
FOVA_API int CheckMemCorrChannels(CorrChannels *engine);

/* Releases an engine and its arrays. */
FOVA_API void DestrCorrChannels(CorrChannels *engine);

/* Zeroes accumulators, sums, counters and delay lines for the next
   sequence; keeps the allocations. */
FOVA_API void CorrChannels_Clear(CorrChannels *engine);

/* Feeds one sample (a photon count) to an engine made by
   ConstrCorrChannels; allocates nothing. */
FOVA_API void MultiTauCorr(int32_t sample, CorrChannels *engine);

/* Normalises G in place for a sequence of n_samples samples: the entry of
   lag l samples and bin width w is divided by (n_samples - l) x w x factor,
   the pair count clamped to 1. Fills `tau` (8 (n + 1) doubles) with the
   lags 1..16, 18..32, 36..64, ... times lag_unit. With factor the squared
   mean, an uncorrelated sequence gives values near 1. Clear the engine
   before feeding it again. */
FOVA_API void NormalizeG(CorrChannels *engine, double *tau, uint32_t n_samples, double factor,
                         double lag_unit);

/* Diagnostic: prints delay lines, G, Zi and conti to standard output. */
FOVA_API void CorrChannels_Print(CorrChannels *engine);

/* Diagnostic: writes "out.txt" in the working directory, one line "%d %f"
   per G entry: the lag in samples, one bin width below the lag NormalizeG
   assigns, and G divided by the bin width and by `factor`. Lags of channels
   28 and up exceed the int range and are printed in full. Nothing is
   written when the file cannot be created. */
FOVA_API void SaveCorr(CorrChannels *engine, double factor);

/* In-place complex FFT, unscaled, of n / 2 interleaved (re, im) points in
   n doubles (n / 2 a power of two): isign +1 uses exp(+2 pi i f k / M),
   -1 exp(-2 pi i f k / M). */
FOVA_API void four1(double *data, int32_t n, int32_t isign);

/* In-place FFT of n real samples (n a power of two, at least 2). isign +1
   leaves data[0] = F(0), data[1] = F(n/2) and data[2f], data[2f+1] the real
   and imaginary part of F(f), with F(f) = sum x(k) exp(+2 pi i f k / n);
   isign -1 inverts that packed form and returns n / 2 times the samples. */
FOVA_API void realft(double *data, int32_t n, int32_t isign);

/* Circular autocorrelation of n samples (a power of two, at least 2):
   result[j] = sum over m of input[m] x input[(m + j) mod n], no mean
   removed, no zero padding. `result` (n doubles) must not overlap `input`.
   No work array: the first call at each length builds that length's
   twiddle tables, kept for the process (about 2 MiB for 65,536 and 131,072
   samples together); without memory for them the routine still gives the
   same results, computed without tables. */
FOVA_API void correl_Pow2(double *input, int32_t n, double *result);

/* correl_Pow2 of the first 2^floor(log2 n) of n samples (n at least 2);
   `result` receives that many values. */
FOVA_API void correl(double *input, int32_t n, double *result);

/* Circular cross-correlation of n samples each (a power of two, at least
   2): result[j] = sum over k of a[(j + k) mod n] x b[k]; lag -j lands at
   result[n - j]. `result` must not overlap the inputs. Allocates a work
   array of n doubles. */
FOVA_API void correl_NR_Pow2(double *a, double *b, int32_t n, double *result);

/* correl_NR_Pow2 of the first 2^floor(log2 n) of n samples each. */
FOVA_API void correl_NR(double *a, double *b, int32_t n, double *result);

/* ======================================================================
 * RC4
 * ====================================================================== */

/* A constant length-prefixed key, in both flavours: byte 0 the key length
   (74), bytes 1..74 the key text (73 printable characters and a carriage
   return), the rest zero; e.g. RC4_set_key(key, key_nox[0], key_nox + 1).
   The text is chosen when the SDK is built (CMake setting
   FOVA_KEY_NOX_TEXT). */
FOVA_API extern const uint8_t key_nox[256];

/* The RC4 cipher exists only in the macOS flavour (libFOVA_SDK). RC4 is
   not a secure cipher; it is kept for the clients that need it. It is
   declared only when FOVA_FLAVOUR_MACOS is defined non-zero (that flavour's
   build defines it to 1) or when compiling for an Apple platform, so that a
   client of the Linux flavour cannot call it by accident: the mistake
   shows at compile time, not at link or load time. */
#if (defined(FOVA_FLAVOUR_MACOS) && FOVA_FLAVOUR_MACOS) || defined(__APPLE__)

/* New zero-filled cipher state, or NULL when memory runs out; key it with
   RC4_set_key, release it with RC4_Key_Destr. */
FOVA_API RC4_Key *RC4_Key_Constr(void);

/* Releases a cipher state from RC4_Key_Constr. */
FOVA_API void RC4_Key_Destr(RC4_Key *key);

/* Keys the state with the `length` (at least 1) bytes at `data`. A length
   below 1 or a NULL `data` leaves the record unchanged. */
FOVA_API void RC4_set_key(RC4_Key *key, int32_t length, const uint8_t *data);

/* Writes `length` bytes of `input` XOR the keystream to `output` (which may
   be `input`) and advances the state, so consecutive calls continue one
   keystream; length 0 changes nothing. The same call decrypts. */
FOVA_API void RC4(RC4_Key *key, uint64_t length, const uint8_t *input, uint8_t *output);

#endif /* RC4 unit */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FOVA_SDK_H */
