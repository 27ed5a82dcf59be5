#include "frontend/window/host_commands.h"

#include "frontend/window/host_keys.h"

namespace kx98 {

namespace {

struct KeyName {
  SDL_Scancode scancode;
  const char* code;
};

// The keys the player looks at: the host key, those of its commands, Alt+Return's, and the
// modifiers that may come between F12 and its key. SDL's mode switch is AltGr where a layout
// has one.
constexpr KeyName kKeyNames[] = {
    {SDL_SCANCODE_F12, "F12"},
    {SDL_SCANCODE_F, "KeyF"},
    {SDL_SCANCODE_RETURN, "Enter"},
    {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
    {SDL_SCANCODE_P, "KeyP"},
    {SDL_SCANCODE_PAUSE, "Pause"},
    {SDL_SCANCODE_N, "KeyN"},
    {SDL_SCANCODE_SPACE, "Space"},
    {SDL_SCANCODE_S, "KeyS"},
    {SDL_SCANCODE_1, "Digit1"},
    {SDL_SCANCODE_2, "Digit2"},
    {SDL_SCANCODE_5, "Digit5"},
    {SDL_SCANCODE_H, "KeyH"},
    {SDL_SCANCODE_F1, "F1"},
    {SDL_SCANCODE_LEFT, "ArrowLeft"},
    {SDL_SCANCODE_RIGHT, "ArrowRight"},
    {SDL_SCANCODE_HOME, "Home"},
    {SDL_SCANCODE_ESCAPE, "Escape"},
    {SDL_SCANCODE_LCTRL, "ControlLeft"},
    {SDL_SCANCODE_LSHIFT, "ShiftLeft"},
    {SDL_SCANCODE_LALT, "AltLeft"},
    {SDL_SCANCODE_LGUI, "MetaLeft"},
    {SDL_SCANCODE_RCTRL, "ControlRight"},
    {SDL_SCANCODE_RSHIFT, "ShiftRight"},
    {SDL_SCANCODE_RALT, "AltRight"},
    {SDL_SCANCODE_RGUI, "MetaRight"},
    {SDL_SCANCODE_MODE, "AltRight"},
    {SDL_SCANCODE_CAPSLOCK, "CapsLock"},
    {SDL_SCANCODE_NUMLOCKCLEAR, "NumLock"},
    {SDL_SCANCODE_SCROLLLOCK, "ScrollLock"},
};

}  // namespace

const char* key_code_name(SDL_Scancode scancode) {
  for (const KeyName& k : kKeyNames)
    if (k.scancode == scancode) return k.code;
  return "";
}

WindowKeyAction WindowKeys::press(SDL_Scancode sc, uint16_t mod) {
  const KeyAction a = router_.press(key_code_name(sc), (mod & KMOD_ALT) != 0);
  if (!a.machine) return {std::nullopt, a.command};
  return {pc98_key(sc, mod), std::nullopt};
}

}  // namespace kx98
