#pragma once
// What --version prints, the same for kx98 and both standalone programs.
#include <string>
#include <string_view>

namespace kx98 {

// The version lines as GNU tools print them: the program, with the package in parentheses
// when they differ, and the version; then the copyright and the licence (those of
// packaging/copyright and LICENSE), and what the licence means for the user.
std::string version_text(std::string_view program, std::string_view version);

}  // namespace kx98
