#pragma once
// The window and its surface: the machine's screen scaled by a whole number (the largest that
// fits), centred on black, each pixel repeated by hand so that only what changed is drawn and
// sent to the display.
#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/changed_rect.h"
#include "machine/screen.h"

namespace kx98 {

class Presenter {
 public:
  // Starts SDL's video and opens the window: scale times 640 x 400, or 640 x 480 with aspect
  // (the original monitor's 4:3). A hidden window only tells whether one opens at all. When
  // either step fails, ok() is false and error() says why ("cannot open a window: ...").
  Presenter(const std::string& title, int scale, bool aspect, bool shown = true);
  // Closes the window and stops SDL.
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  bool ok() const { return window_ != nullptr; }
  const std::string& error() const { return error_; }

  // After a resize or an expose the whole window is drawn again.
  void invalidate() { surface_ = nullptr; }
  // Draws the part of the screen inside the rectangle (all of it after invalidate()).
  void present(const pc98::Screen& screen, Rect dirty);

 private:
  bool start_video();
  int logical_height() const { return aspect_ ? 480 : pc98::Screen::kHeight; }
  int src_row(int oy) const { return oy * pc98::Screen::kHeight / out_h_; }
  void layout();
  void draw_rows(const pc98::Screen& screen, const Rect& dirty, int oy0, int oy1);

  bool video_ = false;
  SDL_Window* window_ = nullptr;
  std::string error_;
  SDL_Surface* surface_ = nullptr;
  bool aspect_ = false, full_ = false;
  int k_ = 1, out_h_ = pc98::Screen::kHeight, off_x_ = 0, off_y_ = 0;
  std::vector<uint32_t> row_;
};

}  // namespace kx98
