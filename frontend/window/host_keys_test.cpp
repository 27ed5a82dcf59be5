/*
 * Checks the mapping from host keys to PC-9801 keys, and how the window's host key takes some
 * presses away from the machine. The first half calls pc98_key, which keeps no state, so its cases
 * stand alone: a table of expected scan codes and characters, then checks over groups of keys and
 * over the whole of key_places. The second half feeds rows of presses to one WindowKeys object,
 * where the result of a press can depend on the one before.
 */
#include "frontend/window/host_keys.h"

#include <gtest/gtest.h>

#include <set>

#include "frontend/window/host_commands.h"

namespace kx98 {
namespace {

// sc and mod go in; scan and code are the two halves of the key expected back.
struct KeyCase {
  SDL_Scancode sc;
  uint16_t mod;
  uint8_t scan, code;
};

class HostKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(HostKeys, BecomeThePc98KeysInTheirPlace) {
  const auto key = pc98_key(GetParam().sc, GetParam().mod);
  // Stops the case here when there is no key, since the lines below read through the optional.
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->scan, GetParam().scan);
  EXPECT_EQ(key->code, GetParam().code);
}

// The left keys stand for both sides in most cases; the F10 case uses the right Shift, which the
// mask must accept too.
constexpr uint16_t kShift = KMOD_LSHIFT, kCtrl = KMOD_LCTRL;

// Most values can be followed through the mapping. Ctrl+C is 0x63 & 0x1F = 0x03; Shift+2 takes the
// second shifted sign; Shift+F12 is VF2's 0x53 + 0x70 = 0xC3. Shift+Home expects scan code 0xAE
// instead of 0x3E, which holds only while it is handled ahead of the table.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostKeys,
    ::testing::Values(
        // Letters, with Shift and Ctrl.
        KeyCase{SDL_SCANCODE_A, 0, 0x1D, 'a'}, KeyCase{SDL_SCANCODE_A, kShift, 0x1D, 'A'},
        KeyCase{SDL_SCANCODE_C, kCtrl, 0x2B, 0x03}, KeyCase{SDL_SCANCODE_Z, 0, 0x29, 'z'},
        // The digit row: SDL puts 0 after 9; the PC-9801 has its shifted signs.
        KeyCase{SDL_SCANCODE_0, 0, 0x0A, '0'}, KeyCase{SDL_SCANCODE_1, 0, 0x01, '1'},
        KeyCase{SDL_SCANCODE_9, 0, 0x09, '9'}, KeyCase{SDL_SCANCODE_2, kShift, 0x02, '"'},
        KeyCase{SDL_SCANCODE_7, kShift, 0x07, '\''},
        // Named keys.
        KeyCase{SDL_SCANCODE_SPACE, 0, 0x34, ' '}, KeyCase{SDL_SCANCODE_RETURN, 0, 0x1C, 0x0D},
        KeyCase{SDL_SCANCODE_ESCAPE, 0, 0x00, 0x1B}, KeyCase{SDL_SCANCODE_TAB, 0, 0x0F, 0x09},
        KeyCase{SDL_SCANCODE_BACKSPACE, 0, 0x0E, 0x08},
        // Function keys with Shift and Ctrl; VF keys.
        KeyCase{SDL_SCANCODE_F1, 0, 0x62, 0}, KeyCase{SDL_SCANCODE_F10, KMOD_RSHIFT, 0x8B, 0},
        KeyCase{SDL_SCANCODE_F3, kCtrl, 0x94, 0}, KeyCase{SDL_SCANCODE_F11, 0, 0x52, 0},
        KeyCase{SDL_SCANCODE_F12, kShift, 0xC3, 0}, KeyCase{SDL_SCANCODE_F15, 0, 0x56, 0},
        // Editing keys.
        KeyCase{SDL_SCANCODE_PAGEDOWN, 0, 0x36, 0}, KeyCase{SDL_SCANCODE_PAGEUP, 0, 0x37, 0},
        KeyCase{SDL_SCANCODE_HOME, 0, 0x3E, 0x1E}, KeyCase{SDL_SCANCODE_HOME, kShift, 0xAE, 0x1A},
        KeyCase{SDL_SCANCODE_END, 0, 0x3F, 0}, KeyCase{SDL_SCANCODE_DELETE, 0, 0x39, 0x7F},
        KeyCase{SDL_SCANCODE_UP, 0, 0x3A, 0x0B}, KeyCase{SDL_SCANCODE_PAUSE, 0, 0x60, 0},
        KeyCase{SDL_SCANCODE_PRINTSCREEN, 0, 0x61, 0},
        // Signs by place: a US keyboard's keys give the PC-9801's sign of that place.
        KeyCase{SDL_SCANCODE_COMMA, 0, 0x30, ','}, KeyCase{SDL_SCANCODE_MINUS, kShift, 0x0B, '='},
        KeyCase{SDL_SCANCODE_EQUALS, 0, 0x0C, '^'}, KeyCase{SDL_SCANCODE_LEFTBRACKET, 0, 0x1A, '@'},
        KeyCase{SDL_SCANCODE_RIGHTBRACKET, 0, 0x1B, '['},
        KeyCase{SDL_SCANCODE_BACKSLASH, 0, 0x28, ']'},
        KeyCase{SDL_SCANCODE_APOSTROPHE, 0, 0x27, ':'},
        KeyCase{SDL_SCANCODE_APOSTROPHE, kShift, 0x27, '*'},
        KeyCase{SDL_SCANCODE_SEMICOLON, kShift, 0x26, '+'},
        KeyCase{SDL_SCANCODE_GRAVE, 0, 0x00, 0x1B},
        KeyCase{SDL_SCANCODE_INTERNATIONAL3, 0, 0x0D, '\\'},
        KeyCase{SDL_SCANCODE_INTERNATIONAL1, 0, 0x33, '_'},
        KeyCase{SDL_SCANCODE_INTERNATIONAL4, 0, 0x35, 0},
        KeyCase{SDL_SCANCODE_INTERNATIONAL5, 0, 0x51, 0},
        // The numeric keypad has key codes of its own.
        KeyCase{SDL_SCANCODE_KP_MINUS, 0, 0x40, '-'}, KeyCase{SDL_SCANCODE_KP_DIVIDE, 0, 0x41, '/'},
        KeyCase{SDL_SCANCODE_KP_7, 0, 0x42, '7'}, KeyCase{SDL_SCANCODE_KP_MULTIPLY, 0, 0x45, '*'},
        KeyCase{SDL_SCANCODE_KP_5, 0, 0x47, '5'}, KeyCase{SDL_SCANCODE_KP_PLUS, 0, 0x49, '+'},
        KeyCase{SDL_SCANCODE_KP_1, 0, 0x4A, '1'}, KeyCase{SDL_SCANCODE_KP_EQUALS, 0, 0x4D, '='},
        KeyCase{SDL_SCANCODE_KP_0, 0, 0x4E, '0'}, KeyCase{SDL_SCANCODE_KP_COMMA, 0, 0x4F, ','},
        KeyCase{SDL_SCANCODE_KP_PERIOD, 0, 0x50, '.'},
        KeyCase{SDL_SCANCODE_KP_ENTER, 0, 0x1C, 0x0D}));

TEST(HostKeys, FunctionAndEditingKeysAreProgrammable) {
  // Samples both ends of the function keys and some editing keys; a result of 0 from
  // programmable_key_number counts as failure.
  for (SDL_Scancode sc : {SDL_SCANCODE_F1, SDL_SCANCODE_F10, SDL_SCANCODE_F15, SDL_SCANCODE_INSERT,
                          SDL_SCANCODE_HOME, SDL_SCANCODE_END})
    EXPECT_NE(pc98::keys::programmable_key_number(pc98_key(sc, 0)->scan), 0) << sc;
}

// The modifier state passed is 0 although a modifier is the key pressed. That makes no difference,
// because whether there is a key at all depends on the scancode alone.
TEST(HostKeys, ModifiersAloneAreNoKey) {
  for (SDL_Scancode sc : {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_LCTRL,
                          SDL_SCANCODE_LALT, SDL_SCANCODE_CAPSLOCK})
    EXPECT_FALSE(pc98_key(sc, 0).has_value()) << sc;
}

TEST(HostKeys, EveryPlacedKeyIsOneOfItsOwnAndMapsAsTheTableSays) {
  // A second line for the same scancode could never be reached, as the lookup stops at the first
  // match; the set finds such a line by refusing the insert.
  std::set<int> seen;
  for (const KeyPlace& p : key_places()) {
    EXPECT_TRUE(seen.insert(p.scancode).second) << p.host << " twice";
    // No modifier is given, because Shift+Home would answer with a scan code other than the
    // table's. The check also fails if one of the groups tried earlier claims a scancode that
    // stands in the table.
    const auto key = pc98_key(p.scancode, 0);
    ASSERT_TRUE(key.has_value()) << p.host;
    EXPECT_EQ(key->scan, p.scan) << p.host;
  }
}

// Key presses in a row and what each does: a key for the machine, a command for the window,
// or nothing.
struct Press {
  SDL_Scancode sc;
  uint16_t mod;
  // An int, so that -1 lies outside the range of a scan code. 0 could not mean none, as it is the
  // scan code of ESC.
  int scan;  // -1: none
  std::optional<HostCommand> command;
};

struct RouteCase {
  const char* name;
  // The order matters: all presses of a case go through the same router.
  std::vector<Press> presses;
};

class Routes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routes, HostKeyThenKeyIsTheWindowsEverythingElseTheMachines) {
  // A new router for each case, so a host key left waiting by one case cannot change the next.
  WindowKeys router;
  int i = 0;
  for (const Press& p : GetParam().presses) {
    const WindowKeyAction a = router.press(p.sc, p.mod);
    // Key and command are both compared on every press, so a press that reached the machine and
    // also gave a command would fail. With -1 and an empty command, the press must do nothing.
    EXPECT_EQ(a.key ? a.key->scan : -1, p.scan) << "press " << i;
    EXPECT_EQ(a.command, p.command) << "press " << i;
    ++i;
  }
}

using HC = HostCommand;
constexpr uint16_t kAlt = KMOD_LALT;

// F12 alone does nothing and makes the next key a command; after that key the router is back to
// normal, so the S that ends the second case reaches the machine as 0x1E. Modifiers in between do
// not use up the wait, but Escape does: it is swallowed once and arrives as 0x00 the second time.
// A second F12 goes through as VF2, 0x53.
INSTANTIATE_TEST_SUITE_P(
    Cases, Routes,
    ::testing::Values(RouteCase{"plain keys",
                                {{SDL_SCANCODE_A, 0, 0x1D, {}}, {SDL_SCANCODE_KP_5, 0, 0x47, {}}}},
                      RouteCase{"F12 then commands",
                                {{SDL_SCANCODE_F12, 0, -1, {}},
                                 {SDL_SCANCODE_F, 0, -1, HC::fullscreen},
                                 {SDL_SCANCODE_F12, 0, -1, {}},
                                 {SDL_SCANCODE_P, 0, -1, HC::pause},
                                 {SDL_SCANCODE_F12, 0, -1, {}},
                                 {SDL_SCANCODE_N, 0, -1, HC::step},
                                 {SDL_SCANCODE_F12, 0, -1, {}},
                                 {SDL_SCANCODE_S, 0, -1, HC::screenshot},
                                 {SDL_SCANCODE_F12, 0, -1, {}},
                                 {SDL_SCANCODE_2, 0, -1, HC::speed_2},
                                 {SDL_SCANCODE_F12, 0, -1, {}},
                                 {SDL_SCANCODE_5, 0, -1, HC::speed_half},
                                 {SDL_SCANCODE_F12, 0, -1, {}},
                                 {SDL_SCANCODE_1, 0, -1, HC::speed_1},
                                 {SDL_SCANCODE_F12, 0, -1, {}},
                                 {SDL_SCANCODE_F1, 0, -1, HC::help},
                                 {SDL_SCANCODE_S, 0, 0x1E, {}}}},
                      RouteCase{"a modifier between F12 and its key",
                                {{SDL_SCANCODE_F12, 0, -1, {}},
                                 {SDL_SCANCODE_LSHIFT, kShift, -1, {}},
                                 {SDL_SCANCODE_H, kShift, -1, HC::help}}},
                      RouteCase{"F12 twice is the machine's F12",
                                {{SDL_SCANCODE_F12, 0, -1, {}},
                                 {SDL_SCANCODE_F12, 0, 0x53, {}},
                                 {SDL_SCANCODE_A, 0, 0x1D, {}}}},
                      RouteCase{"F12 and a key of no command: nothing, then the machine's again",
                                {{SDL_SCANCODE_F12, 0, -1, {}},
                                 {SDL_SCANCODE_ESCAPE, 0, -1, {}},
                                 {SDL_SCANCODE_ESCAPE, 0, 0x00, {}}}},
                      RouteCase{"Alt+Return without F12",
                                {{SDL_SCANCODE_RETURN, kAlt, -1, HC::fullscreen},
                                 {SDL_SCANCODE_KP_ENTER, kAlt, -1, HC::fullscreen},
                                 {SDL_SCANCODE_RETURN, 0, 0x1C, {}}}},
                      RouteCase{"every modifier SDL has between F12 and its key",
                                {{SDL_SCANCODE_F12, 0, -1, {}},
                                 {SDL_SCANCODE_RCTRL, 0, -1, {}},
                                 {SDL_SCANCODE_RALT, 0, -1, {}},
                                 {SDL_SCANCODE_LGUI, 0, -1, {}},
                                 {SDL_SCANCODE_MODE, 0, -1, {}},
                                 {SDL_SCANCODE_CAPSLOCK, 0, -1, {}},
                                 {SDL_SCANCODE_NUMLOCKCLEAR, 0, -1, {}},
                                 {SDL_SCANCODE_SCROLLLOCK, 0, -1, {}},
                                 {SDL_SCANCODE_PAUSE, 0, -1, HC::pause}}}),
    [](const ::testing::TestParamInfo<RouteCase>& info) {
      // GoogleTest takes only letters, digits and underscores in a case's name, so other
      // characters become underscores: "Alt+Return without F12" turns into Alt_Return_without_F12.
      // Two names that differ only in such characters would collide.
      std::string n;
      for (const char* c = info.param.name; *c != '\0'; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return n;
    });

}  // namespace
}  // namespace kx98
