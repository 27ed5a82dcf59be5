/*
 * Splits host key presses between the emulator and the machine by means of a one-key prefix. F12
 * arms the router, and the next press that is not a modifier is looked up as a host command.
 * Unarmed presses are translated by pc98_key for the machine, apart from Alt with Return. The
 * armed flag is the state carried from one press to the next, so presses must come in the order
 * they were typed.
 */
#include "frontend/host_commands.h"

#include "frontend/host_keys.h"

namespace kx98 {

namespace {

constexpr SDL_Scancode kHostKey = SDL_SCANCODE_F12;

struct CommandKey {
  SDL_Scancode scancode;
  HostCommand command;
};

constexpr CommandKey kCommandKeys[] = {
    {SDL_SCANCODE_F, HostCommand::fullscreen}, {SDL_SCANCODE_RETURN, HostCommand::fullscreen},
    {SDL_SCANCODE_P, HostCommand::pause},      {SDL_SCANCODE_PAUSE, HostCommand::pause},
    {SDL_SCANCODE_N, HostCommand::step},       {SDL_SCANCODE_SPACE, HostCommand::step},
    {SDL_SCANCODE_S, HostCommand::screenshot}, {SDL_SCANCODE_1, HostCommand::speed_1},
    {SDL_SCANCODE_2, HostCommand::speed_2},    {SDL_SCANCODE_5, HostCommand::speed_half},
    {SDL_SCANCODE_H, HostCommand::help},       {SDL_SCANCODE_F1, HostCommand::help},
};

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

bool is_modifier(SDL_Scancode sc) {
  return (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) || sc == SDL_SCANCODE_CAPSLOCK ||
         sc == SDL_SCANCODE_NUMLOCKCLEAR || sc == SDL_SCANCODE_SCROLLLOCK ||
         sc == SDL_SCANCODE_MODE;
}

}  // namespace

KeyAction KeyRouter::press(SDL_Scancode sc, uint16_t mod) {
  if (!armed_) {
    if (sc == kHostKey) {
      armed_ = true;
      return {};
    }
    // Tested before the translation, so the machine gets no Return from this press.
    if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT) != 0)
      return {std::nullopt, HostCommand::fullscreen};
    return {pc98_key(sc, mod), std::nullopt};
  }
  // Shift and the like may come between the host key and its command.
  if (is_modifier(sc)) return {};
  // Disarmed before the lookup, so an unlisted key ends the prefix as well: F12 X does nothing,
  // and a second X goes to the machine.
  armed_ = false;
  if (sc == kHostKey) return {pc98_key(sc, mod), std::nullopt};
  for (const CommandKey& c : kCommandKeys)
    if (c.scancode == sc) return {std::nullopt, c.command};
  return {};
}

std::span<const HostKeyHelp> host_key_help() {
  return kHelp;
}

}  // namespace kx98
