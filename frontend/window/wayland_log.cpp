/*
 * Installs a handler for libwayland-client's log that either keeps messages in memory or prints
 * them with a prefix. hold_wayland_log starts the keeping, and release_wayland_log hands the lines
 * over and switches the same handler to printing.
 */
#include "frontend/window/wayland_log.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace kx98 {

namespace {

// Guards the three variables below, which the handler shares with hold and release.
std::mutex g_mutex;
bool g_holding = false;
std::string g_prefix;
std::vector<std::string> g_held;
constexpr size_t kMaxHeld = 16;

void on_message(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::string line(text);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  // Its own word for every message, which the prefix says better.
  if (line.rfind("error: ", 0) == 0) line.erase(0, 7);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_holding) {
    // Past kMaxHeld further lines are dropped, so the earliest ones survive.
    if (g_held.size() < kMaxHeld) g_held.push_back(std::move(line));
  } else {
    std::fprintf(stderr, "%swayland: %s\n", g_prefix.c_str(), line.c_str());
  }
}

}  // namespace

void hold_wayland_log() {
  // The library stays loaded for the process's life: its handler is this file's function.
  static void* const library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) return;
  using Handler = void (*)(const char*, va_list);
  const auto set_handler =
      reinterpret_cast<void (*)(Handler)>(dlsym(library, "wl_log_set_handler_client"));
  if (set_handler == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Set before the handler goes in, so that its first message is already held.
    g_holding = true;
  }
  set_handler(on_message);
}

std::vector<std::string> release_wayland_log(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_holding = false;
  g_prefix = prefix;
  // Leaves g_held empty, so a later hold starts afresh.
  return std::exchange(g_held, {});
}

}  // namespace kx98
