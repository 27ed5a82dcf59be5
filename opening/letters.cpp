// The letter drop: eighteen letters fall onto the floor one after another, bounce three times
// with a spark at every landing, rest, and fall away below the screen.
#include <cstdint>

#include "opening/opening.h"
#include "opening/state.h"
#include "platform/platform.h"

namespace opening {

namespace {

struct LetterRow {
  int16_t spacing;  // step from the previous letter's left edge (letter 0: from the origin)
  int16_t pattern;
};

// Four groups, set apart by the wider steps of 40 at letters 4, 9 and 13.
constexpr LetterRow LetterTable[18] = {
    {0, 11}, {18, 12}, {25, 12}, {25, 13},            //
    {40, 0}, {20, 1},  {25, 2},  {25, 3},  {25, 4},   //
    {40, 5}, {25, 4},  {25, 6},  {25, 7},             //
    {40, 8}, {25, 4},  {25, 2},  {25, 9},  {25, 10},  //
};

constexpr int16_t kOriginX = 75;
constexpr int16_t kFloor = 180;
constexpr int16_t kGravity = 2;
constexpr int16_t kReleaseFrame = 70;  // of letter 0; each later letter two frames on
constexpr int16_t kSparkLife = 2;
constexpr int16_t kSparkPattern = 13;  // plus the life: 15 in the first frame, 14 in the second
constexpr uint8_t kFrames = 120;

int16_t add16(int a, int b) {
  return static_cast<int16_t>(a + b);
}

}  // namespace

void letters_start() {
  for (Spark& s : state.sparks.slot) s.life = 0;
  for (int16_t i = 0; i < 18; ++i) {
    int16_t h = static_cast<int16_t>(-20 * i);
    if (h < -200) h = -200;
    state.letters[i].height = h;
    state.letters[i].velocity = static_cast<int16_t>(16 - 3 * i);
  }
}

void frame_loop() {
  for (;;) {
    const int key = key_poll();
    const uint8_t f = state.demo_frame;
    int16_t run = 0;
    for (int16_t i = 0; i < 18; ++i) {
      LetterMotion& m = state.letters[i];
      run = add16(run, LetterTable[i].spacing);
      // Drawn where it stood at the start of the frame, before this frame's motion.
      sprite_put(add16(run, kOriginX), m.height, LetterTable[i].pattern);
      const int16_t release = add16(kReleaseFrame, 2 * i);
      if (m.height > kFloor && f < release) {
        if (m.velocity > 0) {
          SparkRing& ring = state.sparks;
          Spark& s = ring.slot[ring.next];
          s.x = add16(run, kOriginX - 10);
          s.y = add16(m.height, 4);
          s.life = kSparkLife;
          ring.next = static_cast<int16_t>((ring.next + 1) % 16);
        }
        m.height = kFloor;
        // Truncation toward zero is what lets a slow landing come to rest.
        m.velocity = static_cast<int16_t>(-m.velocity / 4);
      } else if (!(m.height == kFloor && f <= release)) {
        m.velocity = add16(m.velocity, kGravity);
      }
      m.height = add16(m.height, m.velocity);
    }
    for (Spark& s : state.sparks.slot) {
      if (s.life != 0) {
        sprite_put(s.x, s.y, kSparkPattern + s.life);
        s.life = static_cast<int16_t>(s.life - 1);
      }
    }
    page_flip();
    state.demo_frame = static_cast<uint8_t>(state.demo_frame + 1);
    if (!(key == -1 && state.demo_frame < kFrames)) break;
  }
}

}  // namespace opening
