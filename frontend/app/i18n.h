#pragma once
// kx98's own words in the user's language: every message, help text and on-screen line a
// person reads goes through tr() (or trf/trn/trnf) and is looked up in the "kx98" catalogue
// (po/, GNU gettext). What a machine reads (--json, the trace, frames.json, file names) and
// the system's own texts (the programs' console output, kx.def) never pass through here.
//
// Values go into a translated line by position, "{0}", "{1}", ..., so that a translation may
// put them in any order: trf("{0} and {1} are the same file", a, b).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/words.h"

namespace kx98 {

// Takes the user's locale for the character set, and the user's messages for kx98's own
// (tr, error_text); every other part stays the C locale's, so that numbers, sorting, the
// system's own messages and with them every output and the reading of every command line stay
// the same under any locale. Messages are translated only under a UTF-8 character set (in
// another, a translation would come out unreadable) and into a language kx98 has a catalogue
// for: otherwise they stay English. Where the user's character set is not UTF-8 the process takes
// C.UTF-8's, as SDL and Xlib name a window in it and a title reaches the window manager as UTF-8
// only under a UTF-8 one. Called at the start of main, before any thread.
void use_user_locale();

// A message in the user's language, or as given where the catalogue has none.
const char* tr(const char* message);
// One of two forms by the count n: singular and plural in English, as many as the language
// has in a translation.
const char* trn(const char* singular, const char* plural, uint64_t n);

// strerror's reason in the user's language where kx98's messages are in it, for a line of
// kx98's own (strerror keeps English, for what the programs print).
std::string error_text(int err);

// N_ marks a message for the catalogue where it stands in a table, to be translated with tr()
// where it is shown; fill puts values in a message (host/words.h, which the host's messages
// share).
using host::fill;
using host::N_;

// A message kept as its pattern (marked with N_) and values, for what says it both to a program
// (in English, as in a JSON document) and to a person (in the user's language).
struct Message {
  const char* pattern = "";
  std::vector<std::string> values;

  std::string english() const { return fill(pattern, values); }
  std::string translated() const { return fill(tr(pattern), values); }
};

namespace i18n_detail {
inline std::string_view as_text(std::string_view s) {
  return s;
}
template <typename T>
requires std::is_arithmetic_v<T> std::string as_text(T v) {
  return std::to_string(v);
}
}  // namespace i18n_detail

// tr(message) with the values filled in.
template <typename... Values>
std::string trf(const char* message, const Values&... values) {
  return fill(tr(message), {std::string_view(i18n_detail::as_text(values))...});
}

// trn() with the values filled in; the count is a value like any other ("{0} times", n).
template <typename... Values>
std::string trnf(const char* singular, const char* plural, uint64_t n, const Values&... values) {
  return fill(trn(singular, plural, n), {std::string_view(i18n_detail::as_text(values))...});
}

}  // namespace kx98
