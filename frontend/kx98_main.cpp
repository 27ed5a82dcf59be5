// kx98: the Kelmo Filer's programs on an emulated PC-9801, from the host's command line.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/commands.h"
#include "frontend/failure.h"
#include "frontend/options.h"
#include "frontend/output_file.h"
#include "platform/runtime.h"

#ifndef KX98_VERSION
#define KX98_VERSION "0"
#endif

namespace {

using Args = std::vector<std::string>;

int help(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return 0;
}

// Parses a subcommand's options and runs it, or prints its help.
template <typename Options, bool (*parse)(const Args&, Options&), int (*command)(const Options&),
          std::string (*help_text)()>
int subcommand(const Args& args) {
  Options o;
  return parse(args, o) ? command(o) : help(help_text());
}

int marker(const kx98::MarkerOptions& o) {
  return kx98::marker_command(o, stdout);
}

int def(const Args& args) {
  return kx98::def_command(args, stdout);
}

struct Subcommand {
  std::string_view name;
  int (*run)(const Args& args);
};

using namespace kx98;
constexpr Subcommand kSubcommands[] = {
    {"play", subcommand<PlayOptions, parse_play, play_command, play_help>},
    {"record", subcommand<RecordOptions, parse_record, record_command, record_help>},
    {"shot", subcommand<ShotOptions, parse_shot, shot_command, shot_help>},
    {"run", subcommand<RunOptions, parse_run, run_command, run_help>},
    {"marker", subcommand<MarkerOptions, parse_marker, marker, marker_help>},
    {"def", def},
};

// The one line on standard error of every failure, after the name of what failed.
int report(const std::string& who, const kx98::Failure& failure) {
  std::fprintf(stderr, "%s: %s\n", who.c_str(), failure.message.c_str());
  return failure.status;
}

}  // namespace

int main(int argc, char** argv) {
  kx98::remove_outputs_on_fatal_signals();
  if (argc < 2) {
    std::fputs(kx98::usage_text().c_str(), stderr);
    return kx98::kUsageStatus;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") return help(kx98::usage_text());
  if (command == "--version") return help("kx98 " KX98_VERSION "\n");
  const Args args(argv + 2, argv + argc);
  for (const Subcommand& sub : kSubcommands) {
    if (sub.name != command) continue;
    // What a program says on standard error (definit's failure) is named like kx98's own.
    kx98::set_error_prefix("kx98 " + command + ": ");
    try {
      return sub.run(args);
    } catch (const kx98::Failure& e) {
      return report("kx98 " + command, e);
    }
  }
  return report("kx98", kx98::Failure{kx98::kUsageStatus,
                                      "unknown command '" + command + "' (see kx98 --help)"});
}
