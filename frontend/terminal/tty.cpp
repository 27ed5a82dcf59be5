#include "frontend/terminal/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"

namespace kx98 {

namespace {

// What restore_now needs, set up before the terminal's modes change: a signal handler reads it
// as it is, without locks or allocation.
struct Saved {
  int in = -1, out = -1;
  termios modes{};
  int out_flags = 0;
  char leave[256] = {};
  size_t leave_len = 0;
};
Saved g_saved;
std::atomic<bool> g_active{false};

// CAN ends a sequence cut off midway (a sixel or kitty image); then the attributes, the
// cursor, the main screen.
constexpr char kLeave[] = "\x18\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[2J";

void write_all_blocking(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd pfd{fd, POLLOUT, 0};
      if (poll(&pfd, 1, 500) <= 0) return;  // a terminal that takes nothing more is let go
      continue;
    }
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

Tty::Tty(int in, int out) : in_(in), out_(out) {
  if (!isatty(out) || !isatty(in))
    throw Failure{kRuntimeStatus,
                  tr("the terminal player needs a terminal on standard input and output")};
  if (tcgetattr(in, &g_saved.modes) != 0)
    throw Failure{kRuntimeStatus, trf("cannot read the terminal's modes: {0}", error_text(errno))};
  g_saved.in = in;
  g_saved.out = out;
  g_saved.out_flags = fcntl(out, F_GETFL);
  std::memcpy(g_saved.leave, kLeave, sizeof kLeave - 1);
  g_saved.leave_len = sizeof kLeave - 1;
  g_active = true;
  enter();
}

void Tty::enter() {
  termios raw = g_saved.modes;
  cfmakeraw(&raw);
  // Output as it is written: the picture's sequences are the terminal's, line ends included.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(in_, TCSANOW, &raw);
  fcntl(out_, F_SETFL, g_saved.out_flags | O_NONBLOCK);
  write_all_blocking(out_, kEnter, sizeof kEnter - 1);
}

Tty::~Tty() {
  // What is still queued goes first, as long as the terminal takes it at once.
  drain(200);
  restore_now();
}

void Tty::set_leave_extra(std::string extra) {
  // Before the rest of the leave sequence; what does not fit is left out.
  const size_t n = std::min(extra.size(), sizeof g_saved.leave - 1 - (sizeof kLeave - 1));
  std::memcpy(g_saved.leave, extra.data(), n);
  std::memcpy(g_saved.leave + n, kLeave, sizeof kLeave - 1);
  g_saved.leave_len = n + sizeof kLeave - 1;
}

void Tty::restore_now() {
  if (!g_active.exchange(false)) return;
  // Blocking again, so that the leave sequence goes out whole.
  fcntl(g_saved.out, F_SETFL, g_saved.out_flags & ~O_NONBLOCK);
  write_all_blocking(g_saved.out, g_saved.leave, g_saved.leave_len);
  tcsetattr(g_saved.in, TCSAFLUSH, &g_saved.modes);
  fcntl(g_saved.out, F_SETFL, g_saved.out_flags);
}

Tty::Size Tty::size() const {
  Size s;
  winsize ws{};
  if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    s.cols = ws.ws_col;
    s.rows = ws.ws_row;
    s.xpixel = ws.ws_xpixel;
    s.ypixel = ws.ws_ypixel;
  }
  return s;
}

bool Tty::write(std::string_view bytes) {
  if (written_ == buffer_.size()) {
    buffer_.clear();
    written_ = 0;
  }
  buffer_.append(bytes);
  return flush();
}

bool Tty::flush() {
  while (written_ < buffer_.size()) {
    const ssize_t w = ::write(out_, buffer_.data() + written_, buffer_.size() - written_);
    if (w > 0) {
      written_ += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  buffer_.clear();
  written_ = 0;
  return true;
}

size_t Tty::queued() const {
  int n = 0;
  if (ioctl(out_, TIOCOUTQ, &n) != 0 || n < 0) return 0;
  return static_cast<size_t>(n);
}

void Tty::drain(int timeout_ms) {
  while (unwritten() > 0) {
    if (!flush()) return;
    if (unwritten() == 0) return;
    pollfd pfd{out_, POLLOUT, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0) return;
  }
}

}  // namespace kx98
