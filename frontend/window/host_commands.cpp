#include "frontend/window/host_commands.h"

#include "frontend/window/host_keys.h"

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
    if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT) != 0)
      return {std::nullopt, HostCommand::fullscreen};
    return {pc98_key(sc, mod), std::nullopt};
  }
  // Shift and the like may come between the host key and its command.
  if (is_modifier(sc)) return {};
  armed_ = false;
  if (sc == kHostKey) return {pc98_key(sc, mod), std::nullopt};
  for (const CommandKey& c : kCommandKeys)
    if (c.scancode == sc) return {std::nullopt, c.command};
  return {};
}

}  // namespace kx98
