#pragma once
// libwebp and libwebpmux, loaded when a WebP is first asked for and not before: every other
// subcommand and format then starts without them, whose loading and binding a shot's start-up
// otherwise pays. As for FFmpeg (av_library.h), the libraries are opened by their sonames,
// every function the WebP writer calls is named here, and kx98 does not link them, so that the
// build refuses a call that bypasses the list. The headers' inline set-up functions call the
// ...Internal ones with the headers' ABI versions, which the writer passes itself.
#include <webp/encode.h>
#include <webp/mux.h>

namespace kx98::webp {

#define KX98_WEBP_FUNCTIONS(X) \
  X(WebPConfigInitInternal)    \
  X(WebPPictureInitInternal)   \
  X(WebPPictureAlloc)          \
  X(WebPPictureFree)           \
  X(WebPFree)
#define KX98_WEBPMUX_FUNCTIONS(X)       \
  X(WebPAnimEncoderOptionsInitInternal) \
  X(WebPAnimEncoderNewInternal)         \
  X(WebPAnimEncoderAdd)                 \
  X(WebPAnimEncoderAssemble)            \
  X(WebPAnimEncoderGetError)            \
  X(WebPAnimEncoderDelete)

// libwebp's and libwebpmux's functions, under their own names.
struct Library {
#define KX98_WEBP_POINTER(name) decltype(&::name) name = nullptr;
  KX98_WEBP_FUNCTIONS(KX98_WEBP_POINTER)
  KX98_WEBPMUX_FUNCTIONS(KX98_WEBP_POINTER)
#undef KX98_WEBP_POINTER
};

// Loads the libraries on the first call and returns their functions, the same each time;
// throws Failure saying why when they cannot be loaded, and which packages bring them.
const Library& library();

}  // namespace kx98::webp
