/*
 * Prepares what a program is started with: its entry, looked up by name, and its arguments as
 * Shift-JIS bytes. Each argument is either swapped for the LaunchMarker, passed through when it is
 * not UTF-8, or sent through convert, the one place that calls iconv. A failed conversion leaves
 * convert as std::invalid_argument, which program_arguments turns into a UsageError.
 */
#include "frontend/launcher.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "definit/definit.h"
#include "frontend/options.h"
#include "opening/launch_marker.h"
#include "opening/opening.h"

namespace kx98 {

namespace {

std::string convert(const char* to, const char* from, std::string_view text) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::invalid_argument("no conversion available");
  std::string out(text.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* dst = out.data();
  size_t out_left = out.size();
  bool ok = true;
  while (in_left > 0) {
    if (::iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        // The output is full, but iconv has already advanced the input, so the loop resumes there.
        // The write pointer is computed anew because resize may move the buffer.
        const size_t used = out.size() - out_left;
        out.resize(out.size() * 2);
        dst = out.data() + used;
        out_left = out.size() - used;
        continue;
      }
      ok = false;
      break;
    }
  }
  // A null input makes iconv write whatever closing sequence the target encoding needs.
  if (ok && ::iconv(cd, nullptr, nullptr, &dst, &out_left) == static_cast<size_t>(-1)) ok = false;
  const size_t used = out.size() - out_left;
  ::iconv_close(cd);
  if (!ok) throw std::invalid_argument("'" + std::string(text) + "' does not convert");
  out.resize(used);
  return out;
}

}  // namespace

bool is_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    int more = 0;
    uint32_t cp = 0, min = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      // min is the smallest code point that needs this length. The bytes C0 AF decode to 0x2F,
      // below 0x80, and are refused as overlong.
      more = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // Keeps the loop below inside the text: a three-byte lead at index 0 needs a size of at least
    // 3.
    if (i + static_cast<size_t>(more) >= s.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

const Program* find_program(std::string_view name) {
  if (name == "opening") return &opening::program;
  if (name == "definit") return &definit::program;
  return nullptr;
}

std::string_view launch_marker() {
  // sizeof counts the terminating zero of the array, hence the 1 taken off.
  return std::string_view(opening::LaunchMarker, sizeof opening::LaunchMarker - 1);
}

std::string launch_marker_utf8() {
  return utf8_from_sjis(launch_marker());
}

std::string sjis_from_utf8(const std::string& utf8) {
  return convert("CP932", "UTF-8", utf8);
}

std::string utf8_from_sjis(std::string_view sjis) {
  return convert("UTF-8", "CP932", sjis);
}

std::vector<std::string> program_arguments(const std::vector<std::string>& utf8_args) {
  std::vector<std::string> out;
  out.reserve(utf8_args.size());
  for (size_t i = 0; i < utf8_args.size(); ++i) {
    // Compared before the conversion, which would pass this ASCII text on unchanged.
    if (utf8_args[i] == kMarkerArgument) {
      out.emplace_back(launch_marker());
      continue;
    }
    // Bytes that are not UTF-8 are taken to be Shift-JIS already (e.g. kx98 marker --raw).
    if (!is_utf8(utf8_args[i])) {
      out.push_back(utf8_args[i]);
      continue;
    }
    try {
      out.push_back(sjis_from_utf8(utf8_args[i]));
    } catch (const std::invalid_argument&) {
      throw UsageError("argument " + std::to_string(i + 1) + " '" + utf8_args[i] +
                       "' has a character Shift-JIS cannot hold");
    }
  }
  return out;
}

std::string command_line(std::string_view name, const std::vector<std::string>& sjis_args) {
  std::string line(name);
  for (const std::string& a : sjis_args) line += " " + a;
  return line;
}

}  // namespace kx98
