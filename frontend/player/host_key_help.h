#pragma once
// The window's host keys as the help overlay, --help and the manual list them. Kept apart from
// the key routing so that the command line's help (built for the browser too) needs no SDL.
#include <span>

namespace kx98 {

struct HostKeyHelp {
  const char* keys;
  const char* what;
};
std::span<const HostKeyHelp> host_key_help();

}  // namespace kx98
