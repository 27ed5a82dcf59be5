#pragma once
// The user's pictures directory, as `xdg-user-dir PICTURES` finds it, for `kx98 play
// --screenshot-dir xdg-pictures` (the desktop entry's: a desktop entry cannot expand a
// variable). The file is read, never run by a shell.
#include <string>
#include <string_view>

namespace kx98 {

// The word for the pictures directory in --screenshot-dir.
inline constexpr std::string_view kPicturesWord = "xdg-pictures";

// XDG_PICTURES_DIR from the text of a user-dirs.dirs: a line XDG_PICTURES_DIR="$HOME/dir" or
// ="/abs/dir" (\ escapes the next character), the last one counting; "" when there is none or
// it is of another form (relative, another variable), which xdg-user-dir would not take either.
std::string pictures_dir_from(std::string_view user_dirs, const std::string& home);

// The pictures directory: user-dirs.dirs in $XDG_CONFIG_HOME (else ~/.config), else
// $XDG_PICTURES_DIR, else the home directory; the home directory (else ".") when that is not
// an existing directory.
std::string pictures_dir();

}  // namespace kx98
