/*
 * Hands out a constant table of key spellings and what each does, one row per help line, as a span
 * over static storage that stays valid for the whole run.
 */
#include "frontend/player/host_key_help.h"

namespace kx98 {

namespace {

constexpr HostKeyHelp kHelp[] = {
    {"F12 F, F12 Return, Alt+Return", "fullscreen on or off"},
    {"F12 P, F12 Pause", "pause or resume the machine"},
    {"F12 N, F12 Space", "one frame more while paused"},
    {"F12 S", "screenshot: kx98-SSSSS.mmms.png"},
    {"F12 1, F12 2, F12 5", "speed 1x, 2x, 0.5x"},
    {"F12 H, F12 F1", "this help on or off"},
    {"F12 F12", "F12 (VF2) for the machine"},
    {"F12 Escape", "nothing (the next key is the machine's)"},
};

}  // namespace

std::span<const HostKeyHelp> host_key_help() {
  return kHelp;
}

}  // namespace kx98
