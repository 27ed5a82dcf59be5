#include "frontend/record/webp_library.h"

#include "frontend/app/dynamic_library.h"
#include "frontend/app/i18n.h"

namespace kx98::webp {

namespace {

Library load_webp() {
  // By the sonames of the ABIs the headers belong to (libwebp 1.x, whose packages are named
  // after them), libwebp before libwebpmux, which needs it.
  const std::string install = tr("install the packages libwebp7 and libwebpmux3");
  const DynamicLibrary webp("libwebp", {"libwebp.so.7"}, install, DynamicLibrary::Binding::now);
  const DynamicLibrary mux("libwebpmux", {"libwebpmux.so.3"}, install,
                           DynamicLibrary::Binding::now);
  Library l;
#define KX98_WEBP_FROM_WEBP(name) webp.bind(l.name, #name);
#define KX98_WEBP_FROM_MUX(name) mux.bind(l.name, #name);
  KX98_WEBP_FUNCTIONS(KX98_WEBP_FROM_WEBP)
  KX98_WEBPMUX_FUNCTIONS(KX98_WEBP_FROM_MUX)
#undef KX98_WEBP_FROM_MUX
#undef KX98_WEBP_FROM_WEBP
  return l;
}

}  // namespace

const Library& library() {
  static const LoadedOnce<Library> loaded(load_webp);
  return loaded.get();
}

}  // namespace kx98::webp
