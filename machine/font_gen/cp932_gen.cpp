// Writes code page 932 as the build host's iconv converts it (machine/cp932.h) as C++ source:
// kx98_font_gen --cp932 OUT.cpp. For targets whose iconv lacks code page 932 (the browser's),
// so that they convert as the host build does. Every byte and every pair of bytes is asked
// for, and every Unicode code point the other way.
#include "machine/font_gen/cp932_gen.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "machine/cp932.h"

namespace pc98::cp932_gen {

namespace {

// What iconv makes of some bytes: one code point, or how it failed (EINVAL: the bytes are
// the start of a character; EILSEQ or more than one code point: none).
struct Read {
  std::optional<char32_t> code_point;
  bool incomplete = false;
};

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // The output of the whole input, or nullopt (errno says why).
  std::optional<std::string> convert(std::string in_text) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char out[64];
    char* in = in_text.data();
    size_t in_left = in_text.size();
    char* dst = out;
    size_t out_left = sizeof out;
    if (iconv(cd_, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) return std::nullopt;
    if (iconv(cd_, nullptr, nullptr, &dst, &out_left) == static_cast<size_t>(-1))
      return std::nullopt;
    return std::string(out, static_cast<size_t>(dst - out));
  }

 private:
  iconv_t cd_;
};

Read read(Iconv& to_utf32, std::string bytes) {
  errno = 0;
  const std::optional<std::string> out = to_utf32.convert(std::move(bytes));
  if (!out) return {std::nullopt, errno == EINVAL};
  if (out->size() != 4) return {};
  const auto* b = reinterpret_cast<const unsigned char*>(out->data());
  return {static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24), false};
}

std::string utf32le(char32_t c) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(c >> (8 * i) & 0xFF);
  return s;
}

}  // namespace

bool write_source(std::string* text, std::string* error) {
  Iconv to_utf32("UTF-32LE", "CP932");
  Iconv from_utf32("CP932", "UTF-32LE");
  if (!to_utf32.ok() || !from_utf32.ok()) {
    *error = "iconv cannot convert code page 932 on this system";
    return false;
  }
  uint16_t single[256];
  bool lead[256] = {};
  for (int b = 0; b < 256; ++b) {
    const Read r = read(to_utf32, std::string(1, static_cast<char>(b)));
    lead[b] = r.incomplete;
    single[b] = r.code_point && *r.code_point < cp932::kNone ? static_cast<uint16_t>(*r.code_point)
                : r.incomplete                               ? cp932::kLead
                                                             : cp932::kNone;
    if (r.code_point && *r.code_point >= cp932::kNone) {
      *error = "a single byte reads as a code point past the table's";
      return false;
    }
  }
  // The pairs, and the code the default rule gives back for each code point they reach: the
  // first in code order, single bytes first.
  std::ostringstream pairs;
  std::map<char32_t, uint16_t> first_code;
  for (int b = 0; b < 256; ++b) {
    if (single[b] < cp932::kLead) first_code.emplace(single[b], static_cast<uint16_t>(b));
  }
  for (int l = 0; l < 256; ++l) {
    if (lead[l] != cp932::is_lead(static_cast<uint8_t>(l)) && single[l] != cp932::kNone) {
      *error = "iconv's lead bytes are not those the table expects";
      return false;
    }
  }
  for (int l = cp932::kFirstLead; l < 256; ++l) {
    if (!cp932::is_lead(static_cast<uint8_t>(l))) continue;
    for (int t = 0; t < 256; ++t) {
      const Read r = lead[l]
                         ? read(to_utf32, std::string{static_cast<char>(l), static_cast<char>(t)})
                         : Read{};
      const bool in_range = t >= cp932::kFirstTrail && t <= cp932::kLastTrail;
      if (r.code_point && (!in_range || *r.code_point >= cp932::kLead)) {
        *error = "a pair reads outside the table's trail bytes or code points";
        return false;
      }
      if (!in_range) continue;
      if (cp932::pair_index(static_cast<uint8_t>(l), static_cast<uint8_t>(t)) % 16 == 0)
        pairs << "\n   ";
      const uint16_t v = r.code_point ? static_cast<uint16_t>(*r.code_point) : cp932::kNone;
      pairs << " 0x" << std::hex << v << ",";
      if (r.code_point) first_code.emplace(*r.code_point, static_cast<uint16_t>(l << 8 | t));
    }
  }
  // Where iconv writes a code point otherwise than that rule.
  std::ostringstream exceptions;
  int n_exceptions = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::optional<std::string> out = from_utf32.convert(utf32le(c));
    std::optional<uint16_t> code;
    // iconv writes some (the tag characters) as nothing.
    if (out && out->empty()) code = cp932::kDropped;
    if (out && out->size() == 1) code = static_cast<uint8_t>((*out)[0]);
    if (out && out->size() == 2)
      code = static_cast<uint16_t>(static_cast<uint8_t>((*out)[0]) << 8 |
                                   static_cast<uint8_t>((*out)[1]));
    if (out && !code) {
      *error = "a code point writes as more than two bytes";
      return false;
    }
    const auto rule = first_code.find(c);
    const std::optional<uint16_t> by_rule =
        rule == first_code.end() ? std::nullopt : std::optional<uint16_t>(rule->second);
    if (code == by_rule) continue;
    if (c >= cp932::kLead && code != cp932::kDropped) {
      *error = "a code point past the table's writes as code page 932";
      return false;
    }
    exceptions << "\n    {0x" << std::hex << uint32_t{c} << ", 0x" << code.value_or(cp932::kNone)
               << "},";
    ++n_exceptions;
  }
  std::ostringstream out;
  out << "// Generated by kx98_font_gen --cp932 from the build host's iconv; not edited by hand.\n"
         "#include \"machine/cp932.h\"\n\nnamespace pc98::cp932 {\n\n"
         "const uint16_t kSingle[256] = {";
  for (int b = 0; b < 256; ++b)
    out << (b % 16 ? " " : "\n    ") << "0x" << std::hex << single[b] << ",";
  out << "\n};\n\nconst uint16_t kPair[kPairs] = {" << pairs.str() << "\n};\n\n"
      << "const Exception kExceptions[] = {" << exceptions.str() << "\n};\n"
      << "const std::size_t kExceptionCount = " << std::dec << n_exceptions << ";\n\n"
      << "}  // namespace pc98::cp932\n";
  *text = out.str();
  return true;
}

}  // namespace pc98::cp932_gen
