// kx98: the Kelmo Filer's programs on an emulated PC-9801, from the host's command line.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/main_guard.h"
#include "frontend/app/output_file.h"
#include "frontend/app/version_text.h"
#include "frontend/cli/commands.h"
#include "frontend/cli/options.h"
#include "platform/runtime.h"

#ifndef KX98_VERSION
#define KX98_VERSION "0"
#endif

namespace {

using Args = std::vector<std::string>;

// Standard output is checked once the command is done (see guard_main).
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
  std::string (*help)();
};

using namespace kx98;
constexpr Subcommand kSubcommands[] = {
    {"play", subcommand<PlayOptions, parse_play, play_command, play_help>, play_help},
    {"record", subcommand<RecordOptions, parse_record, record_command, record_help>, record_help},
    {"shot", subcommand<ShotOptions, parse_shot, shot_command, shot_help>, shot_help},
    {"run", subcommand<RunOptions, parse_run, run_command, run_help>, run_help},
    {"marker", subcommand<MarkerOptions, parse_marker, marker, marker_help>, marker_help},
    {"def", def, def_help},
};

const Subcommand* find_subcommand(std::string_view name) {
  for (const Subcommand& s : kSubcommands) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// kx98 help [COMMAND]: the command's --help, or kx98's own without one (or for help itself).
int help_command(const Args& args) {
  if (args.size() > 1)
    throw Failure{kUsageStatus,
                  trf("unexpected argument '{0}' (usage: kx98 help [COMMAND])", args[1])};
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h")
    return help(usage_text());
  if (const Subcommand* sub = find_subcommand(args[0])) return help(sub->help());
  std::string names;
  for (const Subcommand& s : kSubcommands)
    names += std::string(names.empty() ? "" : ", ") + std::string(s.name);
  throw Failure{kUsageStatus, trf("no command '{0}' (the commands: {1})", args[0], names)};
}

}  // namespace

int main(int argc, char** argv) {
  kx98::use_user_locale();
  kx98::remove_outputs_on_fatal_signals();
  if (argc < 2) {
    std::fputs(kx98::usage_text().c_str(), stderr);
    return kx98::kUsageStatus;
  }
  const std::string command = argv[1];
  const Subcommand* sub = find_subcommand(command);
  // Every line on standard error names what failed: the subcommand, or kx98 itself.
  const std::string who = sub != nullptr || command == "help" ? "kx98 " + command : "kx98";
  return kx98::guard_main(who, [&] {
    if (command == "--help" || command == "-h") return help(kx98::usage_text());
    if (command == "help") return help_command(Args(argv + 2, argv + argc));
    if (command == "--version") return help(kx98::version_text("kx98", KX98_VERSION));
    if (sub == nullptr)
      throw kx98::Failure{kx98::kUsageStatus,
                          kx98::trf("unknown command '{0}' (see kx98 --help)", command)};
    // What a program says on standard error (definit's failure) is named like kx98's own.
    kx98::set_error_prefix(who + ": ");
    return sub->run(Args(argv + 2, argv + argc));
  });
}
