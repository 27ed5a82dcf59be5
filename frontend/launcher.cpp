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
  if (ok && ::iconv(cd, nullptr, nullptr, &dst, &out_left) == static_cast<size_t>(-1)) ok = false;
  const size_t used = out.size() - out_left;
  ::iconv_close(cd);
  if (!ok) throw std::invalid_argument("'" + std::string(text) + "' does not convert");
  out.resize(used);
  return out;
}

}  // namespace

const Program* find_program(std::string_view name) {
  if (name == "opening") return &opening::program;
  if (name == "definit") return &definit::program;
  return nullptr;
}

std::string_view launch_marker() {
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
    if (utf8_args[i] == kMarkerArgument) {
      out.emplace_back(launch_marker());
      continue;
    }
    try {
      out.push_back(sjis_from_utf8(utf8_args[i]));
    } catch (const std::invalid_argument&) {
      throw UsageError("kx98 run: argument " + std::to_string(i + 1) + " '" + utf8_args[i] +
                       "' is not UTF-8 text that Shift-JIS can hold");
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
