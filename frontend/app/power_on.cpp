#include "frontend/app/power_on.h"

#include "machine/machine.h"

namespace kx98 {

namespace {

// Byte columns and lines, inclusive, of one box in the filer's picture.
struct Box {
  int x1, y1, x2, y2;
  uint8_t colour;
};

// The filer's screen in its 8 colours: a blue desk with two file panes, the cursor bar in the
// left one, on page 0; one wide pane on page 1 (its other view). The bottom rows stay black
// under the function-key line.
constexpr Box kPage0[] = {
    {0, 0, 79, 367, 1},   {1, 16, 38, 351, 5},  {2, 20, 37, 347, 0},
    {41, 16, 78, 351, 5}, {42, 20, 77, 347, 0}, {2, 52, 37, 67, 4},
};
constexpr Box kPage1[] = {
    {0, 0, 79, 367, 1},
    {1, 16, 78, 351, 5},
    {2, 20, 77, 347, 0},
    {2, 84, 77, 99, 4},
};

template <size_t N>
void draw(pc98::Graphics& gfx, int page, const Box (&boxes)[N]) {
  gfx.draw_page = static_cast<uint8_t>(page);
  for (const Box& b : boxes) gfx.fill_bytes(b.x1, b.y1, b.x2, b.y2, b.colour);
}

}  // namespace

void leave_as_filer(pc98::Machine& m, std::string_view command_sjis) {
  draw(m.gfx, 1, kPage1);
  draw(m.gfx, 0, kPage0);
  m.gfx.draw_page = 0;
  m.gfx.display_page = 0;
  m.console.put(m, kPrompt);
  m.console.put(m, command_sjis);
  m.console.put(m, "\r\n");
}

}  // namespace kx98
