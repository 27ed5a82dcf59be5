#include "frontend/app/version_text.h"

namespace kx98 {

std::string version_text(std::string_view program, std::string_view version) {
  std::string first(program);
  if (program != "kx98") first += " (kx98)";
  return first + " " + std::string(version) +
         "\n"
         "Copyright (C) 2024-2026 The kx98 authors\n"
         "License MIT (Expat): <https://opensource.org/licenses/MIT>; the built-in glyph\n"
         "table is from GNU Unifont, under the GNU GPL version 2 or later.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace kx98
