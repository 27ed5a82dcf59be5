#pragma once
// UTF-8 read strictly, the one way the front end reads it: a code point only in its shortest
// form, no surrogates (U+D800 to U+DFFF, which only UTF-16 uses), nothing past U+10FFFF, no
// sequence cut short and no continuation byte on its own. A text is refused here, at the byte
// where it goes wrong, rather than by whichever converter it reaches.
#include <cstddef>
#include <optional>
#include <string_view>

namespace kx98::utf8 {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // in bytes, 1 to 4
};

// The character whose sequence starts at s[at], or nullopt when no well-formed one does.
std::optional<Decoded> decode(std::string_view s, std::size_t at);

// Whether all of s is well-formed UTF-8.
bool valid(std::string_view s);

}  // namespace kx98::utf8
