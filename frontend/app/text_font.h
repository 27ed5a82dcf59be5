#pragma once
// The text font every screen of the front end is composed with.
namespace pc98 {
class Font;
}

namespace kx98 {

// The shared font; throws Failure naming the package to install when it is missing.
const pc98::Font& require_font();

}  // namespace kx98
