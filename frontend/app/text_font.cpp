/*
 * Turns a null shared font into a Failure carrying the error text, so callers get a usable
 * reference.
 */
#include "frontend/app/text_font.h"

#include <string>

#include "frontend/app/failure.h"
#include "machine/font.h"

namespace kx98 {

const pc98::Font& require_font() {
  std::string error;
  const pc98::Font* font = pc98::Font::shared(&error);
  if (font == nullptr) throw Failure{kRuntimeStatus, error};
  return *font;
}

}  // namespace kx98
