// kx98: the Kelmo Filer's programs on an emulated PC-9801, from the host's command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/commands.h"
#include "frontend/launcher.h"
#include "frontend/options.h"
#include "frontend/output_file.h"

#ifndef KX98_VERSION
#define KX98_VERSION "0"
#endif

namespace {

int help(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return 0;
}

int dispatch(const std::string& command, const std::vector<std::string>& args) {
  using namespace kx98;
  if (command == "play") {
    PlayOptions o;
    return parse_play(args, o) ? play_command(o) : help(play_help());
  }
  if (command == "record") {
    RecordOptions o;
    return parse_record(args, o) ? record_command(o) : help(record_help());
  }
  if (command == "shot") {
    ShotOptions o;
    return parse_shot(args, o) ? shot_command(o) : help(shot_help());
  }
  if (command == "run") {
    RunOptions o;
    return parse_run(args, o) ? run_command(o) : help(run_help());
  }
  if (command == "marker") {
    MarkerOptions o;
    return parse_marker(args, o) ? marker_command(o, stdout) : help(marker_help());
  }
  throw UsageError("kx98: unknown command '" + command + "' (see kx98 --help)");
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
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    return dispatch(command, args);
  } catch (const kx98::UsageError& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (const kx98::OutputError& e) {
    std::fprintf(stderr, "kx98 %s: %s\n", command.c_str(), e.what());
  }
  return kx98::kUsageStatus;
}
