#pragma once
// The arguments of kx98's command line as an MS-DOS program reads them: Shift-JIS, with the
// LaunchMarker where the command line says --marker.
#include <string>
#include <vector>

namespace kx98 {

// The arguments as the program gets them: "--marker" replaced by the LaunchMarker, UTF-8 text
// converted to Shift-JIS (code page 932), other bytes passed as they are (taken to be
// Shift-JIS already). Throws Failure naming an argument with a character Shift-JIS cannot
// hold.
std::vector<std::string> program_arguments(const std::vector<std::string>& utf8_args);

}  // namespace kx98
