/*
 * Feeds KeyDecoder the bytes a terminal sends and checks the keys that come out, by the player's
 * name, the PC-9801 key and Alt. feed() returns what is complete and holds back a sequence cut off
 * at the end; flush() settles what is left. The last test passes decoded keys on to KeyRouter,
 * which goes by the same names.
 */
#include "frontend/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include "frontend/player/host_keys.h"

namespace kx98 {
namespace {

namespace k = pc98::keys;

struct Case {
  const char* bytes;
  const char* code;
  pc98::keys::Key key;
  bool alt;
};

// What xterm and its kind send for a key, the player's name and the PC-9801 key.
const Case kCases[] = {
    {"p", "KeyP", k::letter('p'), false},
    {"P", "KeyP", k::letter('P'), false},
    {"\x10", "KeyP", {0x19, 0x10}, false},  // Ctrl-P
    {"2", "Digit2", k::digit(2), false},
    {"\"", "Digit2", {0x02, '"'}, false},
    {" ", "Space", k::kSpace, false},
    {"\r", "Enter", k::kReturn, false},
    {"\x7f", "Backspace", k::kBackspace, false},
    {"@", "", {0x1A, '@'}, false},
    {"=", "", {0x0B, '='}, false},
    {"\x1b[A", "ArrowUp", k::kUp, false},
    {"\x1bOD", "ArrowLeft", k::kLeft, false},
    {"\x1b[C", "ArrowRight", k::kRight, false},
    {"\x1b[H", "Home", k::kHome, false},
    {"\x1b[1~", "Home", k::kHome, false},
    {"\x1b[1;2H", "Home", k::kClr, false},
    {"\x1b[F", "End", k::kHelp, false},
    {"\x1b[5~", "PageUp", k::kRollDown, false},
    {"\x1b[6~", "PageDown", k::kRollUp, false},
    {"\x1b[2~", "Insert", k::kIns, false},
    {"\x1b[3~", "Delete", k::kDel, false},
    {"\x1bOP", "F1", k::f(1), false},
    {"\x1b[15~", "F5", k::f(5), false},
    {"\x1b[15;2~", "F5", k::shift_f(5), false},
    {"\x1b[21;5~", "F10", k::ctrl_f(10), false},
    {"\x1b[23~", "F11", k::vf(1), false},
    {"\x1b[24~", "F12", k::vf(2), false},
    {"\x1bx", "KeyX", k::letter('x'), true},
    {"\x1b\r", "Enter", k::kReturn, true},
    {"\x1b[1;3C", "ArrowRight", k::kRight, true},
};

TEST(KeyDecoder, NamesEachKeyAsThePlayerAndTheMachineKnowIt) {
  for (const Case& c : kCases) {
    // A fresh decoder for each row, so that bytes held back by one cannot run into the next.
    KeyDecoder d;
    const auto keys = d.feed(c.bytes);
    // Stops here on a wrong count, as keys[0] is read below. bytes + 1 keeps the ESC out of the
    // message.
    ASSERT_EQ(keys.size(), 1u) << c.bytes + 1;
    EXPECT_EQ(keys[0].code, c.code) << c.bytes + 1;
    ASSERT_TRUE(keys[0].key) << c.bytes + 1;
    EXPECT_EQ(keys[0].key->scan, c.key.scan) << c.code;
    EXPECT_EQ(keys[0].key->code, c.key.code) << c.code;
    EXPECT_EQ(keys[0].alt, c.alt) << c.code;
    EXPECT_FALSE(d.waiting());
  }
}

TEST(KeyDecoder, SequencesCutOffWaitForTheirRest) {
  KeyDecoder d;
  // The a is whole at once, while ESC [ 2 has no final byte yet; 4~ then makes it ESC [ 24 ~,
  // which is F12.
  EXPECT_TRUE(d.feed("a\x1b[2").size() == 1);
  EXPECT_TRUE(d.waiting());
  const auto keys = d.feed("4~b");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].code, "F12");
  EXPECT_EQ(keys[1].code, "KeyB");
}

TEST(KeyDecoder, ALoneEscapeIsTheEscapeKeyOnceNothingFollows) {
  KeyDecoder d;
  // ESC may begin a longer sequence, so feed() cannot call it a key yet.
  EXPECT_TRUE(d.feed("\x1b").empty());
  const auto keys = d.flush();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].code, "Escape");
  EXPECT_EQ(keys[0].key->code, k::kEsc.code);
  EXPECT_FALSE(d.waiting());
}

TEST(KeyDecoder, CtrlCIsMarkedAndRepliesAndUnknownSequencesAreNoKeys) {
  KeyDecoder d;
  // After Ctrl-C come a reply, a number no key has and a character of two UTF-8 bytes. Sequences
  // are passed over whole, so their digits do not come out as keys.
  const auto keys = d.feed("\x03\x1b[?62;4c\x1b[99~\xc3\xa9");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(keys[0].ctrl_c);
  EXPECT_EQ(keys[0].key->code, 0x03);
}

TEST(KeyDecoder, TheHostKeyAndItsCommandsReachThePlayer) {
  KeyDecoder d;
  KeyRouter router;
  std::vector<KeyAction> actions;
  // One router takes the presses in order, as F12 changes what the next key means: F12 p, F12
  // Left, F12 F12 and a plain q make seven.
  for (const TerminalKey& key : d.feed("\x1b[24~p\x1b[24~\x1b[D\x1b[24~\x1b[24~q"))
    actions.push_back(router.press(key.code, key.alt));
  ASSERT_EQ(actions.size(), 7u);
  EXPECT_EQ(actions[1].command, HostCommand::pause);
  EXPECT_EQ(actions[3].command, HostCommand::seek_back);
  EXPECT_TRUE(actions[5].machine);  // F12 twice: the machine's VF2
  EXPECT_TRUE(actions[6].machine);
}

}  // namespace
}  // namespace kx98
