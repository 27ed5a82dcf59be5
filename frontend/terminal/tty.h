#pragma once
// The terminal the player draws on, and leaving it as it was. While a Tty lives, the terminal
// is in raw mode (keys come as they are typed, Ctrl-C among them, nothing echoed), on its
// alternate screen, with the cursor hidden; its end puts back the modes it found, clears the
// graphics and shows the cursor: on a normal end, on an error (the destructor), and on a
// signal that ends the run (restore_now, which a signal handler may call).
//
// Output is non-blocking: write() takes what the terminal takes now and keeps the rest, so
// that a slow terminal or link never holds up the player (see frame_pacer.h).
#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kx98 {

class Tty {
 public:
  // in: the terminal's input (standard input), out: its output (standard output). Throws
  // Failure when out is no terminal.
  Tty(int in, int out);
  ~Tty();
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  int in() const { return in_; }
  int out() const { return out_; }
  // The terminal's size in cells, and in pixels where it says (0 otherwise).
  struct Size {
    int cols = 80, rows = 24, xpixel = 0, ypixel = 0;
  };
  Size size() const;

  // Queues bytes and writes what the terminal takes now; false when the terminal went away
  // (EIO, EPIPE: a lost connection).
  bool write(std::string_view bytes);
  // Writes more of what is queued; false when the terminal went away.
  bool flush();
  size_t unwritten() const { return buffer_.size() - written_; }
  // Bytes the terminal's output queue still holds (0 where it does not tell).
  size_t queued() const;
  // Writes everything, waiting for the terminal up to timeout_ms (the restore, the queries).
  void drain(int timeout_ms);

  // What the end sends (before the modes come back): kitty's images deleted, say.
  void set_leave_extra(std::string extra);
  // Puts the terminal back at once: what is queued is dropped (a partly written escape
  // sequence ends with a cancel), the leave sequence written and the modes set back.
  // Async-signal-safe; the first call does it, the later ones nothing.
  static void restore_now();

 private:
  void enter();

  int in_, out_;
  std::string buffer_;
  size_t written_ = 0;
};

}  // namespace kx98
