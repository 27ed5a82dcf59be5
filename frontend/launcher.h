#pragma once
// Starting the programs as the Kelmo Filer would: which program a name means, the
// LaunchMarker, and the arguments converted to the Shift-JIS that MS-DOS programs read.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program.h"

namespace kx98 {

// A file that cannot be written or another failure outside the command line; exit status 2.
struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The program of that name ("opening", "definit"); nullptr for any other name.
const Program* find_program(std::string_view name);

// The argument that stands for the LaunchMarker on kx98's command lines.
inline constexpr std::string_view kMarkerArgument = "--marker";

// The LaunchMarker's bytes (Shift-JIS, 42 bytes, no terminator) and its UTF-8 form.
std::string_view launch_marker();
std::string launch_marker_utf8();

// Text conversions through iconv (code page 932, the Shift-JIS of MS-DOS). Throw
// std::invalid_argument naming the text when it does not convert.
std::string sjis_from_utf8(const std::string& utf8);
std::string utf8_from_sjis(std::string_view sjis);

// Whether the bytes are well-formed UTF-8.
bool is_utf8(std::string_view s);

// The arguments as the program gets them: "--marker" replaced by the LaunchMarker, UTF-8 text
// converted to Shift-JIS, other bytes passed as they are (taken to be Shift-JIS already).
// Throws UsageError naming an argument with a character Shift-JIS cannot hold.
std::vector<std::string> program_arguments(const std::vector<std::string>& utf8_args);

// The command line as typed at the DOS prompt: the name and the arguments, blank-separated.
std::string command_line(std::string_view name, const std::vector<std::string>& sjis_args);

}  // namespace kx98
