/* The public header compiles as C11 and gives a C client the records and
   result codes of the SDK exactly: field order, field types, the sizes of
   the fixed-width records and every code's value. All checks happen at
   compile time; nothing of the library is called or referenced, so the
   program links without it. */
#include "FOVA_SDK.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* `after` lies behind `before` in `record`. */
#define FOLLOWS(record, before, after)                               \
  _Static_assert(offsetof(record, before) < offsetof(record, after), \
                 #record ": " #after " must follow " #before)

/* The field has exactly this type (through its address, so qualifiers and
   pointer depth count). */
#define HAS_TYPE(record, field, type)                                      \
  _Static_assert(_Generic(&((record *)0)->field, type * : 1, default : 0), \
                 #record "." #field " must be " #type)

/* The address of an array field has type element(*)[count], which keeps the length; the field
   itself would decay to a plain element pointer and a changed count would go unnoticed. The null
   pointer is never followed, because _Generic does not evaluate its controlling expression. */
#define HAS_ARRAY(record, field, element, count)                                      \
  _Static_assert(_Generic(&((record *)0)->field, element(*)[count] : 1, default : 0), \
                 #record "." #field " must be " #element "[" #count "]")

/* Fourteen int32 settings, packed in this order: the camera handle embeds
   the record and language bindings map it field by field. */
#define SETTING(field, index)                                                 \
  HAS_TYPE(FOVA_Settings, field, int32_t);                                    \
  _Static_assert(offsetof(FOVA_Settings, field) == (index) * sizeof(int32_t), \
                 "FOVA_Settings." #field " must be int32 number " #index)

/* The index is multiplied by four bytes: exposure must sit at byte 0, n_pixels with index 3 at
   byte 12. Inserting or swapping a field shifts the later offsets and stops the compile. */
SETTING(exposure, 0);
SETTING(n_frames, 1);
SETTING(n_integ_frames, 2);
SETTING(n_pixels, 3);
SETTING(col_first, 4);
SETTING(col_last, 5);
SETTING(row_first, 6);
SETTING(row_last, 7);
SETTING(dtc_enabled, 8);
SETTING(gate_width_code, 9);
SETTING(gate_shift_code, 10);
SETTING(holdoff, 11);
SETTING(gate_width_percent, 12);
SETTING(gate_mode, 13);
/* The last field starts at 13 x 4 = 52 and ends at 56, so this size also rules out trailing
   padding or a field appended after gate_mode. */
_Static_assert(sizeof(FOVA_Settings) == 56, "FOVA_Settings must be 14 x int32");

/* The cast gives the expression the handle's own type, so a typed pointer or an integer handle
   would select the default branch, 0, and fail. */
_Static_assert(_Generic((okFrontPanel_HANDLE)0, void * : 1, default : 0),
               "okFrontPanel_HANDLE must be void *");

/* Types and order are checked apart in this record: HAS_TYPE says nothing about position, and
   FOLLOWS says nothing about type. */
HAS_TYPE(FOVA_Interface, status, int32_t);
HAS_TYPE(FOVA_Interface, firmware_version, int32_t);
HAS_TYPE(FOVA_Interface, holdoff_first, int32_t);
HAS_TYPE(FOVA_Interface, gate_width_lo, int32_t);
HAS_TYPE(FOVA_Interface, gate_width_hi, int32_t);
HAS_TYPE(FOVA_Interface, gate_shift_lo, int32_t);
HAS_TYPE(FOVA_Interface, gate_shift_hi, int32_t);
/* The hold-off table is unsigned while both gate tables are signed; mixing them up would change
   how values with the top bit set are read. */
HAS_TYPE(FOVA_Interface, holdoff_table, uint16_t *);
HAS_TYPE(FOVA_Interface, gate_width_table, int16_t *);
HAS_TYPE(FOVA_Interface, gate_shift_table, int16_t *);
HAS_TYPE(FOVA_Interface, settings, FOVA_Settings *);
HAS_TYPE(FOVA_Interface, data, uint8_t *);
HAS_TYPE(FOVA_Interface, pixel_buffer, uint8_t *);
HAS_TYPE(FOVA_Interface, device, okFrontPanel_HANDLE);
/* Fixes the start of the chain below. Each FOLLOWS compares one neighbouring pair, so together
   they order the whole record without fixing byte offsets, which depend on the pointer size and
   padding. */
_Static_assert(offsetof(FOVA_Interface, status) == 0, "FOVA_Interface starts with status");
FOLLOWS(FOVA_Interface, status, firmware_version);
FOLLOWS(FOVA_Interface, firmware_version, holdoff_first);
FOLLOWS(FOVA_Interface, holdoff_first, gate_width_lo);
FOLLOWS(FOVA_Interface, gate_width_lo, gate_width_hi);
FOLLOWS(FOVA_Interface, gate_width_hi, gate_shift_lo);
FOLLOWS(FOVA_Interface, gate_shift_lo, gate_shift_hi);
FOLLOWS(FOVA_Interface, gate_shift_hi, holdoff_table);
FOLLOWS(FOVA_Interface, holdoff_table, gate_width_table);
FOLLOWS(FOVA_Interface, gate_width_table, gate_shift_table);
FOLLOWS(FOVA_Interface, gate_shift_table, settings);
FOLLOWS(FOVA_Interface, settings, data);
FOLLOWS(FOVA_Interface, data, pixel_buffer);
FOLLOWS(FOVA_Interface, pixel_buffer, device);

/* taps is the one double pointer here; HAS_TYPE tells double ** from double * because it compares
   the full pointer type. */
HAS_TYPE(CorrChannels, n_channels, int32_t);
HAS_TYPE(CorrChannels, acc, double *);
HAS_TYPE(CorrChannels, taps, double **);
HAS_TYPE(CorrChannels, G, double *);
HAS_TYPE(CorrChannels, Zi, double *);
HAS_TYPE(CorrChannels, conti, uint32_t *);
_Static_assert(offsetof(CorrChannels, n_channels) == 0, "CorrChannels starts with n_channels");
FOLLOWS(CorrChannels, n_channels, acc);
FOLLOWS(CorrChannels, acc, taps);
FOLLOWS(CorrChannels, taps, G);
FOLLOWS(CorrChannels, G, Zi);
FOLLOWS(CorrChannels, Zi, conti);

HAS_TYPE(CorrIm, n_lags, int32_t);
HAS_TYPE(CorrIm, n_pixels, int32_t);
HAS_TYPE(CorrIm, algorithm, int32_t);
HAS_TYPE(CorrIm, curves, double *);
HAS_TYPE(CorrIm, tau, double *);
/* Three int32 fields come first, so their offsets 0, 4 and 8 are the same for 32-bit and 64-bit
   pointers. curves gets no fixed offset: after byte 12 an 8-byte pointer is normally aligned up to
   16. */
_Static_assert(offsetof(CorrIm, n_lags) == 0 && offsetof(CorrIm, n_pixels) == 4 &&
                   offsetof(CorrIm, algorithm) == 8,
               "CorrIm starts with n_lags, n_pixels, algorithm");
FOLLOWS(CorrIm, algorithm, curves);
FOLLOWS(CorrIm, curves, tau);

/* link comes first: clients take the camera link from it. */
HAS_TYPE(FOVA_Camera, link, FOVA_Interface *);
_Static_assert(offsetof(FOVA_Camera, link) == 0, "FOVA_Camera starts with link");
/* The settings are held by value here, while FOVA_Interface holds a pointer to such a record;
   changing one into the other would move the fields behind it. */
HAS_TYPE(FOVA_Camera, snap_settings, FOVA_Settings);
HAS_TYPE(FOVA_Camera, gate_mode, int32_t);
HAS_TYPE(FOVA_Camera, trigger_out_state, int32_t);
HAS_TYPE(FOVA_Camera, sync_in_state, int32_t);
HAS_TYPE(FOVA_Camera, background_subtraction, int32_t);
HAS_TYPE(FOVA_Camera, advanced_mode, int32_t);
HAS_TYPE(FOVA_Camera, corr_lags, int32_t);
HAS_TYPE(FOVA_Camera, corr_algorithm, int32_t);
HAS_TYPE(FOVA_Camera, corr_channels, CorrChannels *);
HAS_TYPE(FOVA_Camera, corr_image, CorrIm *);
HAS_TYPE(FOVA_Camera, corr_enabled, int32_t);
HAS_TYPE(FOVA_Camera, snap_valid, int32_t);
HAS_TYPE(FOVA_Camera, live_mode, int32_t);
HAS_TYPE(FOVA_Camera, snap_prepared, int32_t);
HAS_TYPE(FOVA_Camera, cont_acq_active, int32_t);
HAS_TYPE(FOVA_Camera, stream_file, FILE *);
/* Both path buffers are fixed at 256 chars, terminator included, and lie inside the record, so a
   different length would shift stream_bytes and what follows. */
HAS_ARRAY(FOVA_Camera, stream_base_path, char, 256);
HAS_ARRAY(FOVA_Camera, stream_path, char, 256);
HAS_TYPE(FOVA_Camera, stream_bytes, int64_t);
HAS_TYPE(FOVA_Camera, stream_file_index, int32_t);
HAS_ARRAY(FOVA_Camera, stream_header, uint8_t, 3);
/* A new field must be added to this chain as well as to the type checks; a field inserted between
   two listed neighbours would still satisfy their FOLLOWS. */
FOLLOWS(FOVA_Camera, link, snap_settings);
FOLLOWS(FOVA_Camera, snap_settings, gate_mode);
FOLLOWS(FOVA_Camera, gate_mode, trigger_out_state);
FOLLOWS(FOVA_Camera, trigger_out_state, sync_in_state);
FOLLOWS(FOVA_Camera, sync_in_state, background_subtraction);
FOLLOWS(FOVA_Camera, background_subtraction, advanced_mode);
FOLLOWS(FOVA_Camera, advanced_mode, corr_lags);
FOLLOWS(FOVA_Camera, corr_lags, corr_algorithm);
FOLLOWS(FOVA_Camera, corr_algorithm, corr_channels);
FOLLOWS(FOVA_Camera, corr_channels, corr_image);
FOLLOWS(FOVA_Camera, corr_image, corr_enabled);
FOLLOWS(FOVA_Camera, corr_enabled, snap_valid);
FOLLOWS(FOVA_Camera, snap_valid, live_mode);
FOLLOWS(FOVA_Camera, live_mode, snap_prepared);
FOLLOWS(FOVA_Camera, snap_prepared, cont_acq_active);
FOLLOWS(FOVA_Camera, cont_acq_active, stream_file);
FOLLOWS(FOVA_Camera, stream_file, stream_base_path);
FOLLOWS(FOVA_Camera, stream_base_path, stream_path);
FOLLOWS(FOVA_Camera, stream_path, stream_bytes);
FOLLOWS(FOVA_Camera, stream_bytes, stream_file_index);
FOLLOWS(FOVA_Camera, stream_file_index, stream_header);

HAS_TYPE(RC4_Key, x, uint32_t);
HAS_TYPE(RC4_Key, y, uint32_t);
HAS_ARRAY(RC4_Key, state, uint32_t, 256);
_Static_assert(offsetof(RC4_Key, x) == 0 && offsetof(RC4_Key, y) == 4 &&
                   offsetof(RC4_Key, state) == 8,
               "RC4_Key is x, y, state");
/* 258 x 4 = 1032 bytes: two counters and 256 state words with no padding. The state words are 32
   bits wide, not single bytes. */
_Static_assert(sizeof(RC4_Key) == (2 + 256) * sizeof(uint32_t), "RC4_Key is 258 x uint32");

/* The key array is data of both flavours, read-only. */
_Static_assert(_Generic(&key_nox, const uint8_t (*)[256] : 1, default : 0),
               "key_nox must be const uint8_t[256]");

/* The # operator takes its argument unexpanded, so the message shows the code's name rather than
   its number. */
#define CODE(name, value) _Static_assert((name) == (value), #name " must be " #value)

/* The values are part of the contract because compiled clients carry the numbers; renumbering a
   code would make an old client misread a result. */
CODE(RES_OK, 0);
CODE(RES_NO_DEVICE, -1);
CODE(RES_UNSUPPORTED_INTERFACE, -2);
CODE(RES_FPGA_CONFIG_FAILED, -3);
CODE(RES_DEVICE_NOT_READY, -4);
CODE(RES_TRANSFER_FAILED, -5);
CODE(RES_OUT_OF_RANGE, -6);
CODE(RES_LIBRARY_MISSING, -7);
CODE(RES_EMPTY_BUFFER, -8);
CODE(RES_OUT_OF_MEMORY, -9);
CODE(RES_NULL_POINTER, -10);
CODE(RES_INVALID_OPERATION, -11);
CODE(RES_FILE_CREATE_FAILED, -12);
CODE(RES_FILE_READ_FAILED, -13);
CODE(RES_FIRMWARE_MISMATCH, -14);
CODE(RES_LOW_POWER, -15);
CODE(RES_TOO_MUCH_LIGHT, -16);
CODE(RES_TOO_FEW_IMAGES, -17);
CODE(RES_MEMORY_FULL, -18);
/* This code stands apart from the run 0 to -18, so the values cannot be checked as one unbroken
   range. */
CODE(RES_PIPE_READ_FAILED, -100);

int main(void) {
  /* The codes name a type a C client can declare variables of. */
  FOVA_Result code = RES_OK;
  /* RES_OK is 0, so the program also reports success when it is run. */
  return (int)code;
}
