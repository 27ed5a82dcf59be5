#pragma once
// Quitting a window at once: SIGINT and SIGTERM caught for the window's life and seen by its
// event loop, which leaves without waiting for the program.
#include <csignal>

namespace kx98 {

// Exit statuses of a quit that does not wait for the program.
inline constexpr int kQuitStatus = 130;       // second close, SIGINT
inline constexpr int kTerminateStatus = 143;  // SIGTERM

// Catches SIGINT and SIGTERM while it lives; the handlers before it come back after it.
class QuitSignals {
 public:
  QuitSignals();
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // The exit status the signal caught so far asks for; 0 when none was caught.
  int quit_status() const;

 private:
  struct sigaction old_int_ {
  }, old_term_{};
};

// Blocks SIGINT and SIGTERM on the calling thread (the machine thread), so that they reach
// the thread of the event loop.
void block_quit_signals();

// Leaves at once: the outputs still open are removed, what the program printed is flushed.
[[noreturn]] void quit_now(int status);

}  // namespace kx98
