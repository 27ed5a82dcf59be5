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
#include <vector>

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

// A table iconv does not fit: why.
struct Unfit {
  const char* why;
};

// What iconv reads: each single byte and each pair, and the code that the default rule writes
// for each code point they reach (the first in code order, single bytes first).
struct Reading {
  uint16_t single[256];
  std::vector<uint16_t> pair = std::vector<uint16_t>(cp932::kPairs, cp932::kNone);
  std::map<char32_t, uint16_t> first_code;
};

void read_singles(Iconv& to_utf32, Reading& r) {
  for (int b = 0; b < 256; ++b) {
    const Read one = read(to_utf32, std::string(1, static_cast<char>(b)));
    if (one.code_point && *one.code_point >= cp932::kLead)
      throw Unfit{"a single byte reads as a code point past the table's"};
    if (one.incomplete != cp932::is_lead(static_cast<uint8_t>(b)) &&
        (one.incomplete || one.code_point))
      throw Unfit{"iconv's lead bytes are not those the table expects"};
    r.single[b] = one.code_point   ? static_cast<uint16_t>(*one.code_point)
                  : one.incomplete ? cp932::kLead
                                   : cp932::kNone;
    if (one.code_point) r.first_code.emplace(*one.code_point, static_cast<uint16_t>(b));
  }
}

void read_pairs(Iconv& to_utf32, Reading& r) {
  for (int l = cp932::kFirstLead; l < 256; ++l) {
    if (r.single[l] != cp932::kLead) continue;
    for (int t = 0; t < 256; ++t) {
      const Read two = read(to_utf32, std::string{static_cast<char>(l), static_cast<char>(t)});
      if (!two.code_point) continue;
      if (t < cp932::kFirstTrail || t > cp932::kLastTrail || *two.code_point >= cp932::kLead)
        throw Unfit{"a pair reads outside the table's trail bytes or code points"};
      r.pair[cp932::pair_index(static_cast<uint8_t>(l), static_cast<uint8_t>(t))] =
          static_cast<uint16_t>(*two.code_point);
      r.first_code.emplace(*two.code_point, static_cast<uint16_t>(l << 8 | t));
    }
  }
}

// The code iconv writes a code point as: a byte, lead << 8 | trail, kDropped for nothing (the
// tag characters), or kNone.
uint16_t written(Iconv& from_utf32, char32_t c) {
  const std::optional<std::string> out = from_utf32.convert(utf32le(c));
  if (!out) return cp932::kNone;
  if (out->empty()) return cp932::kDropped;
  if (out->size() > 2) throw Unfit{"a code point writes as more than two bytes"};
  const auto b0 = static_cast<uint8_t>((*out)[0]);
  return out->size() == 1 ? b0 : static_cast<uint16_t>(b0 << 8 | static_cast<uint8_t>((*out)[1]));
}

// Where iconv writes a code point otherwise than the default rule, as the table's entries; their
// count in n.
std::string exceptions(Iconv& from_utf32, const Reading& r, int& n) {
  std::ostringstream out;
  n = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const uint16_t code = written(from_utf32, c);
    const auto rule = r.first_code.find(c);
    if (code == (rule == r.first_code.end() ? cp932::kNone : rule->second)) continue;
    if (c >= cp932::kLead && code != cp932::kDropped)
      throw Unfit{"a code point past the table's writes as code page 932"};
    out << "\n    {0x" << std::hex << uint32_t{c} << ", 0x" << code << "},";
    ++n;
  }
  return out.str();
}

void numbers(std::ostream& out, const uint16_t* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    out << (i % 16 ? " " : "\n    ") << "0x" << std::hex << values[i] << ",";
}

}  // namespace

bool write_source(std::string* text, std::string* error) {
  Iconv to_utf32("UTF-32LE", "CP932");
  Iconv from_utf32("CP932", "UTF-32LE");
  if (!to_utf32.ok() || !from_utf32.ok()) {
    *error = "iconv cannot convert code page 932 on this system";
    return false;
  }
  try {
    Reading r;
    read_singles(to_utf32, r);
    read_pairs(to_utf32, r);
    int n = 0;
    const std::string listed = exceptions(from_utf32, r, n);
    std::ostringstream out;
    out << "// Generated by kx98_font_gen --cp932 from the build host's iconv; not edited by "
           "hand.\n#include \"machine/cp932.h\"\n\nnamespace pc98::cp932 {\n\n"
           "const uint16_t kSingle[256] = {";
    numbers(out, r.single, 256);
    out << "\n};\n\nconst uint16_t kPair[kPairs] = {";
    numbers(out, r.pair.data(), r.pair.size());
    out << "\n};\n\nconst Exception kExceptions[] = {" << listed << "\n};\n"
        << "const std::size_t kExceptionCount = " << std::dec << n << ";\n\n"
        << "}  // namespace pc98::cp932\n";
    *text = out.str();
    return true;
  } catch (const Unfit& unfit) {
    *error = unfit.why;
    return false;
  }
}

}  // namespace pc98::cp932_gen
