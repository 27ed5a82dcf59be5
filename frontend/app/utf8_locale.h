#pragma once

namespace kx98 {

// Takes the character set of the user's locale (LC_CTYPE) for the process, or C.UTF-8's where
// that one is not UTF-8 (the C locale's ASCII): SDL and Xlib name a window in it, and a title
// reaches the window manager as UTF-8 (_NET_WM_NAME) only under a UTF-8 character set. The
// rest of the locale stays C's, so that numbers, messages and sorting, and with them every
// output and the reading of every command line, are the same under any locale. Called at the
// start of main, before any thread.
void use_utf8_locale();

}  // namespace kx98
