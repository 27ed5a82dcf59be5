#pragma once
// The window and SDL's renderer: the machine's screen in a streaming texture that takes only
// the rectangles that changed, scaled by the renderer by the largest whole number that fits
// the window, centred on black.
//
// The renderer is SDL's software one unless SDL_RENDER_DRIVER asks for another: its picture
// is the window's own surface, which keeps what was drawn, so a frame draws and scales only
// the rectangle that changed. Any other renderer draws the whole screen each frame, which a
// software OpenGL (as under Xvfb) makes several times dearer than the machine itself.
#include <cstdint>
#include <string>

#include "frontend/damage.h"
#include "frontend/sdl_library.h"
#include "machine/screen.h"

namespace kx98 {

class Presenter {
 public:
  // Loads SDL, starts its video and opens the window: scale times 640 x 400, or 640 x 480
  // with aspect (the original monitor's 4:3). A hidden window only tells whether one opens at
  // all. When a step fails, ok() is false and error() says why ("cannot open a window: ...").
  Presenter(const std::string& title, int scale, bool aspect, bool shown = true);
  // Closes the window and stops SDL's video.
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  bool ok() const { return texture_ != nullptr; }
  const std::string& error() const { return error_; }
  // SDL's functions, once ok().
  const sdl::Library& sdl() const { return *sdl_; }

  // After a resize or an expose the whole picture is drawn again.
  void invalidate() { stale_ = true; }
  // The texture's picture of the screen (640 x 400, rows *pitch pixels apart), for the
  // changes to be written into until show(); what was written before is still there.
  uint32_t* lock(int* pitch);
  // Shows the picture where the damage says it changed (all of it after invalidate()).
  void show(const Damage& damage);

 private:
  bool fail(const char* what);
  void draw(const Rect& r);

  const sdl::Library* sdl_ = nullptr;
  bool video_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Rect target_{};   // where the texture goes, in the renderer's logical size
  bool keeps_ = false;  // the renderer keeps its picture from one present to the next
  bool stale_ = true;
  bool locked_ = false;
  std::string error_;
};

}  // namespace kx98
