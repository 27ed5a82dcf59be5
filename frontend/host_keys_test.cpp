/*
 * Checks pc98_key against expected pairs of scan and code, one parameterized case for each
 * combination of host key and modifiers. Two plain tests then cover the programmable keys and the
 * presses that yield no key.
 */
#include "frontend/host_keys.h"

#include <gtest/gtest.h>

namespace kx98 {
namespace {

struct KeyCase {
  SDL_Keycode sym;
  uint16_t mod;
  uint8_t scan, code;
};

class HostKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(HostKeys, BecomeTheirPc98Keys) {
  // The assertion on has_value ends the test on an empty result, before the lines below
  // dereference it.
  const auto key = pc98_key(GetParam().sym, GetParam().mod);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->scan, GetParam().scan);
  EXPECT_EQ(key->code, GetParam().code);
}

// Ctrl+C expects 0x03, which is 'c' (0x63) masked with 0x1F. Shift+F12 expects scan 0xC3, the
// plain VF2 scan 0x53 plus 0x70.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostKeys,
    ::testing::Values(KeyCase{SDLK_a, 0, 0x1D, 'a'}, KeyCase{SDLK_a, KMOD_LSHIFT, 0x1D, 'A'},
                      KeyCase{SDLK_c, KMOD_LCTRL, 0x2B, 0x03}, KeyCase{SDLK_0, 0, 0x0A, '0'},
                      KeyCase{SDLK_SPACE, 0, 0x34, ' '}, KeyCase{SDLK_RETURN, 0, 0x1C, 0x0D},
                      KeyCase{SDLK_ESCAPE, 0, 0x00, 0x1B}, KeyCase{SDLK_F1, 0, 0x62, 0},
                      KeyCase{SDLK_F10, KMOD_RSHIFT, 0x8B, 0},
                      KeyCase{SDLK_F3, KMOD_LCTRL, 0x94, 0}, KeyCase{SDLK_F11, 0, 0x52, 0},
                      KeyCase{SDLK_F12, KMOD_LSHIFT, 0xC3, 0}, KeyCase{SDLK_PAGEDOWN, 0, 0x36, 0},
                      KeyCase{SDLK_HOME, KMOD_LSHIFT, 0xAE, 0x1A},
                      KeyCase{SDLK_DELETE, 0, 0x39, 0x7F}, KeyCase{SDLK_UP, 0, 0x3A, 0x0B},
                      KeyCase{SDLK_COMMA, 0, 0x30, ','}));

TEST(HostKeys, FunctionAndEditingKeysAreProgrammable) {
  for (SDL_Keycode sym : {SDLK_F1, SDLK_F10, SDLK_F15, SDLK_INSERT, SDLK_HOME, SDLK_END})
    EXPECT_NE(pc98::keys::programmable_key_number(pc98_key(sym, 0)->scan), 0) << sym;
}

TEST(HostKeys, ModifiersAloneAreNoKey) {
  EXPECT_FALSE(pc98_key(SDLK_LSHIFT, 0).has_value());
  EXPECT_FALSE(pc98_key(SDLK_LCTRL, 0).has_value());
}

}  // namespace
}  // namespace kx98
