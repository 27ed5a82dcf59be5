/*
 * Plays a program's screen in a text terminal from a single poll() loop. run_in_terminal() builds
 * a TerminalScreen, which takes over the signals and then the terminal, asks it what it can do and
 * fits the picture; run() then repeats step() until the machine thread is done. A step turns
 * signals and typed bytes into machine keys or host commands, draws changed pixels when the pacer
 * allows it, and rewrites the bottom row if its text differs. The wake callback only writes to an
 * eventfd and the signal handler only to a pipe, so both do no more than end the poll(). finish()
 * comes after run().
 */
#include "frontend/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/quit_signals.h"
#include "frontend/app/text_font.h"
#include "frontend/player/machine_thread.h"
#include "frontend/player/messages.h"
#include "frontend/player/screenshot_name.h"
#include "frontend/player/steady_clock.h"
#include "frontend/terminal/fit.h"
#include "frontend/terminal/frame_pacer.h"
#include "frontend/terminal/key_decoder.h"
#include "frontend/terminal/picture.h"
#include "frontend/terminal/tty.h"
#include "machine/key_codes.h"
#include "machine/screen.h"

namespace kx98 {

namespace {

// How long the terminal may take to answer the queries (over SSH, a round trip or two).
constexpr int kQueryTimeoutMs = 300;
// A lone ESC with nothing after it for this long is the Escape key, not a sequence's start.
constexpr int kEscapeWaitMs = 30;
// Bytes the terminal's output queue may hold when a new picture is encoded: about a picture in
// cells, a small part of one in sixel.
constexpr size_t kQueueBudget = 64 * 1024;

// Global because a signal handler is given nothing but the signal's number. There can be only one
// TerminalSignals at a time.
int g_signal_pipe[2] = {-1, -1};

// Does only what a signal handler may: write() is async-signal-safe, and errno is put back so that
// the code it interrupted does not see this write's error.
extern "C" void on_terminal_signal(int sig) {
  const int saved = errno;
  const auto b = static_cast<unsigned char>(sig);
  if (::write(g_signal_pipe[1], &b, 1) < 0) {
    // Full: signals enough are waiting already.
  }
  errno = saved;
}

// The signals that end or resize the run, read by the loop from a pipe; SIGPIPE ignored, so
// that a lost terminal shows as a failed write.
class TerminalSignals {
 public:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH};

  TerminalSignals() {
    // The pipe comes before the handlers, which write to it. O_NONBLOCK serves both ends: the
    // handler cannot hang on a full pipe, and take() can read until nothing is left.
    if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
      throw Failure{kRuntimeStatus, trf("cannot watch for signals: {0}", error_text(errno))};
    struct sigaction sa {};
    sa.sa_handler = on_terminal_signal;
    sigemptyset(&sa.sa_mask);
    // poll() is not restarted even with SA_RESTART; it fails with EINTR, which step() lets pass.
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &sa, &old_[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe_);
  }
  ~TerminalSignals() {
    // The old handlers come back before the pipe closes, or a late signal would write to a closed
    // descriptor.
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old_[i], nullptr);
    sigaction(SIGPIPE, &old_pipe_, nullptr);
    close(g_signal_pipe[0]);
    close(g_signal_pipe[1]);
  }
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  int fd() const { return g_signal_pipe[0]; }
  // The signals since the last call, in the order they came, one byte each. It returns at once
  // with an empty list when there are none.
  std::vector<int> take() const {
    std::vector<int> out;
    unsigned char buf[64];
    ssize_t n = 0;
    while ((n = read(fd(), buf, sizeof buf)) > 0)
      for (ssize_t i = 0; i < n; ++i) out.push_back(buf[i]);
    return out;
  }

 private:
  struct sigaction old_[std::size(kSignals)]{};
  struct sigaction old_pipe_ {};
};

// row counts from 0 and the terminal from 1: row 23 gives ESC[24;1H. The row is cleared first, so
// an empty text wipes it. The last column stays free, so that the text cannot make the terminal
// wrap or scroll.
std::string status_line(int row, int cols, const std::string& text) {
  std::string line = "\x1b[" + std::to_string(row + 1) + ";1H\x1b[0m\x1b[2K";
  line += cut_to_columns(text, cols - 1);
  return line;
}

// A negative fd means nobody asked. Standard input, output and error are left open; a higher
// descriptor is closed, so it can be used only once.
void signal_ready(int fd) {
  if (fd < 0) return;
  if (write(fd, "ready\n", 6) < 0) {
    // A reader that went away costs the run nothing.
  }
  if (fd > 2) close(fd);
}

// The figures of the run, kept for after the terminal is back.
struct TerminalStats {
  PixelMode mode = PixelMode::symbols;
  Colors colors = Colors::c16;
  Fit fit;
  CellSize cell;
  bool cell_known = false;
  uint64_t pictures = 0, frames = 0, bytes = 0;
  double seconds = 0;
};

// pictures comes from the machine thread and frames from the pacer. The difference is held at 0,
// since unsigned numbers would wrap if frames were the larger.
void print_terminal_stats(const TerminalStats& s) {
  std::fprintf(stderr,
               "kx98 play: stats: terminal %s, %s colours, %d x %d cells at %d,%d of %d x %d px "
               "(%s); pictures %llu, frames sent %llu, dropped %llu; bytes %llu (%.0f per "
               "second)\n",
               pixel_mode_name(s.mode), colors_name(s.colors), s.fit.cols, s.fit.rows, s.fit.col,
               s.fit.row, s.cell.width, s.cell.height, s.cell_known ? "queried" : "assumed",
               static_cast<unsigned long long>(s.pictures),
               static_cast<unsigned long long>(s.frames),
               static_cast<unsigned long long>(s.pictures > s.frames ? s.pictures - s.frames : 0),
               static_cast<unsigned long long>(s.bytes),
               s.seconds > 0 ? static_cast<double>(s.bytes) / s.seconds : 0.0);
}

// The order of the members matters. signals_ precedes tty_, so a signal during the queries waits
// in the pipe; typed_ precedes caps_, whose initializer fills it; wake_fd_ precedes machine_,
// whose callback writes to it. Destruction runs the other way, so machine_ goes while wake_fd_ and
// tty_ still exist. options_ is a reference: the caller's options must outlive this object.
class TerminalScreen {
 public:
  TerminalScreen(SeekRun& run, const TerminalOptions& options);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  int run();
  // The terminal back as it was, then the figures of the run and what it had to say.
  void finish();
  TerminalStats stats() const;

 private:
  void step();
  int timeout_ms() const;
  void handle_signals();
  void read_keys();
  void keys(const std::vector<TerminalKey>& keys);
  void interrupt();
  void command(HostCommand c);
  void toggle_help();
  void refit();
  void draw_picture();
  void write_status();
  std::string status_text() const;
  void message(const std::string& text);
  void write_screenshot();
  // Bytes of a picture, and bytes of anything else (counted as sent, not as a picture's).
  void send(std::string_view bytes);
  void send_other(std::string_view bytes);
  [[noreturn]] void quit(int status);

  const TerminalOptions& options_;
  const TerminalSignals signals_;
  Tty tty_;
  std::string typed_;  // keys typed while the terminal was asked about itself
  const Capabilities caps_;
  TerminalPicture picture_;
  FramePacer pacer_{kQueueBudget};
  std::vector<uint32_t> frame_;
  int wake_fd_;
  MachineThread machine_;
  KeyDecoder decoder_;
  KeyRouter router_;
  int64_t last_key_ns_ = 0;
  Messages messages_;
  std::string status_;  // on the bottom row now
  Tty::Size size_;
  int interrupts_ = 0;
  bool help_ = false;
  bool ready_ = false;
  int64_t start_ns_ = 0;
  std::vector<std::string> notes_;
};

// The terminal is asked even when both options are given, because its cell size and sixel display
// mode come from the answers too. Keys that arrive among the answers end up in typed.
Capabilities chosen(Tty& tty, const TerminalOptions& options, std::string& typed) {
  Capabilities c = detect_capabilities(tty, kQueryTimeoutMs, typed);
  if (options.mode) c.mode = *options.mode;
  if (options.colors) c.colors = *options.colors;
  return c;
}

TerminalScreen::TerminalScreen(SeekRun& run, const TerminalOptions& options)
    : options_(options),
      tty_(STDIN_FILENO, STDOUT_FILENO),
      caps_(chosen(tty_, options, typed_)),
      picture_(caps_.mode, caps_.colors),
      frame_(static_cast<size_t>(pc98::Screen::kWidth) * pc98::Screen::kHeight),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      machine_(run, require_font(), options.stats, [this] {
        const uint64_t one = 1;
        if (::write(wake_fd_, &one, sizeof one) < 0) {
          // Full: a wake is on its way already.
        }
      }) {
  std::string leave = picture_.leave();
  if (caps_.mode == PixelMode::sixel && caps_.sixel_display_mode) {
    // Sixel images at the cursor while the player draws; the terminal's own mode after it.
    send_other("\x1b[?80l");
    leave += "\x1b[?80h";
  }
  tty_.set_leave_extra(leave);
  // Last, because it draws on the whole object: the terminal's size, the picture, the pacer and
  // the status text.
  refit();
}

TerminalScreen::~TerminalScreen() {
  // A run left early (an error) ends the program, so that the machine thread can be joined.
  machine_.close();
  machine_.press(pc98::keys::kEsc.scan, pc98::keys::kEsc.code);
}

int TerminalScreen::run() {
  start_ns_ = steady_now_ns();
  machine_.start();
  // Keys typed during the queries go in once the machine has started. last_key_ns_ is still 0, so
  // an ESC left waiting at their end is flushed in the first step unless more bytes come.
  keys(decoder_.feed(std::exchange(typed_, {})));
  while (!machine_.done()) step();
  const int status = machine_.join();
  // A screenshot that became ready after the last step would be lost without this.
  write_screenshot();
  return status;
}

// Restoring comes before printing, as text written to the player's alternate screen would vanish
// with it. The 500 ms bound each wait for the terminal, not the whole drain.
void TerminalScreen::finish() {
  tty_.drain(500);
  Tty::restore_now();
  for (const std::string& n : notes_) std::fprintf(stderr, "%s\n", n.c_str());
  if (!options_.stats) return;
  const TerminalStats s = stats();
  machine_.print_stats(s.frames);
  print_terminal_stats(s);
}

// One round of the loop. Signals come first, so that a quit does not wait behind keys or a
// picture. After an EINTR all revents are still 0, and the byte in the signal pipe ends the next
// poll() at once.
void TerminalScreen::step() {
  pollfd fds[4] = {{tty_.in(), POLLIN, 0},
                   {wake_fd_, POLLIN, 0},
                   {signals_.fd(), POLLIN, 0},
                   {tty_.out(), static_cast<short>(tty_.unwritten() > 0 ? POLLOUT : 0), 0}};
  if (poll(fds, 4, timeout_ms()) < 0 && errno != EINTR)
    throw Failure{kRuntimeStatus, trf("cannot wait for the terminal: {0}", error_text(errno))};
  if (fds[2].revents != 0) handle_signals();
  if (fds[1].revents != 0) {
    uint64_t n = 0;
    // Reading sets the eventfd's counter back to 0, so several wakes count as one. Left unread, it
    // would keep poll() from sleeping.
    if (read(wake_fd_, &n, sizeof n) < 0) {
      // Read by nobody else: nothing to do.
    }
  }
  if (fds[0].revents != 0) read_keys();
  // Comes after read_keys(), so that the rest of a sequence that has just arrived joins its ESC
  // and starts the wait anew.
  if (decoder_.waiting() && steady_now_ns() - last_key_ns_ >= kEscapeWaitMs * 1'000'000LL)
    keys(decoder_.flush());
  // flush() is false only for a real write error; a terminal that is merely full counts as success
  // and is tried again.
  if (fds[3].revents != 0 && !tty_.flush()) quit(kHangupStatus);
  if (machine_.has_screen()) pacer_.changed();
  // With the help up no picture is drawn over it, though the pacer still hears of changes.
  if (!help_ && pacer_.due(tty_.unwritten(), tty_.queued())) draw_picture();
  write_screenshot();
  if (const auto landing = machine_.take_landing(); landing && landing->end)
    message(trf("{0} (end)", time_message(landing->t_ns)));
  // This comparison is the only trigger for the bottom row: it catches new messages, messages that
  // ran out, and changes of speed or pause.
  if (status_text() != status_) write_status();
}

// The time poll() may sleep, for the things that no descriptor announces. The first case that
// applies wins.
int TerminalScreen::timeout_ms() const {
  if (decoder_.waiting()) return kEscapeWaitMs;
  // A picture waits for the terminal's queue to go down: look again soon.
  if (pacer_.waiting() && tty_.unwritten() == 0) return 5;
  if (const auto until = messages_.until()) {
    // Rounded up so as not to wake just before the message ends: 12.4 ms left gives 13. The clamp
    // keeps a time already past from turning negative, which poll() takes as no limit.
    const int64_t left = (*until - steady_now_ns()) / 1'000'000 + 1;
    return static_cast<int>(std::clamp<int64_t>(left, 1, 200));
  }
  return 200;
}

void TerminalScreen::handle_signals() {
  for (const int sig : signals_.take()) {
    if (sig == SIGWINCH) {
      refit();
    } else if (sig == SIGINT) {
      // In raw mode the terminal sends Ctrl-C as a byte, which keys() handles; a SIGINT comes from
      // elsewhere and counts the same.
      interrupt();
    } else {
      quit(sig == SIGHUP ? kHangupStatus : kTerminateStatus);
    }
  }
}

void TerminalScreen::read_keys() {
  char buf[256];
  const ssize_t n = read(tty_.in(), buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // End of input or an error: the terminal is gone (a closed pty, a dropped connection).
  if (n <= 0) quit(kHangupStatus);
  last_key_ns_ = steady_now_ns();
  // Anything beyond 256 bytes stays in the terminal's input and makes the next poll() return at
  // once.
  keys(decoder_.feed(std::string_view(buf, static_cast<size_t>(n))));
}

// Ctrl-C interrupts unless the router is armed; then it goes to the router like any other key. A
// key with no machine equivalent is still routed, since it may complete a host command.
void TerminalScreen::keys(const std::vector<TerminalKey>& keys) {
  for (const TerminalKey& k : keys) {
    if (k.ctrl_c && !router_.armed()) {
      interrupt();
      continue;
    }
    const KeyAction a = router_.press(k.code, k.alt);
    if (a.machine && k.key) machine_.press(k.key->scan, k.key->code);
    if (a.command) command(*a.command);
  }
}

void TerminalScreen::interrupt() {
  // The first is a key for the program (ESC ends the logo), the second does not wait for it.
  if (++interrupts_ >= 2) quit(kQuitStatus);
  machine_.close();
  machine_.press(pc98::keys::kEsc.scan, pc98::keys::kEsc.code);
  message(tr("Ending (Ctrl-C again quits at once)"));
}

// Seeks are turned away first when the run has none. The machine thread is then offered the
// command, and only what it declines is handled here. A requested screenshot is picked up later by
// write_screenshot().
void TerminalScreen::command(HostCommand c) {
  const bool seek =
      c == HostCommand::seek_back || c == HostCommand::seek_forward || c == HostCommand::seek_start;
  if (seek && !machine_.can_seek()) {
    message(tr("No seeking in this run"));
  } else if (machine_.command(c)) {
    if (const auto text = machine_.message_of(c)) message(*text);
  } else if (c == HostCommand::screenshot) {
    machine_.request_screenshot();
  } else if (c == HostCommand::help) {
    toggle_help();
  } else if (c == HostCommand::fullscreen) {
    message(tr("A terminal is as large as its window"));
  }
}

void TerminalScreen::toggle_help() {
  help_ = !help_;
  if (!help_) {
    // The picture again, whole.
    send_other("\x1b[0m\x1b[2J");
    picture_.invalidate();
    status_.clear();
    pacer_.changed();
    return;
  }
  const Fit& f = picture_.fit();
  std::vector<std::string> lines{tr("kx98 host keys (F12, then the key)"), ""};
  for (const HostKeyHelp& h : host_key_help()) {
    std::string line = h.keys;
    line.resize(32, ' ');
    lines.push_back(line + tr(h.what));
  }
  lines.push_back(tr("Every other key goes to the machine."));
  std::string out = "\x1b[0m";
  for (size_t i = 0; i < lines.size() && static_cast<int>(i) < size_.rows - 1; ++i) {
    // Lines start at the picture's top left cell: with f.row 2 and f.col 10 the first goes to
    // ESC[3;11H. ESC[K clears the picture to the right of the cursor.
    out += "\x1b[" + std::to_string(f.row + 1 + static_cast<int>(i)) + ";" +
           std::to_string(f.col + 1) + "H\x1b[K";
    out += cut_to_columns(lines[i], size_.cols - f.col - 1);
  }
  send_other(out);
}

// Fits everything to the terminal's present size, at the start and on each SIGWINCH.
void TerminalScreen::refit() {
  size_ = tty_.size();
  // A terminal that says its size in pixels says its cell's; else what it answered before.
  CellSize cell = caps_.cell;
  // Terminals that do not know their pixels report 0. Asking for at least a pixel per cell keeps
  // the divisions from giving 0: 800 pixels over 100 columns make a cell 8 wide.
  if (size_.xpixel >= size_.cols && size_.ypixel >= size_.rows && size_.xpixel > 0)
    cell = CellSize{size_.xpixel / size_.cols, size_.ypixel / size_.rows};
  const Fit fit = options_.aspect ? fit_picture(size_.cols, size_.rows, cell, 4, 3)
                                  : fit_picture(size_.cols, size_.rows, cell, pc98::Screen::kWidth,
                                                pc98::Screen::kHeight);
  send_other("\x1b[0m\x1b[2J");
  picture_.place(fit, cell);
  status_.clear();
  pacer_.changed();
  if (help_) {
    // Set to false so that toggle_help() takes its opening branch and draws the text at the new
    // place, which place() must have set by now.
    help_ = false;
    toggle_help();
  }
}

// Brings frame_ up to date and sends what differs. frame_ keeps the pixels from earlier calls, as
// only changed rectangles are copied in.
void TerminalScreen::draw_picture() {
  Rect changed;
  machine_.compose([this, &changed](const Rect& r, const uint32_t* lines) {
    changed.add(r);
    for (int y = r.y0; y <= r.y1; ++y) {
      // lines begins at row r.y0 but its rows are full screen width, and r includes its last row
      // and column. For x 10 to 19 and y 5 to 6, ten pixels go to frame_ from 5 * 640 + 10 = 3210,
      // then ten more one row below.
      const uint32_t* from = lines + static_cast<size_t>(y - r.y0) * pc98::Screen::kWidth;
      std::copy(from + r.x0, from + r.x1 + 1,
                frame_.begin() + static_cast<ptrdiff_t>(y) * pc98::Screen::kWidth + r.x0);
    }
  });
  const std::string bytes = picture_.draw(frame_, changed);
  pacer_.sent(bytes.size());
  if (!bytes.empty()) send(bytes);
  if (!ready_) {
    ready_ = true;
    // Gives the first picture time to leave the buffer before the reader is told. The word goes
    // out even if the wait runs out.
    tty_.drain(1000);
    signal_ready(options_.ready_fd);
  }
}

// A message goes before the speed and pause texts. Running at normal speed gives an empty text,
// which clears the row.
std::string TerminalScreen::status_text() const {
  if (const auto m = messages_.at(steady_now_ns())) return *m;
  const Speed speed = machine_.speed();
  const bool paused = machine_.paused();
  if (speed.num == speed.den) return paused ? tr("Paused") : "";
  if (speed.num > speed.den) return paused ? tr("Paused, speed 2\u00d7") : tr("Speed 2\u00d7");
  return paused ? tr("Paused, speed 0.5\u00d7") : tr("Speed 0.5\u00d7");
}

void TerminalScreen::write_status() {
  status_ = status_text();
  const std::string line = status_line(size_.rows - 1, size_.cols, status_);
  send_other(line);
}

// Nothing is written here; the end of step() sees the new text and writes it.
void TerminalScreen::message(const std::string& text) {
  messages_.show(text, steady_now_ns());
}

// The outcome is also kept in notes_, because printing to standard error now would land in the
// middle of the picture.
void TerminalScreen::write_screenshot() {
  const auto shot = machine_.take_screenshot();
  if (!shot) return;
  std::string path, error;
  if (save_screenshot(shot->screen, shot->t_ns, options_.screenshot_dir, &path, &error)) {
    notes_.push_back(options_.name + ": " + trf("screenshot {0}", path));
    message(screenshot_message(path));
  } else {
    notes_.push_back(options_.name + ": " + error);
    message(tr("Screenshot failed (see the messages at the end)"));
  }
}

// Bytes the terminal does not take yet stay in tty_ and follow from step(); false means that it is
// gone.
void TerminalScreen::send(std::string_view bytes) {
  if (!tty_.write(bytes)) quit(kHangupStatus);
}

void TerminalScreen::send_other(std::string_view bytes) {
  pacer_.sent_other(bytes.size());
  send(bytes);
}

// Does not wait for queued output: bytes still in tty_'s buffer are dropped, and the figures of
// the run are not printed.
void TerminalScreen::quit(int status) {
  Tty::restore_now();
  for (const std::string& n : notes_) std::fprintf(stderr, "%s\n", n.c_str());
  quit_now(status);
}

TerminalStats TerminalScreen::stats() const {
  TerminalStats s;
  s.mode = caps_.mode;
  s.colors = caps_.colors;
  s.fit = picture_.fit();
  s.cell = caps_.cell;
  s.cell_known = caps_.cell_known;
  s.pictures = machine_.pictures();
  s.frames = pacer_.frames();
  s.bytes = pacer_.bytes();
  s.seconds = static_cast<double>(steady_now_ns() - start_ns_) / 1e9;
  return s;
}

}  // namespace

int run_in_terminal(SeekRun& run, const TerminalOptions& options) {
  // Checked before the terminal is touched, so the error appears on an ordinary screen.
  if (options.ready_fd >= 0 && fcntl(options.ready_fd, F_GETFD) < 0)
    throw Failure{kUsageStatus,
                  trf("--ready-fd {0}: not an open file descriptor", options.ready_fd)};
  TerminalScreen screen(run, options);
  const int status = screen.run();
  screen.finish();
  return status;
}

}  // namespace kx98
