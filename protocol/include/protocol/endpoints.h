// The FPGA endpoint map of the camera design and of the flash-access design.
//
// Every address, bit and mask the SDK and the simulated camera module use is
// named here once; both sides include this header so they cannot drift apart.
#pragma once

#include <cstdint>

namespace fova::ep {

// Wire-ins (16 bits each).
inline constexpr int control = 0x00;             // command word and control bits
inline constexpr int exposure = 0x01;            // exposure, 20 ns units
inline constexpr int integ_frames = 0x02;        // frames integrated per image
inline constexpr int column_window = 0x03;       // (col_first + 32) | (col_last + 32) << 6
inline constexpr int pixel_count = 0x04;         // pixels of the sub-array
inline constexpr int holdoff = 0x05;             // hold-off index, taken by trig_holdoff
inline constexpr int total_frames_lo = 0x06;     // frames to record incl. surplus, bits 0-15
inline constexpr int row_window = 0x07;          // row_first | row_last << 6
inline constexpr int gate_data = 0x08;           // gate value (sign bit 15) or QRN command word
inline constexpr int total_frames_hi = 0x09;     // frames to record incl. surplus, bits 16+
inline constexpr int effective_exposure = 0x0A;  // (effective exposure * 20) >> 4
inline constexpr int flash_command = 0x0B;       // flash controller command
inline constexpr int flash_address_lo = 0x0C;    // flash byte address bits 0-15
inline constexpr int flash_address_hi = 0x0D;    // flash byte address bits 16-23
inline constexpr int flash_read_param = 0x0E;    // 0x07FF for every read
inline constexpr int frames_lo = 0x0F;           // requested frame count, bits 0-15
inline constexpr int frames_hi = 0x10;           // requested frame count, bits 16+

inline constexpr int wire_in_first = 0x00;
inline constexpr int wire_in_count = 0x20;

// Wire-outs (16 bits each).
inline constexpr int status = 0x20;        // status word
inline constexpr int holdoff_out = 0x21;   // hold-off reported by the camera
inline constexpr int memory_lo = 0x22;     // bytes waiting in camera memory, bits 0-15
inline constexpr int memory_hi = 0x23;     // bytes waiting in camera memory, bits 16-31
inline constexpr int firmware = 0x24;      // minor digit in bits 0-3, major from bit 4
inline constexpr int flash_status = 0x25;  // bit 0 set while the flash is busy

inline constexpr int wire_out_first = 0x20;
inline constexpr int wire_out_count = 0x20;

// The trigger-in word and its bits.
inline constexpr int trigger = 0x40;
inline constexpr int trig_startup = 0;     // once per link construction
inline constexpr int trig_holdoff = 1;     // take the hold-off from wire-in 0x05
inline constexpr int trig_background = 2;  // background image loaded
inline constexpr int trig_gate_shift = 4;  // take the gate shift from wire-in 0x08
inline constexpr int trig_gate_width = 5;  // take the gate width from wire-in 0x08
inline constexpr int trig_flash = 6;       // execute the flash controller command

// Block pipes.
inline constexpr int pipe_background = 0x80;  // in: background image, 2048 bytes
inline constexpr int pipe_flash_page = 0x81;  // in: flash page data, 256 bytes
inline constexpr int pipe_live = 0xA0;        // out: live image
inline constexpr int pipe_frames = 0xA1;      // out: frames and camera memory
inline constexpr int pipe_flash_read = 0xA2;  // out: flash read data, 4096 bytes per command
inline constexpr int pipe_statistics = 0xA3;  // out: photon statistics
inline constexpr int pipe_in_first = 0x80;
inline constexpr int pipe_in_last = 0x9F;
inline constexpr int pipe_out_first = 0xA0;
inline constexpr int pipe_out_last = 0xBF;

}  // namespace fova::ep

// Bits of the control word on wire-in 0x00.
namespace fova::ctl {
inline constexpr uint16_t hold = 0x0001;            // camera held while set
inline constexpr uint16_t base_bits = 0x0006;       // bits 1 and 2, in every base word
inline constexpr uint16_t live = 0x0008;            // live mode
inline constexpr uint16_t sync_in = 0x0010;         // synchronisation input in use
inline constexpr uint16_t trigger_out_2 = 0x0020;   // trigger output, state 2
inline constexpr uint16_t background = 0x0080;      // background subtraction
inline constexpr uint16_t trigger_out_1 = 0x0100;   // trigger output, state 1
inline constexpr uint16_t gate_off = 0x0200;        // gating off (driven by the gate setter)
inline constexpr uint16_t upload = 0x0400;          // background upload in progress
inline constexpr uint16_t stream = 0x0800;          // live mode and continuous acquisition
inline constexpr uint16_t ram_reset = 0x1000;       // camera memory reset pulse
inline constexpr uint16_t dead_time_corr = 0x2000;  // dead-time correction
// Base words of the command word: snaps, stopping and applying settings;
// live mode; continuous acquisition.
inline constexpr uint16_t base_snap = 0x0006;
inline constexpr uint16_t base_live = 0x080E;
inline constexpr uint16_t base_stream = 0x0806;
// A command transfer writes every bit but the gate and upload bits.
inline constexpr uint32_t command_mask = 0xF9FF;
}  // namespace fova::ctl

// Bits of the status word on wire-out 0x20.
namespace fova::st {
inline constexpr uint16_t fault0 = 0x0001;       // firmware mismatch / low power, per reader
inline constexpr uint16_t fault1 = 0x0002;       // low power / too much light, per reader
inline constexpr uint16_t memory_full = 0x0008;  // camera memory overflowed
inline constexpr uint16_t triggered = 0x0040;    // trigger / synchronisation state
inline constexpr uint16_t depth16 = 0x0080;      // frames are delivered as 16-bit pixels
}  // namespace fova::st

// Flash controller commands on wire-in 0x0B; the low byte is the serial NOR
// flash instruction.
namespace fova::flash_cmd {
inline constexpr uint16_t idle = 0x0000;
inline constexpr uint16_t reset = 0x8000;
inline constexpr uint16_t write_enable = 0x4006;
inline constexpr uint16_t sector_erase = 0x40D8;
inline constexpr uint16_t page_program = 0x4002;
inline constexpr uint16_t read_status = 0x4005;
inline constexpr uint16_t read = 0x200B;
inline constexpr uint16_t read_param = 0x07FF;
inline constexpr uint16_t busy = 0x0001;  // bit of wire-out 0x25
}  // namespace fova::flash_cmd

// Geometry shared by the camera design and the host.
namespace fova::geom {
inline constexpr uint32_t sensor_side = 32;
inline constexpr uint32_t max_pixels = sensor_side * sensor_side;
// One 16-bit value per pixel of the sensor: a live image, the photon
// statistics or the background image.
inline constexpr uint32_t pixel_buffer_bytes = 2 * max_pixels;
inline constexpr uint32_t pipe_block = 1024;       // block size of bulk transfers
inline constexpr uint32_t snap_tail = 1024;        // bytes a snap read takes beyond its frames
inline constexpr uint32_t piece_bytes = 0x800000;  // largest single pipe transfer, 8 MiB
inline constexpr uint32_t flash_size = 0x400000;   // 4 MiB
inline constexpr uint32_t flash_sector = 0x10000;  // 64 KiB
inline constexpr uint32_t flash_sectors = 64;
inline constexpr uint32_t flash_page = 256;
inline constexpr uint32_t flash_read_chunk = 4096;  // bytes on pipe 0xA2 per read strobe
inline constexpr uint16_t holdoff_sector = 50;      // dead-time table
inline constexpr uint16_t gate_sector = 51;         // gate-width and gate-shift tables
inline constexpr uint32_t holdoff_entries = 64;
inline constexpr uint32_t gate_entries = 101;
}  // namespace fova::geom
