/*
 * Finds the pictures directory in two layers. pictures_dir reads the environment and the
 * user-dirs.dirs file and checks the result on disk, while pictures_dir_from works on text and a
 * home path alone, so it can be tested without either. An empty string stands for "nothing usable"
 * at each step, and that is what lets the search fall through to the next source.
 */
#include "frontend/cli/pictures_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kx98 {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of one line's quoted path, or "" when it is not one xdg-user-dir takes.
std::string quoted_path(std::string_view value, const std::string& home) {
  if (value.size() < 2 || value.front() != '"') return "";
  std::string path;
  size_t i = 1;
  for (; i < value.size() && value[i] != '"'; ++i) {
    // Stepping past the backslash takes the next character as it is, so an escaped quote does not
    // end the path.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    path += value[i];
  }
  if (i >= value.size()) return "";  // no closing quote
  constexpr std::string_view kHome = "$HOME";
  // The character after $HOME must end the name: "$HOMEX/p" fails here and, not starting with '/',
  // is refused below.
  if (path.compare(0, kHome.size(), kHome) == 0 &&
      (path.size() == kHome.size() || path[kHome.size()] == '/'))
    return home.empty() ? "" : home + path.substr(kHome.size());
  return !path.empty() && path.front() == '/' ? path : "";
}

}  // namespace

std::string pictures_dir_from(std::string_view user_dirs, const std::string& home) {
  constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
  std::string found;
  std::istringstream in{std::string(user_dirs)};
  for (std::string line; std::getline(in, line);) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, kKey.size(), kKey) != 0) continue;
    std::string_view value(line);
    value.remove_prefix(start + kKey.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.remove_suffix(1);
    // Assigned even when empty, so a later line of a refused form discards an earlier good one.
    found = quoted_path(value, home);
  }
  return found;
}

std::string pictures_dir() {
  const std::string home = env("HOME");
  std::string config = env("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  std::string dir;
  if (!config.empty()) {
    std::ifstream file(config + "/user-dirs.dirs");
    std::stringstream text;
    // A file that cannot be opened leaves text empty, which reads as no entry.
    text << file.rdbuf();
    dir = pictures_dir_from(text.str(), home);
  }
  if (dir.empty()) dir = env("XDG_PICTURES_DIR");
  if (is_directory(dir)) return dir;
  return is_directory(home) ? home : ".";
}

}  // namespace kx98
