#include "frontend/app/i18n.h"

#include <langinfo.h>
#include <locale.h>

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

#ifndef __EMSCRIPTEN__
constexpr const char* kDomain = "kx98";
// The user's character set and messages, in which kx98 looks its own messages up; null when
// they stay English. The process's messages stay the C locale's: what the system says (the
// reasons of strerror the programs print as their own console output) never changes.
locale_t g_messages = nullptr;

std::string catalogue_dir() {
  std::error_code err;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", err);
  if (err || exe.empty()) return KX98_LOCALEDIR;
  return (exe.parent_path() / KX98_LOCALEDIR_FROM_BINDIR).lexically_normal().string();
}

// Looks up in the user's messages, whatever the process's locale.
class InUserMessages {
 public:
  InUserMessages() : previous_(uselocale(g_messages)) {}
  ~InUserMessages() { uselocale(previous_); }
  InUserMessages(const InUserMessages&) = delete;
  InUserMessages& operator=(const InUserMessages&) = delete;

 private:
  locale_t previous_;
};
#endif

}  // namespace

void use_user_locale() {
#ifndef __EMSCRIPTEN__
  // The process takes the user's character set alone; its numbers, sorting and messages stay
  // the C locale's.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
    bindtextdomain(kDomain, catalogue_dir().c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
    g_messages = newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, "", nullptr);
    if (g_messages == nullptr) return;
    // The empty message is a catalogue's header: without one for the user's language the
    // system's reasons (error_text) stay English too, so that no line is half in one language
    // and half in another.
    bool found = false;
    {
      const InUserMessages in_user;
      found = *dgettext(kDomain, "") != '\0';
    }
    if (!found) {
      freelocale(g_messages);
      g_messages = nullptr;
      return;
    }
    host::set_words({tr, error_text});
    return;
  }
  // A system without C.UTF-8 keeps the user's character set.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "");
#endif
}

const char* tr(const char* message) {
#ifndef __EMSCRIPTEN__
  if (g_messages != nullptr) {
    const InUserMessages in_user;
    return dgettext(kDomain, message);
  }
#endif
  return message;
}

const char* trn(const char* singular, const char* plural, uint64_t n) {
#ifndef __EMSCRIPTEN__
  if (g_messages != nullptr) {
    const InUserMessages in_user;
    return dngettext(kDomain, singular, plural, static_cast<unsigned long>(n));
  }
#endif
  return n == 1 ? singular : plural;
}

std::string error_text(int err) {
#ifndef __EMSCRIPTEN__
  if (g_messages != nullptr) return strerror_l(err, g_messages);
#endif
  return std::strerror(err);
}

}  // namespace kx98
