/*
 * Keeps the last SIGINT or SIGTERM in a flag, which quit_status turns into an exit status when
 * asked; the handler does nothing more.
 */
#include "frontend/app/quit_signals.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "frontend/app/output_file.h"

namespace kx98 {

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void on_signal(int sig) {
  g_signal = sig;
}

}  // namespace

QuitSignals::QuitSignals() {
  // Forgets a signal from an earlier QuitSignals, before the handlers go in, so that a new one is
  // not wiped out.
  g_signal = 0;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &old_int_);
  sigaction(SIGTERM, &sa, &old_term_);
}

QuitSignals::~QuitSignals() {
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGTERM, &old_term_, nullptr);
}

int QuitSignals::quit_status() const {
  if (g_signal == 0) return 0;
  return g_signal == SIGTERM ? kTerminateStatus : kQuitStatus;
}

void block_quit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void quit_now(int status) {
  discard_open_outputs();
  // _Exit runs no destructors or atexit handlers, so the flush is done here.
  std::fflush(stdout);
  std::_Exit(status);
}

}  // namespace kx98
