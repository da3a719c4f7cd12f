// fova flash read|write|restore: maintenance access to the configuration
// flash, whole sectors to and from files. Every write first saves the
// sectors it replaces to a copy that restore puts back, and a write into the
// calibration sectors must carry tables the camera can use.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include <CLI/CLI.hpp>

#include "atomic_file.h"
#include "calibration_checks.h"
#include "commands/commands.h"
#include "failure.h"
#include "flash_access.h"
#include "flash_backup.h"
#include "module_options.h"
#include "option_ranges.h"
#include "paths.h"
#include "terminal.h"

namespace fs = std::filesystem;

namespace fova::cli {
namespace {

// Copies sectors of the configuration flash to a file, and writes a file or an earlier saved copy
// back. The three subcommands parse into one shared options object, and each opens the module and
// then a flash connection. Writing and restoring go through the same steps: load and check the
// input, open the module, ask, connect, then replace the sectors through write_after_copy. The
// checks on the input come before the question, so the user is not asked about a file that would
// be refused.
struct FlashOptions {
  ModuleOptions module;
  uint16_t sector = 0;
  uint16_t sectors = 1;
  std::optional<uint32_t> bytes;
  std::string file;
  bool yes = false;
};

// Rounds up to whole sectors: 1 byte takes one sector, exactly flash_sector_bytes still one, and
// one byte more takes two.
uint32_t sectors_for(uint64_t bytes) {
  return static_cast<uint32_t>((bytes + flash_sector_bytes - 1) / flash_sector_bytes);
}

void check_fits(uint16_t sector, uint64_t bytes) {
  // usage_error does not return. An empty length has to stop here: it needs 0 sectors and would
  // pass the test below, and run_write would then compute a last sector that lies before the
  // first.
  if (bytes == 0) usage_error("nothing to move: the length is 0 bytes");
  // The sum is one past the last sector touched, so it may equal flash_sectors but not exceed it.
  // Of 64 sectors, three from sector 61 on end at 64 and fit; from sector 62 on they would end at
  // 65 and are refused.
  if (sector + sectors_for(bytes) > flash_sectors) {
    usage_error(std::to_string(bytes) + " bytes from sector " + std::to_string(sector) +
                " run past the last sector (" + std::to_string(flash_sectors - 1) + ")");
  }
}

void run_read(const FlashOptions &options) {
  // An explicit byte count wins over the sector count, which is 1 by default. The product is
  // formed in 64 bits, and check_fits bounds it before it is narrowed to 32 bits for the read.
  const uint64_t length = options.bytes.value_or(uint64_t{options.sectors} * flash_sector_bytes);
  check_fits(options.sector, length);
  const fs::path output = resolve(options.file);
  const Module module = open_module(options.module);
  const FlashConnection flash(module.directory, options.module.verbose);
  const std::vector<uint8_t> bytes = flash.read(options.sector, static_cast<uint32_t>(length));
  // The output is touched only after the whole read has returned, so a failed read leaves a file
  // already there as it was.
  write_file_atomically(output, bytes);
  std::printf("Read %ju bytes from flash sector %u on into %s\n", static_cast<uintmax_t>(length),
              options.sector, shown(output).c_str());
}

void note_simulated_flash(const Module &module) {
  // Applies to the simulated camera alone, and only when the variable is not set; otherwise
  // nothing is printed.
  if (module.library.simulated() && std::getenv("FOVASIM_FLASH") == nullptr) {
    std::printf(
        "(The simulated camera keeps its flash only for this run unless FOVASIM_FLASH "
        "names a file.)\n");
  }
}

void run_write(const FlashOptions &options) {
  const fs::path input = resolve(options.file);
  std::ifstream file(input, std::ios::binary);
  // A file that cannot be opened yields no bytes, which check_fits then refuses as a length of 0.
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  check_fits(options.sector, bytes.size());
  // Tested before the module is opened, and --yes does not skip it: that option answers the
  // question only.
  if (const auto problem = calibration_write_problem(options.sector, bytes)) {
    throw Failure("refusing to write " + shown(input) + ": " + *problem +
                  "; the flash was left unchanged");
  }
  // The last sector is inclusive: a file one byte longer than a sector, written from sector 5,
  // takes two sectors and gives 5 + 2 - 1 = 6.
  const uint32_t last = options.sector + sectors_for(bytes.size()) - 1;
  std::string question = "Erase flash " + sector_span(options.sector, last) + " and write the " +
                         std::to_string(bytes.size()) + " bytes of " + shown(input) + " there?";
  // Two inclusive ranges overlap when each starts no later than the other ends. A write that
  // begins before the calibration sectors and runs into them therefore gets the extra warning too.
  // The test relies on deadtime_sector not lying after gate_sector.
  if (options.sector <= gate_sector && last >= deadtime_sector) {
    question += " They hold the camera calibration that every camera start reads.";
  }
  const Module module = open_module(options.module);
  // Declining is a normal end, not a failure, and comes before the flash connection is opened.
  if (!confirm(question, options.yes, "--yes")) {
    std::printf("The flash was left unchanged.\n");
    return;
  }
  const FlashConnection flash(module.directory, options.module.verbose);
  write_after_copy(flash, options.sector, bytes, start_directory());
  std::printf("Wrote %zu bytes of %s into flash %s and read them back.\n", bytes.size(),
              shown(input).c_str(), sector_span(options.sector, last).c_str());
  note_simulated_flash(module);
}

// Puts back a copy exactly as it was taken: it holds what the module had,
// which is the way back even when that was no usable calibration.
void run_restore(const FlashOptions &options) {
  const fs::path input = resolve(options.file);
  const SectorCopy copy = load_sector_copy(input);
  const std::string sectors = sector_span(copy.first_sector, copy.first_sector + copy.sectors - 1);
  const Module module = open_module(options.module);
  // The serial number shown is the one stored in the copy; that of the connected module is known
  // only once the flash connection is open, and is compared below.
  if (!confirm("Erase flash " + sectors + " and write back the copy of them in " + shown(input) +
                   ", taken from module " + copy.serial + "?",
               options.yes, "--yes")) {
    std::printf("The flash was left unchanged.\n");
    return;
  }
  const FlashConnection flash(module.directory, options.module.verbose);
  // The last test before anything is erased, and one that --yes does not get past: a copy goes
  // back only into the module it was taken from.
  if (flash.serial() != copy.serial) {
    throw Failure(shown(input) + " is a copy of the flash of module " + copy.serial +
                  ", not of this module (" + flash.serial() + "); the flash was left unchanged");
  }
  // The same path as a write, so the sectors being replaced are saved as well and a restore can
  // itself be undone.
  write_after_copy(flash, copy.first_sector, copy.bytes, start_directory());
  std::printf("Restored flash %s from %s (read back and compared).\n", sectors.c_str(),
              shown(input).c_str());
  note_simulated_flash(module);
}

}  // namespace

void add_flash(CLI::App &program, Commands &commands) {
  auto options = std::make_shared<FlashOptions>();
  CLI::App *command =
      program.add_subcommand("flash", "Maintenance access to the configuration flash");
  // Exactly one subcommand has to be given, so the fields that the three share, such as file and
  // yes, are filled by one of them only.
  command->require_subcommand(1, 1);

  CLI::App *read = command->add_subcommand("read", "Copy flash sectors into a file");
  read->add_option("sector", options->sector, "First sector (0-63)")
      ->required()
      ->check(CLI::Range(0, 63));
  // The parser checks each number by itself. A pair such as sector 60 with 8 sectors passes here
  // and is refused by check_fits, as 60 + 8 = 68 runs past the end.
  auto *sectors = read->add_option("-n,--sectors", options->sectors, "Sectors to read")
                      ->check(CLI::Range(1, 64))
                      ->capture_default_str();
  // Giving both --bytes and --sectors is an error, so run_read never has to choose between two
  // lengths the user asked for.
  read->add_option("--bytes", options->bytes, "Bytes to read instead of whole sectors")
      ->check(at_least(1))
      ->excludes(sectors);
  read->add_option("-o,--output", options->file, "File to write")->required();
  add_module_options(*read, options->module, ModuleUse::flash);
  commands.push_back({read, [options] { run_read(*options); }});

  CLI::App *write = command->add_subcommand(
      "write", "Erase sectors and write a file into them from the start of a sector");
  write->add_option("sector", options->sector, "First sector (0-63)")
      ->required()
      ->check(CLI::Range(0, 63));
  write->add_option("file", options->file, "File to write into the flash")
      ->required()
      ->check(CLI::ExistingFile);
  write->add_flag("-y,--yes", options->yes, "Do not ask first");
  add_module_options(*write, options->module, ModuleUse::flash);
  commands.push_back({write, [options] { run_write(*options); }});

  CLI::App *restore = command->add_subcommand(
      "restore", "Write a copy that flash write or calibrate saved back into its sectors");
  restore->add_option("file", options->file, "The copy (fova-flash-....bin)")
      ->required()
      ->check(CLI::ExistingFile);
  restore->add_flag("-y,--yes", options->yes, "Do not ask first");
  add_module_options(*restore, options->module, ModuleUse::flash);
  commands.push_back({restore, [options] { run_restore(*options); }});
}

}  // namespace fova::cli
