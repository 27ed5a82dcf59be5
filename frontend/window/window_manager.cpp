#include "frontend/window/window_manager.h"

#include <dlfcn.h>

#include <algorithm>
#include <vector>

namespace kx98 {

namespace {

using Atom = unsigned long;

// Xlib's functions this needs, declared as Xlib does (Window and Atom are unsigned longs).
struct Xlib {
  Atom (*intern)(void*, const char*, int) = nullptr;
  unsigned long (*root)(void*) = nullptr;
  int (*get)(void*, unsigned long, Atom, long, long, int, Atom, Atom*, int*, unsigned long*,
             unsigned long*, unsigned char**) = nullptr;
  int (*release)(void*) = nullptr;

  bool ok() const { return intern && root && get && release; }
};

Xlib loaded_xlib() {
  Xlib x;
  // Already loaded by SDL, and kept loaded while its video lasts.
  void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (lib == nullptr) return x;
  x.intern = reinterpret_cast<decltype(x.intern)>(dlsym(lib, "XInternAtom"));
  x.root = reinterpret_cast<decltype(x.root)>(dlsym(lib, "XDefaultRootWindow"));
  x.get = reinterpret_cast<decltype(x.get)>(dlsym(lib, "XGetWindowProperty"));
  x.release = reinterpret_cast<decltype(x.release)>(dlsym(lib, "XFree"));
  dlclose(lib);
  return x;
}

// The root window's 32-bit values (atoms, windows) under a name; none when it has none.
std::vector<unsigned long> root_values(const Xlib& x, void* display, const char* name) {
  std::vector<unsigned long> out;
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  constexpr Atom kAnyType = 0;
  if (x.get(display, x.root(display), x.intern(display, name, 0), 0, 4096, 0, kAnyType, &type,
            &format, &n, &after, &data) != 0 ||
      data == nullptr)
    return out;
  // Xlib hands 32-bit values over as longs.
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  if (format == 32) out.assign(values, values + n);
  x.release(data);
  return out;
}

}  // namespace

bool x11_grants_fullscreen(void* display) {
  const Xlib x = loaded_xlib();
  if (!x.ok() || display == nullptr) return true;
  if (root_values(x, display, "_NET_SUPPORTING_WM_CHECK").empty()) return false;
  const std::vector<unsigned long> supported = root_values(x, display, "_NET_SUPPORTED");
  return std::find(supported.begin(), supported.end(),
                   x.intern(display, "_NET_WM_STATE_FULLSCREEN", 0)) != supported.end();
}

}  // namespace kx98
