#pragma once
// The kit's own static state, in one block so that a program start can put every value back to
// what it is when a program is loaded: run_program calls reset_kit_state before each program.
// Registered patterns are not here: they live in the machine's pattern memory, which
// run_program empties once the machine is bound.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "machine/dos_ext.h"
#include "platform/file_writer.h"

namespace kx98::kit {

// The PC-9801's default 16 colours as 4-bit levels (red, green, blue): the eight dim colours
// of index bits blue 1, red 2, green 4, then grey and the eight bright ones.
inline constexpr uint8_t kDefaultLevels[16][3] = {
    {0, 0, 0},  {0, 0, 7},   {7, 0, 0},   {7, 0, 7},    {0, 7, 0},  {0, 7, 7},
    {7, 7, 0},  {7, 7, 7},   {4, 4, 4},   {0, 0, 15},   {15, 0, 0}, {15, 0, 15},
    {0, 15, 0}, {0, 15, 15}, {15, 15, 0}, {15, 15, 15},
};

// PaletteTable and PaletteTone (platform.h): the default colours in the 8-bit form, tone 100.
struct PaletteState {
  uint8_t table[16][3];
  int16_t tone = 100;
  constexpr PaletteState() : table{} {
    for (int i = 0; i < 16; ++i)
      for (int c = 0; c < 3; ++c) table[i][c] = static_cast<uint8_t>(kDefaultLevels[i][c] * 16);
  }
};

// retrace_hook's handler, its count and what it replaced (retrace.cpp).
struct RetraceHook {
  bool hooked = false;
  uint16_t count = 0;  // retraces since retrace_hook; wraps
  uint32_t saved_vector = 0;
  std::function<void()> saved_handler;
  uint8_t saved_mask_bit = 0;  // IRQ 2 bit of the IMR before the hook
};

// text_layer_save's snapshot (setup.cpp).
struct TextSnapshot {
  enum class Where { none, ems, conventional };
  Where where = Where::none;
  uint16_t handle = 0;  // EMS handle or conventional segment
  bool fkey_line_shown = true;
  int cursor_x = 0, cursor_y = 0;
};

// pages_save's snapshot (setup.cpp).
struct PageSnapshot {
  bool taken = false;
  uint16_t handle = 0;
  int mask = 0;  // pages kept: bit 0 page 0, bit 1 page 1
};

// The key definitions fkeys_program kept for fkeys_reload (setup.cpp).
struct KeptKeys {
  bool kept = false;
  std::array<uint8_t, pc98::key_table::kAllKeysBytes> table{};
};

struct KitState {
  PaletteState palette;
  RetraceHook hook;
  TextSnapshot text;
  PageSnapshot pages;
  KeptKeys keys;
  // The programs' output file (file_writer.h): a program starts with none being written and
  // no buffer lent.
  FileWriter file_writer;
};

// The kit's one state object; every kit source reaches it by this name.
extern KitState kit_state;

// Puts every value back to what it is at a program load: the old state is destroyed (an
// unfinished file is discarded) and a new one made in its place, so that references to it,
// file_writer among them, stay valid.
inline void reset_kit_state() {
  std::destroy_at(&kit_state);
  std::construct_at(&kit_state);
}

}  // namespace kx98::kit
