#include "frontend/terminal/frame_pacer.h"

#include <gtest/gtest.h>

namespace kx98 {
namespace {

TEST(FramePacer, APictureGoesOnlyOnceTheOneBeforeIsOut) {
  FramePacer p(1000);
  EXPECT_FALSE(p.due(0, 0));  // nothing changed
  p.changed();
  EXPECT_TRUE(p.due(0, 0));
  EXPECT_FALSE(p.due(1, 0));     // ours still being written
  EXPECT_FALSE(p.due(0, 1001));  // the terminal's queue past the budget
  EXPECT_TRUE(p.due(0, 1000));
  p.sent(500);
  EXPECT_FALSE(p.due(0, 0));
  EXPECT_EQ(p.frames(), 1u);
  EXPECT_EQ(p.bytes(), 500u);
}

TEST(FramePacer, ASlowTerminalGetsTheLatestPictureNotAQueue) {
  FramePacer p(0);
  // Ten changes while the terminal takes nothing: one picture waits, the latest.
  for (int i = 0; i < 10; ++i) {
    p.changed();
    EXPECT_FALSE(p.due(100, 0));
  }
  EXPECT_TRUE(p.waiting());
  EXPECT_TRUE(p.due(0, 0));
  p.sent(100);
  p.sent_other(7);
  EXPECT_EQ(p.frames(), 1u);
  EXPECT_EQ(p.bytes(), 107u);
  EXPECT_FALSE(p.waiting());
}

}  // namespace
}  // namespace kx98
