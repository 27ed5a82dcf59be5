/*
 * Looks up messages and error reasons through two replaceable function pointers kept in one
 * unlocked global, and puts values into patterns by position. While a pointer is null, say returns
 * its message as given and reason_of uses strerror. Both fill overloads pass their values as an
 * array of views to one left-to-right scan.
 */
#include "host/words.h"

#include <cstring>

namespace host {

namespace {

Words g_words;

}  // namespace

void set_words(Words words) {
  g_words = words;
}

const char* say(const char* message) {
  return g_words.message != nullptr ? g_words.message(message) : message;
}

std::string reason_of(int err) {
  return g_words.reason != nullptr ? g_words.reason(err) : std::strerror(err);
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
    // Two digits at most keep stoul in range; "{}" or "{name}" gets count as its index, so it
    // fails the test below.
    const bool number = !index.empty() && index.size() <= 2 &&
                        index.find_first_not_of("0123456789") == std::string_view::npos;
    const size_t n = number ? std::stoul(std::string(index)) : count;
    out.append(pattern.substr(at, open - at));
    if (n < count) {
      out.append(values[n]);
      at = close + 1;
    } else {
      out += '{';
      // Resuming just past the brace lets "{a{0}" still have its inner "{0}" filled.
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

}  // namespace host
