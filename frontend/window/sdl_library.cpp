#include "frontend/window/sdl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace kx98::sdl {

namespace {

// The soname of SDL 2's ABI, the library the headers belong to.
constexpr const char* kSoname = "libSDL2-2.0.so.0";

struct Loaded {
  Library library;
  bool ok = false;
  std::string error;
};

Loaded load_once() {
  Loaded l;
  // Never closed: SDL keeps threads and handlers of its own until the process ends. Bound
  // lazily: SDL brings some fifty libraries with it (audio codecs among them), and binding
  // every function of them all at once costs the window's start more than what it calls.
  void* handle = dlopen(kSoname, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    l.error = std::string("cannot load SDL2 (") + (why != nullptr ? why : kSoname) +
              "); install the package libsdl2-2.0-0";
    return l;
  }
#define KX98_SDL_RESOLVE(name)                                                             \
  l.library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));              \
  if (l.library.name == nullptr) {                                                         \
    l.error = std::string("cannot load SDL2: ") + kSoname + " has no " #name " (too old)"; \
    return l;                                                                              \
  }
  KX98_SDL_FUNCTIONS(KX98_SDL_RESOLVE)
#undef KX98_SDL_RESOLVE
  l.ok = true;
  return l;
}

}  // namespace

const Library* load(std::string* error) {
  static const Loaded loaded = load_once();
  if (!loaded.ok) {
    if (error != nullptr) *error = loaded.error;
    return nullptr;
  }
  return &loaded.library;
}

}  // namespace kx98::sdl
