/*
 * Checks how a terminal's answers to queries become a choice of how to draw. take_replies cuts the
 * answers out of the bytes read and notes them in a QueryReplies, leaving keys and an unfinished
 * answer in the buffer. choose_capabilities then weighs those notes with the environment to give
 * the pixel mode, colours and cell size.
 */
#include "frontend/terminal/capabilities.h"

#include <gtest/gtest.h>

namespace kx98 {
namespace {

TEST(Capabilities, RepliesAreTakenOutAndKeysLeft) {
  // xterm -ti vt340's answers, with a key typed between them.
  std::string bytes = "\x1b[6;20;10tq\x1b[4;480;800t\x1b[?63;1;2;4;6;9;15;16;22;28c";
  QueryReplies r;
  take_replies(bytes, r);
  EXPECT_EQ(bytes, "q");
  EXPECT_TRUE(r.answered);
  EXPECT_TRUE(r.sixel);
  EXPECT_FALSE(r.kitty);
  ASSERT_TRUE(r.cell);
  // The reply gives height before width: 6;20;10 is a cell 10 wide and 20 high, as 4;480;800 is an
  // area of 800 by 480.
  EXPECT_EQ(*r.cell, (CellSize{10, 20}));
  EXPECT_EQ(r.text_area, (std::pair{800, 480}));
}

TEST(Capabilities, KittysAnswerAndAReplyCutOff) {
  std::string bytes = "\x1b_Gi=31;OK\x1b\\\x1b[A\x1b[?62;";
  QueryReplies r;
  take_replies(bytes, r);
  EXPECT_TRUE(r.kitty);
  EXPECT_FALSE(r.answered);
  EXPECT_EQ(bytes, "\x1b[A\x1b[?62;");  // the arrow key, and the reply waiting for its rest
  // The buffer and the QueryReplies are kept between reads, so the new byte completes the reply
  // where it was left.
  bytes += "c";
  take_replies(bytes, r);
  EXPECT_EQ(bytes, "\x1b[A");
  EXPECT_TRUE(r.answered);
  EXPECT_FALSE(r.sixel);  // 62 alone: no sixel
}

TEST(Capabilities, SixelDisplayModeFromItsReport) {
  for (const auto& [reply, set] :
       {std::pair{"\x1b[?80;1$y", true}, std::pair{"\x1b[?80;2$y", false},
        std::pair{"\x1b[?80;0$y", false}}) {
    std::string bytes = std::string(reply) + "\x1b[?62c";
    QueryReplies r;
    take_replies(bytes, r);
    // reply + 1 skips the ESC, so that a failure's message does not send the terminal a live
    // sequence.
    EXPECT_TRUE(bytes.empty()) << reply + 1;
    EXPECT_EQ(r.sixel_display_mode, set) << reply + 1;
  }
}

TEST(Capabilities, KittysErrorIsNoKitty) {
  // An error is still taken out of the bytes, but does not count as kitty support.
  std::string bytes = "\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\\x1b[?1;2c";
  QueryReplies r;
  take_replies(bytes, r);
  EXPECT_FALSE(r.kitty);
  EXPECT_TRUE(bytes.empty());
}

TEST(Capabilities, TheBestModeTheTerminalOffers) {
  struct Case {
    QueryReplies replies;
    TermEnvironment env;
    PixelMode mode;
    Colors colors;
  };
  QueryReplies sixel;
  sixel.answered = sixel.sixel = true;
  QueryReplies kitty;
  kitty.answered = kitty.kitty = true;
  QueryReplies none;
  // With no replies the environment alone decides, as in the xterm-kitty and foot rows; iTerm.app
  // wins even where the terminal answered with sixel.
  const Case cases[] = {
      {none,
       {"xterm-256color", "", "", false, false, false, false, true},
       PixelMode::symbols,
       Colors::c256},
      {sixel,
       {"xterm", "truecolor", "", false, false, false, false, false},
       PixelMode::sixel,
       Colors::truecolor},
      {kitty,
       {"xterm-256color", "", "", false, false, false, true, true},
       PixelMode::kitty,
       Colors::truecolor},
      {none,
       {"xterm-kitty", "", "", false, false, false, false, false},
       PixelMode::kitty,
       Colors::c16},
      {sixel,
       {"xterm-256color", "", "iTerm.app", false, false, false, false, false},
       PixelMode::iterm,
       Colors::c256},
      {none, {"linux", "", "", false, false, false, false, false}, PixelMode::symbols, Colors::c16},
      {none,
       {"foot", "", "", false, false, true, true, false},
       PixelMode::sixel,
       Colors::truecolor},
  };
  for (const Case& c : cases) {
    const Capabilities caps = choose_capabilities(c.replies, c.env, 80, 24);
    EXPECT_EQ(caps.mode, c.mode) << c.env.term;
    EXPECT_EQ(caps.colors, c.colors) << c.env.term;
  }
}

TEST(Capabilities, TheCellsSizeFromTheTerminalOrAssumed) {
  QueryReplies r;
  EXPECT_FALSE(choose_capabilities(r, {}, 80, 24).cell_known);
  EXPECT_EQ(choose_capabilities(r, {}, 80, 24).cell, CellSize{});
  // 800 / 80 columns = 10 and 480 / 24 rows = 20.
  r.text_area = std::pair{800, 480};
  EXPECT_EQ(choose_capabilities(r, {}, 80, 24).cell, (CellSize{10, 20}));
  // The cell's own reply wins over the size worked out from the text area, which r still holds.
  r.cell = CellSize{9, 18};
  const Capabilities c = choose_capabilities(r, {}, 80, 24);
  EXPECT_EQ(c.cell, (CellSize{9, 18}));
  EXPECT_TRUE(c.cell_known);
}

TEST(Capabilities, NamesBothWays) {
  for (const char* n : {"kitty", "iterm", "sixel", "symbols"})
    EXPECT_STREQ(pixel_mode_name(*pixel_mode_named(n)), n);
  for (const char* n : {"truecolor", "256", "16", "2"})
    EXPECT_STREQ(colors_name(*colors_named(n)), n);
  // An unknown name gives an empty result, not a default.
  EXPECT_FALSE(pixel_mode_named("ascii"));
  EXPECT_FALSE(colors_named("8"));
}

}  // namespace
}  // namespace kx98
