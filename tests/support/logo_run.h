#pragma once
// A whole run of the logo program on the model, cut into its frames from the machine trace
// alone: a frame is everything the program draws between two page flips (a drawing-page write
// directly followed by a display-page write), from the fade from white to the fade to black.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace logo_run {

struct Draw {
  int x, y, n;
};

struct IndicatorWrite {
  std::string text;
  int attribute;
};

struct Flip {
  uint64_t t_us = 0;                      // the display-page write
  int delay = 0;                          // retraces the program waited after it
  std::vector<IndicatorWrite> indicator;  // slowness-indicator writes made by this flip
};

struct Frame {
  uint64_t poll_t_us = 0;   // the frame's key poll
  std::vector<Draw> draws;  // pattern draws of the frame, in order
  Flip flip;
};

struct LogoRun {
  int status = -1;
  std::vector<Flip> preparation;  // the flips before the fade from white
  std::vector<Frame> frames;
  std::vector<std::string> ops_after_animation;  // depth-0 operations after the last flip
  uint64_t fade_in_t_us = 0;
  uint64_t fade_out_t_us = 0;
};

// Called for every trace event, before it is parsed, with the machine it came from.
using Observer = std::function<void(const pc98::TraceEvent&, pc98::Machine&)>;

// Runs opening with the LaunchMarker on the machine (its trace sink is replaced).
LogoRun run_logo(pc98::Machine& machine, const Observer& observer = {});

}  // namespace logo_run
