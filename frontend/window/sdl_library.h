#pragma once
// SDL2, loaded when a window is first asked for and not before: the headless subcommands
// (record, shot, run, marker, def) then start without it and the ~56 libraries it pulls in.
//
// SDL itself is loaded (dlopen of its soname), rather than the window code being put in a
// module of its own or behind a second executable: the window code stays in the one static
// library with everything it calls (sessions, the machine, the outputs a quit removes), so no
// state is split across two copies and no symbols need exporting, and the installed kx98
// finds SDL where the system's loader finds any library, with nothing to locate beside the
// executable. The price is this list: every SDL function the window code calls is named in
// it, and the build refuses a call that bypasses it (kx98 does not link SDL).
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <string>

namespace kx98::sdl {

#define KX98_SDL_FUNCTIONS(X)           \
  X(SDL_GetError)                       \
  X(SDL_SetHint)                        \
  X(SDL_SetHintWithPriority)            \
  X(SDL_InitSubSystem)                  \
  X(SDL_Quit)                           \
  X(SDL_RegisterEvents)                 \
  X(SDL_PushEvent)                      \
  X(SDL_PollEvent)                      \
  X(SDL_HasEvents)                      \
  X(SDL_WaitEventTimeout)               \
  X(SDL_CreateWindow)                   \
  X(SDL_DestroyWindow)                  \
  X(SDL_CreateRenderer)                 \
  X(SDL_DestroyRenderer)                \
  X(SDL_GetRendererInfo)                \
  X(SDL_RenderSetClipRect)              \
  X(SDL_SetRenderDrawColor)             \
  X(SDL_RenderClear)                    \
  X(SDL_RenderCopy)                     \
  X(SDL_RenderPresent)                  \
  X(SDL_RenderFlush)                    \
  X(SDL_UpdateWindowSurfaceRects)       \
  X(SDL_CreateTexture)                  \
  X(SDL_DestroyTexture)                 \
  X(SDL_LockTexture)                    \
  X(SDL_UnlockTexture)                  \
  X(SDL_GetCurrentVideoDriver)          \
  X(SDL_GetDisplayUsableBounds)         \
  X(SDL_GetRendererOutputSize)          \
  X(SDL_SetTextureScaleMode)            \
  X(SDL_SetTextureBlendMode)            \
  X(SDL_UpdateTexture)                  \
  X(SDL_SetWindowTitle)                 \
  X(SDL_SetWindowFullscreen)            \
  X(SDL_GetWindowFlags)                 \
  X(SDL_GetWindowDisplayIndex)          \
  X(SDL_GetDisplayBounds)               \
  X(SDL_GetWindowPosition)              \
  X(SDL_SetWindowPosition)              \
  X(SDL_GetWindowSize)                  \
  X(SDL_SetWindowSize)                  \
  X(SDL_GetWindowWMInfo)                \
  X(SDL_CreateRGBSurfaceWithFormatFrom) \
  X(SDL_SetWindowIcon)                  \
  X(SDL_FreeSurface)

// SDL's functions, under their own names.
struct Library {
#define KX98_SDL_POINTER(name) decltype(&::name) name = nullptr;
  KX98_SDL_FUNCTIONS(KX98_SDL_POINTER)
#undef KX98_SDL_POINTER
};

// Loads SDL on the first call and returns its functions, the same each time; throws Failure
// saying why when it cannot be loaded, and which package brings it.
const Library& library();

}  // namespace kx98::sdl
