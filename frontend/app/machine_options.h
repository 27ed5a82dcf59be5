#pragma once
// The MACHINE OPTIONS every run takes, from the command line and the page alike: the profile of
// the PC-9801, the key presses, the trace and the machine-time limit. Every parse either gives
// complete options or throws Failure with one line that says what is wrong.
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/app/arg_walk.h"
#include "frontend/app/failure.h"
#include "machine/config.h"

namespace kx98 {

inline constexpr uint32_t kMaxSeconds = 24 * 3600;  // no run of the programs comes near a day

struct MachineOptions {
  pc98::Config config;              // the profile; the subcommand chooses the clock
  std::vector<uint64_t> key_at_ns;  // key presses at machine times, in the order given
  std::string trace_path;           // empty: no trace
  // Machine time a program may run in virtual time before it is stopped: runs of the logo
  // take seconds, even on a slow modelled machine minutes, so an hour means something is wrong.
  uint64_t max_machine_ns = 3600'000'000'000ull;
};

// Takes the machine option the walk stands at, if name is one; false otherwise.
bool machine_option(const std::string& name, ArgWalk& w, MachineOptions& m);

// Machine options alone: anything else is refused.
MachineOptions parse_machine_options(const std::vector<std::string>& args);

// Their part of every subcommand's --help.
std::string machine_options_help();

// Nanoseconds as the shortest decimal seconds ("3600", "1.5"), as messages give a limit.
std::string seconds_text(uint64_t ns);

// Number syntax shared with the tests: a whole decimal number in [min, max].
uint32_t parse_count(const std::string& text, uint32_t min, uint32_t max, const std::string& what);

// Seconds with up to nine decimals ("2", "2.5", ".25"), at most max_s, as nanoseconds.
uint64_t parse_seconds(const std::string& text, uint32_t max_s, const std::string& what);

}  // namespace kx98
