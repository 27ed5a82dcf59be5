#include "frontend/record/av_library.h"

#include <dlfcn.h>

namespace kx98::av {

namespace {

#define KX98_AV_QUOTE(x) #x
#define KX98_AV_TEXT(x) KX98_AV_QUOTE(x)  // x's value, not its name
#define KX98_AV_SONAME(lib, major) "lib" lib ".so." KX98_AV_TEXT(major)

struct Part {
  const char* soname;  // the ABI the headers belong to
  const char* package;
};
constexpr Part kAvutil{KX98_AV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
                       "libavutil" KX98_AV_TEXT(LIBAVUTIL_VERSION_MAJOR)};
constexpr Part kAvcodec{KX98_AV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                        "libavcodec" KX98_AV_TEXT(LIBAVCODEC_VERSION_MAJOR)};
constexpr Part kAvformat{KX98_AV_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
                         "libavformat" KX98_AV_TEXT(LIBAVFORMAT_VERSION_MAJOR)};
constexpr Part kSwscale{KX98_AV_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
                        "libswscale" KX98_AV_TEXT(LIBSWSCALE_VERSION_MAJOR)};

struct Loaded {
  Library library;
  bool ok = false;
  std::string error;
};

Loaded load_once() {
  Loaded l;
  const std::string packages =
      std::string(kAvcodec.package) + ", " + kAvformat.package + " and " + kSwscale.package;
  // Never closed: the encoders may keep threads until the process ends.
  void* handles[4] = {};
  const Part parts[4] = {kAvutil, kAvcodec, kAvformat, kSwscale};
  for (int k = 0; k < 4; ++k) {
    handles[k] = dlopen(parts[k].soname, RTLD_NOW | RTLD_LOCAL);
    if (handles[k] == nullptr) {
      const char* why = dlerror();
      l.error = std::string("cannot load FFmpeg (") + (why != nullptr ? why : parts[k].soname) +
                "); install the packages " + packages;
      return l;
    }
  }
#define KX98_AV_RESOLVE(k, name)                                                        \
  l.library.name = reinterpret_cast<decltype(&::name)>(dlsym(handles[k], #name));       \
  if (l.library.name == nullptr) {                                                      \
    l.error = std::string("cannot load FFmpeg: ") + parts[k].soname + " has no " #name; \
    return l;                                                                           \
  }
#define KX98_AV_RESOLVE_0(name) KX98_AV_RESOLVE(0, name)
#define KX98_AV_RESOLVE_1(name) KX98_AV_RESOLVE(1, name)
#define KX98_AV_RESOLVE_2(name) KX98_AV_RESOLVE(2, name)
#define KX98_AV_RESOLVE_3(name) KX98_AV_RESOLVE(3, name)
  KX98_AVUTIL_FUNCTIONS(KX98_AV_RESOLVE_0)
  KX98_AVCODEC_FUNCTIONS(KX98_AV_RESOLVE_1)
  KX98_AVFORMAT_FUNCTIONS(KX98_AV_RESOLVE_2)
  KX98_SWSCALE_FUNCTIONS(KX98_AV_RESOLVE_3)
#undef KX98_AV_RESOLVE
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

}  // namespace kx98::av
