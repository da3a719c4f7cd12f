// fova: the FOVA camera from the command line.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <vector>

#include <CLI/CLI.hpp>

#include "FOVA_SDK.h"
#include "commands/commands.h"
#include "failure.h"
#include "option_ranges.h"
#include "paths.h"

int main(int argc, char **argv) {
  using namespace fova::cli;
  // Lines reach a pipe as they are printed, interleaved with the SDK's.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  // A file-size limit then fails the write like a full disk, which every
  // writer reports, instead of killing the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  start_directory();

  CLI::App program{
      "fova: take images with the FOVA single-photon camera, stream them, "
      "correlate them, calibrate the camera. Without a camera it runs on the "
      "simulated one.",
      "fova"};
  program.require_subcommand(1, 1);
  program.set_version_flag("--version", "fova " FOVA_VERSION);
  int32_t threads = 0;
  program
      .add_option("--threads", threads,
                  "threads for the mean, deviation and correlation images and the stream "
                  "correlation; 0 (the default) every processor this process may use")
      ->check(at_least(0));
  Commands commands;
  add_info(program, commands);
  add_snap(program, commands);
  add_live(program, commands);
  add_stream(program, commands);
  add_read(program, commands);
  add_convert(program, commands);
  add_correlate(program, commands);
  add_calibrate(program, commands);
  add_flash(program, commands);
  add_qrn(program, commands);
  add_demo(program, commands);

  // The parser would only say that a command is missing.
  const std::vector<CLI::App *> known = program.get_subcommands({});
  if (argc > 1 && argv[1][0] != '-' && std::none_of(known.begin(), known.end(), [&](CLI::App *c) {
        return c->get_name() == argv[1];
      })) {
    std::fprintf(stderr, "fova: unknown command '%s' (fova --help lists them)\n", argv[1]);
    return exit_usage;
  }
  try {
    program.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    return program.exit(e) == 0 ? 0 : exit_usage;
  }
  FOVA_Set_Threads(threads);
  try {
    for (const Command &command : commands) {
      if (command.app->parsed()) command.run();
    }
  } catch (const Failure &failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "fova: %s\n", failure.what());
    return failure.status();
  } catch (const std::exception &e) {
    std::fflush(stdout);
    std::fprintf(stderr, "fova: %s\n", e.what());
    return exit_failure;
  }
  return 0;
}
