/*
 * Opens FFmpeg's four libraries at run time and fills a table of pointers to the functions named
 * in the header's lists. library() is the way in: its static holder is given load_av, which opens
 * the libraries and then binds the names, each from the library its list belongs to.
 */
#include "frontend/record/av_library.h"

#include "frontend/app/dynamic_library.h"
#include "frontend/app/i18n.h"

namespace kx98::av {

namespace {

// The # operator quotes its argument unexpanded, hence the second macro around it.
#define KX98_AV_QUOTE(x) #x
#define KX98_AV_TEXT(x) KX98_AV_QUOTE(x)  // x's value, not its name
// Adjacent literals join into one name: "avutil" with a major version of 59 gives
// "libavutil.so.59".
#define KX98_AV_SONAME(lib, major) "lib" lib ".so." KX98_AV_TEXT(major)

// 24 bytes hold each name and its terminating zero; a longer one would not compile.
constexpr char kPackages[][24] = {"libavcodec" KX98_AV_TEXT(LIBAVCODEC_VERSION_MAJOR),
                                  "libavformat" KX98_AV_TEXT(LIBAVFORMAT_VERSION_MAJOR),
                                  "libswscale" KX98_AV_TEXT(LIBSWSCALE_VERSION_MAJOR)};

Library load_av() {
  // By the sonames of the ABIs the headers belong to, each after those it needs. Never
  // closed: the encoders may keep threads until the process ends.
  const std::string install =
      trf("install the packages {0}, {1} and {2}", kPackages[0], kPackages[1], kPackages[2]);
  const auto open = [&install](const char* soname) {
    return DynamicLibrary("FFmpeg", {soname}, install, DynamicLibrary::Binding::now);
  };
  const DynamicLibrary avutil = open(KX98_AV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR));
  const DynamicLibrary avcodec = open(KX98_AV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR));
  const DynamicLibrary avformat = open(KX98_AV_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR));
  const DynamicLibrary swscale = open(KX98_AV_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR));
  Library l;
// The one name serves twice, as the member to fill and, quoted, as the symbol to look up.
#define KX98_AV_BIND(from, name) from.bind(l.name, #name);
#define KX98_AV_FROM_AVUTIL(name) KX98_AV_BIND(avutil, name)
#define KX98_AV_FROM_AVCODEC(name) KX98_AV_BIND(avcodec, name)
#define KX98_AV_FROM_AVFORMAT(name) KX98_AV_BIND(avformat, name)
#define KX98_AV_FROM_SWSCALE(name) KX98_AV_BIND(swscale, name)
  KX98_AVUTIL_FUNCTIONS(KX98_AV_FROM_AVUTIL)
  KX98_AVCODEC_FUNCTIONS(KX98_AV_FROM_AVCODEC)
  KX98_AVFORMAT_FUNCTIONS(KX98_AV_FROM_AVFORMAT)
  KX98_SWSCALE_FUNCTIONS(KX98_AV_FROM_SWSCALE)
#undef KX98_AV_FROM_SWSCALE
#undef KX98_AV_FROM_AVFORMAT
#undef KX98_AV_FROM_AVCODEC
#undef KX98_AV_FROM_AVUTIL
#undef KX98_AV_BIND
  return l;
}

}  // namespace

const Library& library() {
  static const LoadedOnce<Library> loaded(load_av);
  return loaded.get();
}

}  // namespace kx98::av
