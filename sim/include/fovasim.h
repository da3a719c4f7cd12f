/*
 * fovasim.h - control interface of the simulated camera module.
 *
 * The simulated module is a shared library (libokFrontPanel.so) that exports
 * the module-library functions the FOVA SDK loads at run time and behaves like
 * an FPGA module running the camera design. This header adds what a real
 * module cannot offer: the knobs that tests, tools and the Python package use
 * to choose the scene, inject faults, drive the clock and read back a trace of
 * every call the SDK made.
 *
 * The simulated lab holds up to FOVASIM_MAX_DEVICES modules. Functions that
 * take `device` address module number `device` of the device list (0 for the
 * first); they return FOVASIM_OK or FOVASIM_E_ARGUMENT for an index outside
 * the list. Getters that return a value instead give 0 for such an index
 * (the double-valued ones -1). Every function is safe to call from any thread.
 *
 * At first use the lab takes defaults from these environment variables,
 * which is how programs that cannot call this header (the command-line tool, a
 * user's script) choose a scene: FOVASIM_SCENE (uniform, pattern, dark, flood,
 * blinking, stamp), FOVASIM_RATE (photons per second per pixel), FOVASIM_SEED,
 * FOVASIM_DEVICES (module count), FOVASIM_FLASH (file that keeps the flash of
 * module 0 between runs). fovasim_reset() restores the built-in defaults and
 * ignores the environment.
 */
#ifndef FOVASIM_H
#define FOVASIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the control functions the simulated module exports. */
#if defined(_WIN32)
#define FOVASIM_API __declspec(dllexport)
#else
#define FOVASIM_API __attribute__((visibility("default")))
#endif

/* The most modules the simulated lab holds (fovasim_set_device_count). */
#define FOVASIM_MAX_DEVICES 8

/* ======================================================================
 * Results
 *
 * Results of the control functions: FOVASIM_OK or a FOVASIM_E_ code. The
 * FOVASIM_ERR_ codes are the results the module library gives for failed
 * calls (always negative).
 * ====================================================================== */

#define FOVASIM_OK 0            /* success */
#define FOVASIM_E_ARGUMENT (-1) /* an argument out of range, or a module index off the list */
#define FOVASIM_E_FILE (-2)     /* a flash file that is unreadable or not 4 MiB */

#define FOVASIM_ERR_FAILED (-1)      /* generic failure, injected faults */
#define FOVASIM_ERR_TIMEOUT (-2)     /* a pipe read waited for data that never came */
#define FOVASIM_ERR_NOT_OPEN (-8)    /* no module opened on this handle */
#define FOVASIM_ERR_ENDPOINT (-9)    /* endpoint outside its range or not served */
#define FOVASIM_ERR_BLOCK_SIZE (-10) /* block size not accepted */
#define FOVASIM_ERR_BITSTREAM (-6)   /* ConfigureFPGA with an unknown design file */

/* ======================================================================
 * Scenes
 * ====================================================================== */

/* Scenes: the photon rate of every pixel (photons per second). */
typedef enum fovasim_scene_kind {
  FOVASIM_SCENE_UNIFORM = 0,  /* every pixel at `rate` */
  FOVASIM_SCENE_PATTERN = 1,  /* gradient with a bright spot, peak `rate` */
  FOVASIM_SCENE_DARK = 2,     /* `rate_low` everywhere, a few hot pixels at `rate` */
  FOVASIM_SCENE_FLOOD = 3,    /* very bright uniform field at `rate`: saturates the detector */
  FOVASIM_SCENE_BLINKING = 4, /* each pixel switches between `rate` and `rate_low`, exponential
                                 correlation time `tau_s` seconds */
  FOVASIM_SCENE_STAMP = 5     /* uniform `rate`, and each frame's index (0-based since the start
                                 of its acquisition) as a 32-bit little-endian number in the first
                                 4 bytes of the frame */
} fovasim_scene_kind;

/* ======================================================================
 * Designs
 *
 * Designs the FPGA of a module can run.
 * ====================================================================== */

#define FOVASIM_DESIGN_CAMERA 0 /* the camera design, which a module boots with */
#define FOVASIM_DESIGN_FLASH 1  /* the flash-access design ("accessflash.bit") */

/* ======================================================================
 * Lab
 * ====================================================================== */

/* Back to the built-in defaults: one module (serial "FOVA0001", board model
 * 13, firmware word 0x32, enabled, factory flash), uniform scene at 1e5/s,
 * seed 1, real-time clock, trace off and empty, no faults. Handles that are
 * still open stay valid but see the reset modules. */
FOVASIM_API void fovasim_reset(void);

/* Number of modules in the device list, 0 ... FOVASIM_MAX_DEVICES. Modules
 * added to the list come with the defaults; a handle open on a module that
 * leaves the list loses it as fovasim_unplug() describes, also when a
 * module is added in its place later. */
FOVASIM_API int fovasim_set_device_count(int count);
/* The serial the module is listed and opened by. Serials have 1 to 10
 * characters; by default module k is "FOVA%04d" of k + 1 ("FOVA0001" for
 * module 0). */
FOVASIM_API int fovasim_set_serial(int device, const char *serial);
/* What GetBoardModel answers (default 13), so that a test can offer a board
 * the SDK does not support. */
FOVASIM_API int fovasim_set_board_model(int device, int model);
/* The word the camera design gives on its firmware wire-out (0x24): minor
 * digit in bits 0-3, major from bit 4 (default 0x32, version 3.2). */
FOVASIM_API int fovasim_set_firmware_word(int device, uint16_t word);
/* What IsFrontPanelEnabled answers (the design responds). */
FOVASIM_API int fovasim_set_enabled(int device, int enabled);
/* Status bits forced on in the status word (e.g. bit 0, bit 1). */
FOVASIM_API int fovasim_set_status_faults(int device, uint16_t bits);
/* Level of the external trigger / synchronisation input (status bit 6). */
FOVASIM_API int fovasim_set_trigger_input(int device, int level);
/* Camera memory in bytes (default 256 MiB); frames that find no room are lost. */
FOVASIM_API int fovasim_set_memory_size(int device, uint32_t bytes);

/* ======================================================================
 * Photons
 * ====================================================================== */

/* The scene of module `device`: a fovasim_scene_kind with its rates in
 * photons/s and, for the blinking scene, its correlation time in seconds.
 * Takes effect with the next acquisition (a running one keeps its scene).
 * FOVASIM_E_ARGUMENT for an unknown kind, a negative or non-finite rate, or a
 * blinking scene without a positive tau_s. */
FOVASIM_API int fovasim_set_scene(int device, int kind, double rate, double rate_low, double tau_s);
/* Seed of the module's random draws (default 1): the same seed gives the
 * same bytes. Frames follow it from the next acquisition on, QRN data at
 * once. */
FOVASIM_API int fovasim_set_seed(int device, uint64_t seed);
/* The scene's photon rate of sensor pixel (row, col), 0-based, in photons/s
 * (for the blinking scene: the high level); -1 outside the sensor. */
FOVASIM_API double fovasim_pixel_rate(int device, int row, int col);
/* The detector's true dead time at a hold-off index 0...63, in ns (it
 * differs slightly from the factory table, so that self-calibration finds
 * something); -1 for another index. */
FOVASIM_API double fovasim_true_dead_time_ns(int device, int holdoff_index);
/* The fraction of light the gate lets through at a gate-width code 0...1000
 * (-1 for another code). */
FOVASIM_API double fovasim_gate_fraction(int device, int width_code);
/* Rate above which status bit 1 reports too much light (photons/s/pixel,
 * mean over the array). */
FOVASIM_API int fovasim_set_light_limit(int device, double rate);

/* ======================================================================
 * Faults
 * ====================================================================== */

/* Make pipe transfers on endpoint `ep` (-1: any endpoint) fail: counting from
 * this call, transfers number `first` ... `first` + `count` - 1 (1 = the next
 * one) return FOVASIM_ERR_FAILED and move no data. `count` 0 clears. */
FOVASIM_API int fovasim_fail_pipe(int device, int ep, int first, int count);

/* Unplugs module `device`: it leaves the device list (the modules after it
 * move up one place) and every handle open on it loses it for good; a
 * module added later is a new one that must be opened again. Calls on such
 * a handle give the module library's error results: wire-in, trigger and
 * pipe calls FOVASIM_ERR_NOT_OPEN, pipe transfers moving nothing;
 * IsFrontPanelEnabled 0; UpdateWireIns and UpdateWireOuts do nothing, so
 * GetWireOutValue keeps giving the values of the handle's last sample. */
FOVASIM_API int fovasim_unplug(int device);

/* Unplugs module `device` as its `nth` call of kind `kind` (a module call
 * of fovasim_event_kind, FOVASIM_EV_GET_VERSION ... FOVASIM_EV_PIPE_OUT)
 * counted from this call begins (1 = the next one): that call already
 * finds the module gone, as when the cable is pulled during a transfer or
 * in the middle of a sequence. `nth` 0 clears. */
FOVASIM_API int fovasim_unplug_at(int device, int kind, int nth);

/* ======================================================================
 * Configuration flash
 * ====================================================================== */

/* Direct access to the 4 MiB flash, for test set-up and checks (no NOR
 * rules): copies `length` bytes from `address` on into `out`.
 * FOVASIM_E_ARGUMENT when they pass the end of the flash. */
FOVASIM_API int fovasim_flash_read(int device, uint32_t address, uint32_t length, uint8_t *out);
/* Direct access to the 4 MiB flash, for test set-up and checks (no NOR
 * rules): replaces `length` bytes from `address` on with `data`, with no
 * erase needed, and writes them through to a kept flash file.
 * FOVASIM_E_ARGUMENT when they pass the end of the flash. */
FOVASIM_API int fovasim_flash_write(int device, uint32_t address, uint32_t length,
                                    const uint8_t *data);
/* Restore the factory contents (erased flash with the calibration sectors). */
FOVASIM_API int fovasim_flash_factory(int device);
/* Keep the flash in a file: loaded now if it exists (FOVASIM_E_FILE when it
 * is unreadable or not 4 MiB), written through on every erase and program.
 * NULL or "" stops keeping it. */
FOVASIM_API int fovasim_set_flash_file(int device, const char *path);
/* Status polls an erase and a page program stay busy for (default 20 and 2). */
FOVASIM_API int fovasim_set_flash_busy_polls(int device, int erase_polls, int program_polls);

/* ======================================================================
 * Clock
 * ====================================================================== */

/* Real time (manual = 0, the default) or a clock that moves only when told
 * (manual = 1). In manual mode a pipe read that needs frames not yet recorded
 * moves the clock forward to when they would be, as a blocking read would. */
FOVASIM_API void fovasim_clock_set_manual(int manual);
/* The lab's time in ns since it started; switching modes never moves it
 * back. */
FOVASIM_API int64_t fovasim_clock_now_ns(void);
/* Moves the clock forward by `ns` (nothing for `ns` <= 0); in real time the
 * clock then runs that far ahead. */
FOVASIM_API void fovasim_clock_advance_ns(int64_t ns);
/* A host wait: advances a manual clock (or sleeps in real time) and records
 * a FOVASIM_EV_WAIT event, so traces show the waits among the bus events. */
FOVASIM_API void fovasim_clock_sleep_us(uint32_t us);
/* How long a pipe read waits for data that will never come before it fails
 * with FOVASIM_ERR_TIMEOUT (default 1 s). */
FOVASIM_API void fovasim_set_pipe_timeout_ms(uint32_t ms);

/* ======================================================================
 * Trace
 *
 * A record of every module-library call the SDK made, in the order the
 * modules saw them, with the host waits among them.
 * ====================================================================== */

/* The call an event records. The note of each kind names the fields it
 * fills besides kind, device and time_ns; the others are 0. */
typedef enum fovasim_event_kind {
  FOVASIM_EV_GET_VERSION = 1,        /* okFrontPanelDLL_GetVersion */
  FOVASIM_EV_CONSTRUCT,              /* Construct */
  FOVASIM_EV_DESTRUCT,               /* Destruct */
  FOVASIM_EV_GET_DEVICE_COUNT,       /* GetDeviceCount; result */
  FOVASIM_EV_GET_DEVICE_LIST_SERIAL, /* GetDeviceListSerial; value: the list index */
  FOVASIM_EV_OPEN_BY_SERIAL,         /* OpenBySerial; result */
  FOVASIM_EV_GET_BOARD_MODEL,        /* GetBoardModel; result */
  FOVASIM_EV_GET_SERIAL_NUMBER,      /* GetSerialNumber */
  FOVASIM_EV_GET_DEVICE_ID,          /* GetDeviceID */
  FOVASIM_EV_GET_MAJOR_VERSION,      /* GetDeviceMajorVersion; result */
  FOVASIM_EV_GET_MINOR_VERSION,      /* GetDeviceMinorVersion; result */
  FOVASIM_EV_LOAD_PLL,               /* LoadDefaultPLLConfiguration; result */
  FOVASIM_EV_IS_ENABLED,             /* IsFrontPanelEnabled; result */
  FOVASIM_EV_CONFIGURE_FPGA,         /* ConfigureFPGA; result */
  FOVASIM_EV_SET_WIRE_IN,            /* SetWireInValue; ep, value, mask, result */
  FOVASIM_EV_UPDATE_WIRE_INS,        /* UpdateWireIns; wire_ins: the device's wire-ins after
                                        the update */
  FOVASIM_EV_UPDATE_WIRE_OUTS,       /* UpdateWireOuts */
  FOVASIM_EV_GET_WIRE_OUT,           /* GetWireOutValue; ep, value (the latched value returned) */
  FOVASIM_EV_TRIGGER,                /* ActivateTriggerIn; ep, bit, result */
  FOVASIM_EV_PIPE_IN,                /* WriteToBlockPipeIn; ep, block, length, result */
  FOVASIM_EV_PIPE_OUT,               /* ReadFromBlockPipeOut; ep, block, length, result */
  FOVASIM_EV_WAIT                    /* fovasim_clock_sleep_us; value: microseconds */
} fovasim_event_kind;

/* One event of the trace, as fovasim_trace_get copies it out. */
typedef struct fovasim_event {
  int32_t kind;          /* a fovasim_event_kind */
  int32_t device;        /* module index, -1 when the handle has none open */
  int32_t ep;            /* endpoint address of a wire, trigger or pipe call */
  int32_t bit;           /* trigger bit */
  uint32_t value;        /* value written or read, list index, or microseconds waited */
  uint32_t mask;         /* mask of a wire-in write */
  int32_t block;         /* block size of a pipe transfer, in bytes */
  int64_t length;        /* bytes a pipe transfer asked for */
  int64_t result;        /* what the call returned; for a pipe transfer the bytes moved or a
                            FOVASIM_ERR_ code */
  int64_t time_ns;       /* the clock when the call ended */
  uint16_t wire_ins[32]; /* the device's wire-ins 0x00-0x1F after an update */
} fovasim_event;

/* Starts (`enable` non-zero) or stops recording. Recording is off by default;
 * enabling it does not clear what is there. The trace keeps the first 2^21
 * events; later ones are only counted. */
FOVASIM_API void fovasim_trace_enable(int enable);
/* Empties the trace and its count of dropped events. */
FOVASIM_API void fovasim_trace_clear(void);
/* Events the trace keeps, at most 2^21. */
FOVASIM_API size_t fovasim_trace_size(void);
/* Events not kept because the trace was full (since the last clear). */
FOVASIM_API size_t fovasim_trace_dropped(void);
/* Copies event `index` (0 = oldest); FOVASIM_E_ARGUMENT past the end. */
FOVASIM_API int fovasim_trace_get(size_t index, fovasim_event *event);

/* ======================================================================
 * State, for checks
 * ====================================================================== */

/* The device copy of a wire-in (what the camera design sees). */
FOVASIM_API uint32_t fovasim_wire_in(int device, int ep);
/* The current value of a wire-out, computed now (no latching). */
FOVASIM_API uint32_t fovasim_wire_out(int device, int ep);
/* The design the module's FPGA runs: FOVASIM_DESIGN_CAMERA or _FLASH
 * (FOVASIM_E_ARGUMENT, not 0, for a module not on the list). */
FOVASIM_API int fovasim_design(int device);
/* Hold-off index the camera was last given by its triggers (0 after boot). */
FOVASIM_API int fovasim_holdoff_index(int device);
/* Gate-width code the camera was last given by its triggers (1000 after boot). */
FOVASIM_API int fovasim_gate_width_code(int device);
/* Gate-shift code the camera was last given by its triggers (0 after boot). */
FOVASIM_API int fovasim_gate_shift_code(int device);
/* Start-up pulses (trigger 0x40 bit 0) since the module booted. */
FOVASIM_API uint32_t fovasim_startup_pulses(int device);
/* The uploaded background image (1024 values). */
FOVASIM_API int fovasim_background(int device, uint16_t *out);
/* Frames recorded since the acquisition started (or the memory was emptied). */
FOVASIM_API uint64_t fovasim_frames_recorded(int device);
/* Frames lost for want of room in the camera memory, counted like the recorded ones. */
FOVASIM_API uint64_t fovasim_frames_lost(int device);
/* Bytes of frames in the camera memory. */
FOVASIM_API uint64_t fovasim_memory_bytes(int device);

#ifdef __cplusplus
}
#endif

#endif /* FOVASIM_H */
