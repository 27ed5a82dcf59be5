// kx98-test-scene OUT.png: draws a test scene on the emulated PC-9801 through the kit's own
// operations (colour bands, a reversed black frame, white and coloured text with Japanese
// words) and writes the composed screen as a PNG.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/png_writer.h"
#include "machine/font.h"
#include "machine/machine.h"
#include "machine/screen.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "platform/runtime.h"

namespace {

// Sixteen band colours (red, green, blue; the upper four bits reach the hardware): night blue
// through violet and rose to a sunset orange.
constexpr uint8_t kBands[16][3] = {
    {0x00, 0x00, 0x00}, {0x10, 0x10, 0x40}, {0x20, 0x10, 0x60}, {0x30, 0x10, 0x80},
    {0x40, 0x10, 0x90}, {0x50, 0x10, 0xA0}, {0x60, 0x20, 0xA0}, {0x80, 0x20, 0xA0},
    {0xA0, 0x20, 0x90}, {0xC0, 0x30, 0x80}, {0xD0, 0x40, 0x70}, {0xE0, 0x50, 0x50},
    {0xF0, 0x60, 0x40}, {0xF0, 0x80, 0x30}, {0xF0, 0xA0, 0x20}, {0xF0, 0xD0, 0x40},
};

void scene_reset() {}

int scene_main(int, char**) {
  screen_open();
  cursor_off();
  fkey_line_hide();

  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) PaletteTable[i][c] = kBands[i][c];
  PaletteTone = 100;
  palette_apply();

  // Fifteen bands of 26 or 27 lines in colours 1 … 15, top to bottom.
  for (int i = 0; i < 15; ++i)
    box_fill(0, static_cast<int16_t>(i * 400 / 15), 79,
             static_cast<int16_t>((i + 1) * 400 / 15 - 1), static_cast<uint8_t>(i + 1));
  // A few blocks across the bands, so that cut-out glyphs and transparency are easy to judge.
  for (int i = 0; i < 6; ++i)
    box_fill(static_cast<int16_t>(8 + 11 * i), 40, static_cast<int16_t>(13 + 11 * i), 120,
             static_cast<uint8_t>(15 - 2 * i));

  // The frame: every cell reversed black, then the window inside shown in white.
  text_fill_attr(0, 0, 79, 24, 0x05);
  text_fill_attr(2, 1, 77, 23, 0xE1);

  text_write(4, 10, "kx98 test scene: the Kelmo Filer's PC-9801, composed");
  // "おもしろい 漢字 テスト" and half-width katakana "ｹﾙﾓ".
  text_write(4, 12,
             "Shift-JIS: \x82\xA8\x82\xE0\x82\xB5\x82\xEB\x82\xA2 \x8A\xBF\x8E\x9A "
             "\x83\x65\x83\x58\x83\x67  \xB9\xD9\xD3");
  text_write_attr(4, 14, "yellow", 0xC1);
  text_write_attr(12, 14, "cyan", 0xA1);
  text_write_attr(18, 14, "reversed", 0xE5);
  text_write_attr(28, 14, "underlined", 0xE9);
  text_write_attr(40, 14, "\x94\xBD\x93\x5D", 0x45);  // "反転", reversed red
  text_write(3, 17, "                Executive Producer   KELMO");
  text_write(3, 18, "                        Programmer   KELMO SOFT");
  return 0;
}

const kx98::Program kScene{"scene", scene_reset, scene_main};

}  // namespace

int main(int argc, char** argv) {
  const char* self = "kx98-test-scene";
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: %s OUT.png\n", self);
    return 2;
  }
  const std::filesystem::path out = argv[1];

  std::string error;
  const pc98::Font* font = pc98::Font::shared(&error);
  if (!font) {
    std::fprintf(stderr, "%s: %s\n", self, error.c_str());
    return 1;
  }

  // A missing output directory is made, as the main job writes into out/ of a fresh tree.
  if (out.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(out.parent_path(), ec);
    if (ec) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", self, out.c_str(), ec.message().c_str());
      return 2;
    }
  }

  pc98::Config config;
  config.clock = pc98::ClockMode::virtual_time;
  pc98::Machine machine(config);
  const int status = kx98::run_program(machine, kScene, {});
  if (status != 0) {
    std::fprintf(stderr, "%s: the scene ended with status %d\n", self, status);
    return 1;
  }

  pc98::Screen screen;
  pc98::compose_screen(machine, *font, screen);
  if (!host::write_png(host::RgbImage{screen.pixels, pc98::Screen::kWidth, pc98::Screen::kHeight},
                       out.string(), &error)) {
    std::fprintf(stderr, "%s: %s\n", self, error.c_str());
    return 2;
  }
  return 0;
}
