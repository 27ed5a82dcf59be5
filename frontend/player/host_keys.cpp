/*
 * Decides for each key press whether it goes to the machine, becomes a player command or is
 * dropped, and writes the command names and help rows as JSON. One flag, set by the host key and
 * cleared by the next key that is not a modifier, is all the state the routing carries between
 * presses. The tables are separate: a new command needs a key row, a name at its enumerator's
 * place and a help row.
 */
#include "frontend/player/host_keys.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "frontend/app/i18n.h"

namespace kx98 {

namespace {

constexpr std::string_view kHostKey = "F12";

struct CommandKey {
  std::string_view code;
  HostCommand command;
};

constexpr CommandKey kCommandKeys[] = {
    {"KeyF", HostCommand::fullscreen},     {"Enter", HostCommand::fullscreen},
    {"KeyP", HostCommand::pause},          {"Pause", HostCommand::pause},
    {"KeyN", HostCommand::step},           {"Space", HostCommand::step},
    {"KeyS", HostCommand::screenshot},     {"Digit1", HostCommand::speed_1},
    {"Digit2", HostCommand::speed_2},      {"Digit5", HostCommand::speed_half},
    {"KeyH", HostCommand::help},           {"F1", HostCommand::help},
    {"ArrowLeft", HostCommand::seek_back}, {"ArrowRight", HostCommand::seek_forward},
    {"Home", HostCommand::seek_start},
};

// In HostCommand's order.
constexpr const char* kCommandNames[] = {"fullscreen",   "pause",      "step",       "screenshot",
                                         "speed-1",      "speed-2",    "speed-half", "seek-back",
                                         "seek-forward", "seek-start", "help"};
// Catches a missing or extra name only while help stays the last enumerator; two names swapped
// would still compile.
static_assert(std::size(kCommandNames) == static_cast<size_t>(HostCommand::help) + 1);

constexpr HostKeyHelp kHelp[] = {
    {"F12 F, F12 Return, Alt+Return", N_("fullscreen on or off")},
    {"F12 P, F12 Pause", N_("pause or resume the machine")},
    {"F12 N, F12 Space", N_("one frame more while paused")},
    {"F12 S", N_("screenshot: kx98-SSSSS.mmms.png")},
    {"F12 1, F12 2, F12 5", N_("speed 1x, 2x, 0.5x")},
    {"F12 Left, F12 Right", N_("one second back, one on")},
    {"F12 Home", N_("back to the start")},
    {"F12 H, F12 F1", N_("this help on or off")},
    {"F12 F12", N_("F12 (VF2) for the machine")},
    {"F12 Escape", N_("nothing (the next key is the machine's)")},
};

// Shift and the like may come between the host key and its command.
constexpr std::string_view kModifiers[] = {
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight",  "MetaLeft",
    "MetaRight", "OSLeft",     "OSRight",     "CapsLock",     "NumLock", "ScrollLock"};

bool is_modifier(std::string_view code) {
  return std::find(std::begin(kModifiers), std::end(kModifiers), code) != std::end(kModifiers);
}

// Escapes quotes and backslashes only, so the tables' texts must hold no control characters for
// the JSON to stay valid.
void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

const char* command_name(HostCommand command) {
  return kCommandNames[static_cast<int>(command)];
}

std::span<const HostKeyHelp> host_key_help() {
  return kHelp;
}

KeyAction KeyRouter::press(std::string_view code, bool alt) {
  if (!armed_) {
    if (code == kHostKey) {
      armed_ = true;
      return {};
    }
    // Reached only while unarmed; after F12, Enter finds fullscreen in the table with or without
    // Alt.
    if ((code == "Enter" || code == "NumpadEnter") && alt) return {false, HostCommand::fullscreen};
    return {true, std::nullopt};
  }
  // Returns before the flag is cleared, so F12, ShiftLeft, KeyP still pauses.
  if (is_modifier(code)) return {};
  // Cleared before the lookup, so a key without a command, such as Escape, also uses up the F12
  // and the key after it is routed as usual.
  armed_ = false;
  if (code == kHostKey) return {true, std::nullopt};
  for (const CommandKey& c : kCommandKeys)
    if (c.code == code) return {false, c.command};
  return {};
}

std::string host_keys_json() {
  std::string out = "{\"commands\":[";
  for (const char* name : kCommandNames) {
    // The text ends in '[' only before an array's first element, so the later ones get the comma.
    if (out.back() != '[') out += ',';
    append_json_string(out, name);
  }
  out += "],\"help\":[";
  for (const HostKeyHelp& h : kHelp) {
    if (out.back() != '[') out += ',';
    out += '[';
    append_json_string(out, h.keys);
    out += ',';
    append_json_string(out, h.what);
    out += ']';
  }
  return out + "]}";
}

}  // namespace kx98
