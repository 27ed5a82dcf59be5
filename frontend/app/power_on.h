#pragma once
// The machine as the Kelmo Filer leaves it when it starts a program: its picture still on both
// graphics pages, and the DOS prompt with the command on the text screen above the
// function-key line (where the profile shows one).
#include <string_view>

namespace pc98 {
class Machine;
}

namespace kx98 {

// The prompt the command appears after.
inline constexpr std::string_view kPrompt = "A:\\KX>";

// Draws the filer's picture and prints the prompt and the command (Shift-JIS) on a freshly
// powered-on machine, before anything watches its console.
void leave_as_filer(pc98::Machine& machine, std::string_view command_sjis);

}  // namespace kx98
