#include "frontend/app/utf8_locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace kx98 {

void use_utf8_locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  // A system without C.UTF-8 keeps the user's character set.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "");
}

}  // namespace kx98
