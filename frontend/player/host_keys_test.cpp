/*
 * Feeds sequences of key presses to a fresh router and checks each answer, since what a press does
 * depends on those before it. A second test watches the armed state through one sequence, and a
 * third rebuilds the expected start of the JSON from the enumerators' order and looks for each
 * help row in it.
 */
#include "frontend/player/host_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx98 {
namespace {

// Key presses in a row and what each does: the machine's key, a command, or nothing.
struct Press {
  const char* code;
  bool alt;
  bool machine;
  std::optional<HostCommand> command;
};

struct RouteCase {
  const char* name;
  std::vector<Press> presses;
};

class Routes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routes, HostKeyThenKeyIsThePlayersEverythingElseTheMachines) {
  KeyRouter router;
  int i = 0;
  for (const Press& p : GetParam().presses) {
    const KeyAction a = router.press(p.code, p.alt);
    // The press's index tells apart repeats of one key, such as the many F12 in the sequence of
    // commands.
    EXPECT_EQ(a.machine, p.machine) << "press " << i << " " << p.code;
    EXPECT_EQ(a.command, p.command) << "press " << i << " " << p.code;
    // Both set would give one key press to the player and the machine.
    EXPECT_FALSE(a.machine && a.command) << "press " << i;
    ++i;
  }
}

using HC = HostCommand;

// After F12, each command's keys.
std::vector<Press> every_command() {
  // Written out again instead of taken from the router's table, so that a key changed there fails
  // here.
  const std::pair<const char*, HC> keys[] = {
      {"KeyF", HC::fullscreen},     {"Enter", HC::fullscreen},
      {"KeyP", HC::pause},          {"Pause", HC::pause},
      {"KeyN", HC::step},           {"Space", HC::step},
      {"KeyS", HC::screenshot},     {"Digit1", HC::speed_1},
      {"Digit2", HC::speed_2},      {"Digit5", HC::speed_half},
      {"KeyH", HC::help},           {"F1", HC::help},
      {"ArrowLeft", HC::seek_back}, {"ArrowRight", HC::seek_forward},
      {"Home", HC::seek_start}};
  std::vector<Press> presses;
  for (const auto& [code, command] : keys) {
    // F12 is needed before each key, since one command uses it up.
    presses.push_back({"F12", false, false, {}});
    presses.push_back({code, false, false, command});
  }
  // And the same key again without F12 is the machine's.
  presses.push_back({"KeyS", false, true, {}});
  return presses;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Routes,
    ::testing::Values(
        RouteCase{"plain keys",
                  {{"KeyA", false, true, {}},
                   {"Numpad5", false, true, {}},
                   {"KeyP", false, true, {}},
                   {"", false, true, {}}}},
        RouteCase{"F12 then each command", every_command()},
        RouteCase{"modifiers between F12 and its key",
                  {{"F12", false, false, {}},
                   {"ShiftLeft", false, false, {}},
                   {"ControlRight", false, false, {}},
                   {"AltLeft", true, false, {}},
                   {"MetaRight", false, false, {}},
                   {"CapsLock", false, false, {}},
                   {"KeyH", false, false, HC::help}}},
        RouteCase{"F12 twice is the machine's F12",
                  {{"F12", false, false, {}}, {"F12", false, true, {}}, {"KeyA", false, true, {}}}},
        RouteCase{"F12 and a key of no command: nothing, then the machine's again",
                  {{"F12", false, false, {}},
                   {"Escape", false, false, {}},
                   {"Escape", false, true, {}},
                   {"F12", false, false, {}},
                   {"KeyQ", false, false, {}},
                   {"KeyQ", false, true, {}}}},
        RouteCase{"Alt+Enter without F12",
                  {{"Enter", true, false, HC::fullscreen},
                   {"NumpadEnter", true, false, HC::fullscreen},
                   {"Enter", false, true, {}},
                   {"KeyF", true, true, {}}}}),
    [](const ::testing::TestParamInfo<RouteCase>& info) {
      // GoogleTest takes only letters, digits and underscores in a parameter's name, and no two
      // alike: "plain keys" becomes "plain_keys". The cast is there because isalnum is undefined
      // for a negative char.
      std::string n;
      for (const char* c = info.param.name; *c != '\0'; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return n;
    });

TEST(KeyRouter, IsArmedOnlyBetweenF12AndItsKey) {
  KeyRouter router;
  EXPECT_FALSE(router.armed());
  router.press("F12", false);
  EXPECT_TRUE(router.armed());
  router.press("ShiftLeft", false);
  // A modifier leaves the router waiting for the command's key.
  EXPECT_TRUE(router.armed());
  router.press("KeyP", false);
  EXPECT_FALSE(router.armed());
}

// The page finds a command by its place in the list: HostCommand's order.
TEST(HostKeysJson, ListsTheCommandsInTheirOrderAndEveryHelpLine) {
  const std::string json = host_keys_json();
  std::string commands = "{\"commands\":[";
  for (int c = 0; c <= static_cast<int>(HC::help); ++c) {
    if (c != 0) commands += ',';
    commands += std::string("\"") + command_name(static_cast<HC>(c)) + "\"";
  }
  // Two characters more than the names take in the closing "],", so an extra name at the end fails
  // too.
  EXPECT_EQ(json.substr(0, commands.size() + 2), commands + "],") << json;
  // The loop gets its names from the table the JSON is made from, so one literal pins a spelling.
  EXPECT_EQ(command_name(HC::speed_half), std::string("speed-half"));
  for (const HostKeyHelp& h : host_key_help()) {
    // Built without escaping, so it matches only while no help text holds a quote or a backslash.
    const std::string row = std::string("[\"") + h.keys + "\",\"" + h.what + "\"]";
    EXPECT_NE(json.find(row), std::string::npos) << row;
  }
  EXPECT_EQ(json.substr(json.size() - 2), "]}");
}

}  // namespace
}  // namespace kx98
