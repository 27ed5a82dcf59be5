#include "frontend/app/i18n.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef __EMSCRIPTEN__
#include <libintl.h>
#endif

// Where the catalogues lie, from the directory of the executable (so that the build tree's
// kx98 finds the build tree's, and an installed one its own under any prefix), and the same
// place as an absolute path for a process whose executable cannot be found.
#ifndef KX98_LOCALEDIR_FROM_BINDIR
#define KX98_LOCALEDIR_FROM_BINDIR "../share/locale"
#endif
#ifndef KX98_LOCALEDIR
#define KX98_LOCALEDIR "/usr/share/locale"
#endif

namespace kx98 {

namespace {

constexpr const char* kDomain = "kx98";
bool g_translating = false;

#ifndef __EMSCRIPTEN__
std::string catalogue_dir() {
  std::error_code err;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", err);
  if (err || exe.empty()) return KX98_LOCALEDIR;
  return (exe.parent_path() / KX98_LOCALEDIR_FROM_BINDIR).lexically_normal().string();
}
#endif

}  // namespace

void use_user_locale() {
#ifndef __EMSCRIPTEN__
  // Each part on its own: setlocale(LC_ALL, "") takes none of them when any one named in the
  // environment is missing, and a missing LC_TIME would then cost the messages.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
    std::setlocale(LC_MESSAGES, "");
    bindtextdomain(kDomain, catalogue_dir().c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
    g_translating = true;
    return;
  }
  // A system without C.UTF-8 keeps the user's character set.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "");
#endif
}

bool translating() {
  return g_translating;
}

const char* tr(const char* message) {
#ifndef __EMSCRIPTEN__
  if (g_translating) return dgettext(kDomain, message);
#endif
  return message;
}

const char* trn(const char* singular, const char* plural, uint64_t n) {
#ifndef __EMSCRIPTEN__
  if (g_translating) return dngettext(kDomain, singular, plural, static_cast<unsigned long>(n));
#endif
  return n == 1 ? singular : plural;
}

namespace {

std::string fill_from(std::string_view pattern, const std::string_view* values, size_t count) {
  std::string out;
  out.reserve(pattern.size());
  size_t at = 0;
  while (at < pattern.size()) {
    const size_t open = pattern.find('{', at);
    if (open == std::string_view::npos) break;
    const size_t close = pattern.find('}', open);
    if (close == std::string_view::npos) break;
    const std::string_view index = pattern.substr(open + 1, close - open - 1);
    const bool number = !index.empty() && index.size() <= 2 &&
                        index.find_first_not_of("0123456789") == std::string_view::npos;
    const size_t n = number ? std::stoul(std::string(index)) : count;
    out.append(pattern.substr(at, open - at));
    if (n < count) {
      out.append(values[n]);
      at = close + 1;
    } else {
      out += '{';
      at = open + 1;
    }
  }
  out.append(pattern.substr(at));
  return out;
}

}  // namespace

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  return fill_from(pattern, values.begin(), values.size());
}

std::string fill(std::string_view pattern, const std::vector<std::string>& values) {
  const std::vector<std::string_view> views(values.begin(), values.end());
  return fill_from(pattern, views.data(), views.size());
}

}  // namespace kx98
