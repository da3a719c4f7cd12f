// The subcommands. Each adds itself to the program's command line with its
// options and says what runs when it is chosen.
#pragma once

#include <functional>
#include <vector>

namespace CLI {
class App;
}

namespace fova::cli {

struct Command {
  CLI::App *app;
  std::function<void()> run;  // throws a Failure to give up
};

using Commands = std::vector<Command>;

void add_info(CLI::App &program, Commands &commands);
void add_snap(CLI::App &program, Commands &commands);
void add_live(CLI::App &program, Commands &commands);
void add_stream(CLI::App &program, Commands &commands);
void add_read(CLI::App &program, Commands &commands);
void add_convert(CLI::App &program, Commands &commands);
void add_correlate(CLI::App &program, Commands &commands);
void add_calibrate(CLI::App &program, Commands &commands);
void add_flash(CLI::App &program, Commands &commands);
void add_qrn(CLI::App &program, Commands &commands);
void add_demo(CLI::App &program, Commands &commands);

}  // namespace fova::cli
