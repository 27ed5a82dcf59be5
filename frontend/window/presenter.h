#pragma once
// The window and SDL's renderer: the machine's screen in a streaming texture that takes only
// the rectangles that changed, scaled by the renderer to fill the window keeping its shape
// (640 x 400, or 640 x 480 with aspect), centred on black; nearest pixel unless smooth.
//
// The renderer is SDL's software one unless SDL_RENDER_DRIVER asks for another: its picture
// is the window's own surface, which keeps what was drawn, so a frame at a whole scale draws
// and scales only the rectangle that changed. Any other renderer, and a scale that is not
// whole, draws the whole screen each frame; a software OpenGL (as under Xvfb) makes that
// several times dearer than the machine itself.
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/window/damage.h"
#include "frontend/window/sdl_library.h"
#include "machine/screen.h"

namespace kx98 {

struct PresenterOptions {
  std::string title = "kx98";
  int scale = 2;        // the window's first size, as a multiple of the screen's
  bool aspect = false;  // 640 x 480: the original monitor's 4:3
  bool smooth = false;  // linear filtering
  bool fullscreen = false;
  bool shown = true;  // a hidden window only tells whether one opens at all

  // In front of the messages of the libraries SDL loads.
  std::string name = "kx98";
};

class Presenter {
 public:
  // Loads SDL, starts its video and opens the window, scale times the screen but no larger
  // than the display's usable area. Throws Failure when a step fails: "cannot open a window:
  // ...", or "no display (...)" when SDL found no display to show the window on.
  explicit Presenter(const PresenterOptions& options);
  // Closes the window and stops SDL's video.
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // SDL's functions.
  const sdl::Library& sdl() const { return *sdl_; }
  // The window's X11 id, 0 on other systems.
  unsigned long x11_window() const;
  // The X11 display's connection, for a loop that sleeps in poll() until an event may have
  // come; fd -1 on other systems.
  class X11Connection {
   public:
    int fd = -1;
    // Whether Xlib holds events read from the connection already (no I/O), and the sending of
    // what it holds to send: Xlib's own functions, from the library SDL loaded.
    bool events_queued() const { return queued_ != nullptr && queued_(display_, 0) > 0; }
    void flush() const {
      if (flush_ != nullptr) flush_(display_);
    }

   private:
    friend class Presenter;
    void* display_ = nullptr;
    int (*queued_)(void*, int) = nullptr;
    int (*flush_)(void*) = nullptr;
  };
  X11Connection x11_connection() const;

  // After a resize or an expose the whole picture is drawn again.
  void invalidate() { stale_ = true; }
  // A frame: begin(), then update() with every rectangle of the screen that may have changed
  // since the last frame, then end(), which shows what did change (all of it after
  // invalidate()) and returns whether anything did. At a whole scale each part is drawn as
  // it comes in, while its pixels are in the caches.
  void begin();
  // lines: the screen's lines r.y0 … r.y1, whole (640 pixels each).
  void update(const Rect& r, const uint32_t* lines);
  bool end();

  void set_title(const std::string& title);
  // Fullscreen: the window manager's, or without one that grants it the window made to cover
  // the display by hand (SDL would draw for the display's size in a window left as it was).
  void toggle_fullscreen();
  // The window's icon: side x side pixels, 0xAARRGGBB.
  void set_icon(const std::vector<uint32_t>& pixels, int side);
  // Lines of text in a box over the picture (none: no box).
  void set_overlay(const std::vector<std::string>& lines);
  // A line of text in a box at the bottom of the picture, over the other box (empty: none).
  // The text is the font's: ASCII.
  void set_message(const std::string& text);

 private:
  // The steps of the constructor, and the undoing of what they made.
  // Starts SDL's video on a display that shows the window (name: whose messages Wayland's
  // library's are, once a window is open).
  void start_video(const std::string& name);
  // The window at its first size, which it returns.
  SDL_Point open_window(const PresenterOptions& options);
  void make_renderer();
  void close();
  // "cannot open a window: " what and SDL's reason.
  [[noreturn]] void fail(const char* what) const;
  // The X11 display and window SDL has, when the window is on X11.
  bool x11_info(void** display, unsigned long* window) const;
  void fit();
  // Where the screen's r is in the window, at a whole scale.
  SDL_Rect window_rect(const Rect& r) const;
  void draw(const Rect& r);
  // Whether a window manager makes the window fullscreen when asked: always but on X11, where
  // only one that says so (EWMH) does.
  bool fullscreen_granted() const;
  void cover_display(bool cover);
  // Out of SDL's fullscreen, asked for at the start, into covering the display.
  void cover_from_the_start(int w, int h);
  // A picture-sized texture, clear but for the lines in a box (at the bottom, or centred).
  SDL_Texture* box(const std::vector<std::string>& lines, bool bottom);

  const sdl::Library* sdl_ = nullptr;
  bool video_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* overlay_ = nullptr;       // while shown
  SDL_Texture* message_ = nullptr;       // while shown
  int shape_h_ = pc98::Screen::kHeight;  // the picture's height at 640 wide
  bool smooth_ = false;
  SDL_Rect target_{};   // where the texture goes in the window, in pixels
  bool keeps_ = false;  // the renderer keeps its picture from one present to the next
  bool stale_ = true;
  SDL_Rect uncovered_{};  // where the window was before it covered the display; w 0: it does not
  // The frame under way: drawn whole at its end, or each part as it comes; what changed.
  bool whole_ = false, direct_ = false;
  Damage frame_;
};

}  // namespace kx98
