#pragma once
// The command lines of kx98's subcommands: the MACHINE OPTIONS they share and each one's own.
// Every parse either gives a complete set of options or throws Failure with one line that
// says what is wrong and points to the subcommand's help.
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/failure.h"
#include "frontend/recording_format.h"
#include "machine/config.h"

namespace kx98 {

struct MachineOptions {
  pc98::Config config;              // the profile; the subcommand chooses the clock
  std::vector<uint64_t> key_at_ns;  // key presses at machine times, in the order given
  std::string trace_path;           // empty: no trace
  // Machine time a program may run in virtual time before it is stopped: runs of the logo
  // take seconds, even on a slow modelled machine minutes, so an hour means something is wrong.
  uint64_t max_machine_ns = 3600'000'000'000ull;
};

struct PlayOptions {
  MachineOptions machine;
  int scale = 2;
  bool aspect = false;  // stretch to the 4:3 shape of the monitor
  bool stats = false;   // timing summary on standard error at the end
  bool smooth = false;  // linear filtering when scaling
  bool fullscreen = false;
  std::string shot_dir = ".";  // where the screenshot key writes
  int ready_fd = -1;           // told when the first picture is on screen
};

struct RecordOptions {
  MachineOptions machine;
  std::string out;  // the recording; "-": standard output
  RecordingFormat format = RecordingFormat::gif;
  VideoOptions video;
  std::string png_dir;  // empty: no PNGs
  bool once = false;
  bool force = false;  // --png-dir may replace a directory of files
};

struct ShotOptions {
  MachineOptions machine;
  std::string out;
  uint64_t at_ns = 0;
};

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

// Nanoseconds as the shortest decimal seconds ("3600", "1.5"), as messages give a limit.
std::string seconds_text(uint64_t ns);

// Number syntax shared with the tests: a whole decimal number in [min, max].
uint32_t parse_count(const std::string& text, uint32_t min, uint32_t max, const std::string& what);
// Seconds with up to nine decimals ("2", "2.5", ".25"), at most max_s, as nanoseconds.
uint64_t parse_seconds(const std::string& text, uint32_t max_s, const std::string& what);

}  // namespace kx98
