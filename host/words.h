#pragma once
// The words of the host's messages for a person. The host says everything in English; the
// front end installs its lookup (its message catalogue, frontend/app/i18n.h), through which
// the messages meant for a person pass (error(), not reason(): what a program is told, and may
// print as its own, stays as it is). Values go into a message by position, "{0}", "{1}", ...,
// so that a translation may put them in any order.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct Words {
  const char* (*message)(const char* english) = nullptr;  // a message in the person's words
  std::string (*reason)(int err) = nullptr;               // strerror's reason in them
};
// Called once, at the start of main, before any thread.
void set_words(Words words);

// A message in the person's words, or as given.
const char* say(const char* message);
// strerror(err) in the person's words, or strerror's own.
std::string reason_of(int err);

// Marks a message for the catalogue where it stands, to be said where it is shown.
constexpr const char* N_(const char* message) {
  return message;
}

// pattern with each "{N}" replaced by the Nth of values; any other brace is kept, and a
// number with no value stays as it is.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);
std::string fill(std::string_view pattern, const std::vector<std::string>& values);

}  // namespace host
