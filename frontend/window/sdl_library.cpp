#include "frontend/window/sdl_library.h"

#include "frontend/app/dynamic_library.h"
#include "frontend/app/i18n.h"

namespace kx98::sdl {

namespace {

Library load_sdl() {
  // By the soname of SDL 2's ABI, the library the headers belong to. Bound lazily: SDL brings
  // some fifty libraries with it (audio codecs among them), and binding every function of them
  // all at once costs the window's start more than what it calls. Never closed: SDL keeps
  // threads and handlers of its own until the process ends.
  const DynamicLibrary sdl("SDL2", {"libSDL2-2.0.so.0"}, tr("install the package libsdl2-2.0-0"),
                           DynamicLibrary::Binding::lazy);
  Library l;
#define KX98_SDL_BIND(name) sdl.bind(l.name, #name);
  KX98_SDL_FUNCTIONS(KX98_SDL_BIND)
#undef KX98_SDL_BIND
  return l;
}

}  // namespace

const Library& library() {
  static const LoadedOnce<Library> loaded(load_sdl);
  return loaded.get();
}

}  // namespace kx98::sdl
