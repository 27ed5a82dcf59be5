#pragma once
// All static state of the logo program, in one block so that a program start can put every
// value back to what it is when the program is loaded.
#include <cstdint>

namespace opening {

struct LetterMotion {
  int16_t height;    // top edge in pixels, growing downward; negative above the screen
  int16_t velocity;  // pixels per frame, positive downward
};

struct Spark {
  int16_t x, y;  // top-left corner
  int16_t life;  // frames still to be drawn; 0 = free slot
};

struct SparkRing {
  Spark slot[16];
  int16_t next;  // slot the next spark takes
};

struct FrameGovernor {
  int8_t target_rate = 16;
  int8_t frame_count = 18;
  int8_t retrace_delay = 5;
  uint16_t clock_second = 0;
  uint16_t previous_second = 0;
};

// What line_mode_save found, for line_mode_reload.
struct LineModeRecord {
  uint8_t r = 0;  // R: line count (5454h), C0A3h probe result, or CRT mode byte
  uint8_t n = 0;  // N: C0A3h only
};

struct State {
  // Tile page renderer
  uint8_t TileColourMap[960] = {};
  uint8_t DirtyMap[2][1000] = {};
  int8_t shown_page = 0;
  // Letter drop animation
  LetterMotion letters[18] = {};
  SparkRing sparks = {};
  uint8_t demo_frame = 0;
  // Frame pacing
  FrameGovernor governor = {};
  // Display set-up and restore
  LineModeRecord line_mode = {};
};

extern State state;

// Back to the values at program load. Only the host's program start calls this.
void reset_state();

}  // namespace opening
