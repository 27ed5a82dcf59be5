#pragma once
// The LaunchMarker, the argument the Kelmo Filer starts the logo with, as kx98 shows and takes
// it.
#include <string>
#include <string_view>

namespace kx98 {

// The argument that stands for the LaunchMarker on kx98's command lines.
inline constexpr std::string_view kMarkerArgument = "--marker";

// The LaunchMarker's bytes (Shift-JIS, 42 bytes, no terminator) and its UTF-8 form.
std::string_view launch_marker();
std::string launch_marker_utf8();

}  // namespace kx98
