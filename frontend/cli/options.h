#pragma once
// The command lines of kx98's subcommands: the MACHINE OPTIONS they share and each one's own.
// Every parse either gives a complete set of options or throws Failure with one line that
// says what is wrong and points to the subcommand's help.
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/app/machine_options.h"
#include "frontend/record/record.h"

namespace kx98 {

struct PlayOptions {
  MachineOptions machine;
  int scale = 2;
  bool aspect = false;  // stretch to the 4:3 shape of the monitor
  bool stats = false;   // timing summary on standard error at the end
  bool smooth = false;  // linear filtering when scaling
  bool fullscreen = false;
  std::string screenshot_dir = ".";  // where the screenshot key writes (see pictures_dir.h)
  int ready_fd = -1;                 // told when the first picture is on screen
  // Where: a window, the terminal, or (automatic) a window when a display is named, else the
  // terminal when standard output is one.
  enum class Screen { automatic, window, terminal } screen = Screen::automatic;
  std::string terminal_mode;  // kitty, iterm, sixel, symbols; "": detected
  std::string colors;         // truecolor, 256, 16, 2; "": detected
};

struct ShotOptions {
  MachineOptions machine;
  std::string out;  // as given; "-": standard output
  struct Shot {
    uint64_t at_ns = 0;
    std::string at_text;  // as given, for messages
    std::string path;     // OUT itself for one time, else OUT with the time in its name
  };
  std::vector<Shot> shots;  // in the order given
  int scale = 1;            // each machine pixel as a scale x scale block
};

// The most times one kx98 shot takes: every shot's file is open through the run.
inline constexpr size_t kMaxShots = 100;

struct RunOptions {
  MachineOptions machine;
  bool window = false;
  bool realtime = false;
  int scale = 2;
  bool aspect = false;
  std::string program;
  std::vector<std::string> args;  // as given, UTF-8; "--marker" not yet replaced
  // Those of args that are spelled as run's own options (by name, "--trace"): most likely
  // meant for kx98, so warned of. Empty when "--" came before PROGRAM.
  std::vector<std::string> misplaced;
};

struct MarkerOptions {
  bool raw = false;
};

// Each returns false when --help was asked for (the options are then not filled).
bool parse_play(const std::vector<std::string>& args, PlayOptions& out);
bool parse_record(const std::vector<std::string>& args, RecordOptions& out);
bool parse_shot(const std::vector<std::string>& args, ShotOptions& out);
bool parse_run(const std::vector<std::string>& args, RunOptions& out);
bool parse_marker(const std::vector<std::string>& args, MarkerOptions& out);

// The --help texts.
std::string usage_text();
std::string play_help();
std::string record_help();
std::string shot_help();
std::string run_help();
std::string marker_help();

}  // namespace kx98
