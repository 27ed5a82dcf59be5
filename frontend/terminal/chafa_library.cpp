#include "frontend/terminal/chafa_library.h"

#include "frontend/app/dynamic_library.h"
#include "frontend/app/i18n.h"

namespace kx98::chafa {

namespace {

Library load_chafa() {
  // The soname of the ABI chafa's headers have had since its first release (the package is
  // named after it); never closed, as chafa may keep threads of its own.
  const DynamicLibrary chafa("chafa", {"libchafa.so.0"}, tr("install the package libchafa0"),
                             DynamicLibrary::Binding::now);
  Library l;
#define KX98_CHAFA_BIND(name) chafa.bind(l.name, #name);
  KX98_CHAFA_FUNCTIONS(KX98_CHAFA_BIND)
  KX98_GLIB_FUNCTIONS(KX98_CHAFA_BIND)
#undef KX98_CHAFA_BIND
  return l;
}

}  // namespace

const Library& library() {
  static const LoadedOnce<Library> loaded(load_chafa);
  return loaded.get();
}

}  // namespace kx98::chafa
