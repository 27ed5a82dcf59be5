/*
 * Lists the fields of the record and holds the checks and conversions for each kind of field. The
 * list is built once and then also indexed by path, so both ways of reaching a field give the same
 * objects. Two scans, one for extensions and one for texts, decide what is sound; counting flaws
 * and listing them run the same scan, and bytes are turned into strings only when the count is
 * zero. The encoders go the other way and throw Failure with a reason, while describing a field
 * chooses the reading by its kind.
 */
#include "frontend/deftool/def_layout.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "frontend/app/failure.h"
#include "frontend/app/utf8.h"
#include "machine/shift_jis.h"

namespace kx98::def {

namespace {

using definit::kAreaBytes;
using definit::kExtensions;
using definit::kPairs;
using definit::kSlots;
using definit::kTailBytes;
using definit::kTextBytes;
using definit::kTextsPerSlot;

std::string num(std::size_t n) {
  return std::to_string(n);
}

// With the table sizes given in def_json.h this makes 1336 fields, which together cover each of
// the 4076 bytes once: 512 for extensions and groups, 16 for pairs, 768 for areas, 2592 for texts,
// 60 for the other slot bytes and 128 for the tail. A new field must keep that sum, and its path
// should match the keys of the JSON form.
std::vector<Field> make_fields() {
  std::vector<Field> f;
  const auto add = [&](std::string path, std::string where, std::size_t offset, std::size_t size,
                       Kind kind) {
    f.push_back({std::move(path), std::move(where), offset, size, kind});
  };
  // The words in the user's language, looked up once for all fields.
  const char* const ext_extension = tr("ExtensionTable entry {0} extension");
  const char* const ext_group = tr("ExtensionTable entry {0} group");
  for (int e = 0; e < kExtensions; ++e) {
    const std::string p = "ext." + num(e);
    add(p + ".extension", fill(ext_extension, {num(e)}), extension_at(e), 3, Kind::extension);
    add(p + ".group", fill(ext_group, {num(e)}), extension_at(e) + 3, 1, Kind::byte);
  }
  for (int s = 0; s < kSlots; ++s)
    add("slot." + num(s) + ".a", trf("SlotBytesA slot {0}", s), kSlotBytesAAt + s, 1, Kind::byte);
  for (int p = 0; p < kPairs; ++p) {
    const std::string path = "pair." + num(p);
    add(path + ".first", trf("PairTable entry {0} first", p), kPairTableAt + 2 * p, 1, Kind::byte);
    add(path + ".second", trf("PairTable entry {0} second", p), kPairTableAt + 2 * p + 1, 1,
        Kind::byte);
  }
  const char* const area_byte = tr("SlotAreas slot {0} byte {1}");
  for (int s = 0; s < kSlots; ++s) {
    // One field per byte, so that a single byte has its own path, such as slot.3.area.10. The tail
    // is split in the same way.
    for (int i = 0; i < kAreaBytes; ++i)
      add("slot." + num(s) + ".area." + num(i), fill(area_byte, {num(s), num(i)}), area_at(s) + i,
          1, Kind::byte);
  }
  const char* const slot_text = tr("SlotTexts slot {0} text {1}");
  for (int s = 0; s < kSlots; ++s) {
    for (int t = 0; t < kTextsPerSlot; ++t)
      add("slot." + num(s) + ".text." + num(t), fill(slot_text, {num(s), num(t)}), text_at(s, t),
          kTextBytes, Kind::text);
  }
  for (int s = 0; s < kSlots; ++s) {
    // The only fields read as signed: the byte 255 is -1 here but 255 in "pair.N.first".
    const std::string path = "slot." + num(s) + ".pair";
    add(path + ".first", trf("SlotPairs slot {0} first", s), kSlotPairsAt + 2 * s, 1,
        Kind::signed_byte);
    add(path + ".second", trf("SlotPairs slot {0} second", s), kSlotPairsAt + 2 * s + 1, 1,
        Kind::signed_byte);
  }
  for (int s = 0; s < kSlots; ++s)
    add("slot." + num(s) + ".b", trf("SlotBytesB slot {0}", s), kSlotBytesBAt + s, 1, Kind::byte);
  for (int s = 0; s < kSlots; ++s)
    add("slot." + num(s) + ".c", trf("SlotBytesC slot {0}", s), kSlotBytesCAt + s, 1, Kind::byte);
  const char* const tail_byte = tr("TailBytes byte {0}");
  for (int i = 0; i < kTailBytes; ++i)
    add("tail." + num(i), fill(tail_byte, {num(i)}), kTailBytesAt + i, 1, Kind::byte);
  return f;
}

// A view without a copy: it is valid only as long as the bytes are, and it may hold zeros or lack
// a terminator.
std::string_view chars(Bytes b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// High digit first and always two digits: 0x07 gives "07", 0xA7 gives "a7".
std::string hex2(uint8_t b) {
  static const char kDigits[] = "0123456789abcdef";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

// A table, as every byte of every extension of a file is looked up.
constexpr std::array<bool, 256> kDosNameChars = [] {
  // Has a place for each byte value, so a lookup needs no range check. Bytes from 80h up stay
  // false. The blank is not in the table either, which is why scan_extension deals with blanks
  // before it looks here.
  std::array<bool, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (const char c : std::string_view("!#$%&'()-@^_`{}~")) t[static_cast<uint8_t>(c)] = true;
  return t;
}();

bool dos_name_char(uint8_t c) {
  return kDosNameChars[c];
}

// A byte in a message: the character too where it is a printable one.
std::string byte_word(uint8_t b) {
  // 41h reads as "41h 'A'", while a blank stays "20h", since quotes around nothing visible would
  // not help.
  std::string s = hex2(b) + "h";
  if (b > 0x20 && b < 0x7F) s += std::string(" '") + char(b) + "'";
  return s;
}

// A UTF-8 string between double quotes, with quotes, backslashes and control characters
// escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    // Compared as unsigned: where char is signed, the bytes of a UTF-8 character above ASCII would
    // be negative, count as below 0x20 and be escaped one by one. This way they pass through
    // whole.
    const auto c = static_cast<uint8_t>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x" + hex2(c);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace

const std::vector<Field>& fields() {
  // Built at the first call and kept for the rest of the run. The words in each field are
  // translated at that moment, so the user's language must be set before anything asks for the
  // fields.
  static const std::vector<Field> all = make_fields();
  return all;
}

const Field* find_field(std::string_view path) {
  // The keys are views into the paths held by fields(), and the values point at its elements. Both
  // stay valid only because that static vector is never changed after it is built.
  static const std::unordered_map<std::string_view, const Field*> by_path = [] {
    std::unordered_map<std::string_view, const Field*> m;
    for (const Field& f : fields()) m.emplace(f.path, &f);
    return m;
  }();
  const auto it = by_path.find(path);
  return it == by_path.end() ? nullptr : it->second;
}

const Image& default_image() {
  // Serialised once at the first call; later callers share the same image by reference.
  static const Image image = definit::serialise_record(definit::default_record());
  return image;
}

namespace {

// The scans behind the flaw lists. Each counts the flaws it finds and puts them in words only
// when given somewhere to keep them: the words cost far more than the finding, and a caller
// that asks only whether a field is sound should not pay for them.
class FlawSink {
 public:
  explicit FlawSink(std::vector<Flaw>* out) : out_(out) {}
  // Calls why at most once and before it returns, so a lambda passed here may capture the scan's
  // local variables by reference.
  template <typename Why>
  void add(std::size_t at, Why why) {
    ++count_;
    // Without a list the flaw is still counted above, which keeps the count equal to the length of
    // the list that the same scan would fill.
    if (out_) out_->push_back({at, why()});
  }
  std::size_t count() const { return count_; }

 private:
  std::vector<Flaw>* out_;
  std::size_t count_ = 0;
};

std::size_t scan_extension(Bytes ext, std::vector<Flaw>* out) {
  FlawSink flaws(out);
  // Finds where the padding on the right starts: "C  " gives 1 and "A B" gives 3, so the blank
  // inside the second is a flaw. Three blanks give 0 and no flaw at all, which makes an empty
  // extension a sound one.
  std::size_t padding_from = ext.size();
  while (padding_from > 0 && ext[padding_from - 1] == ' ') --padding_from;
  for (std::size_t i = 0; i < padding_from; ++i) {
    const uint8_t c = ext[i];
    if (c == ' ') {
      flaws.add(i, [] {
        return Message{N_("a blank before the last character (blanks only pad on the right)"), {}};
      });
    } else if (c >= 'a' && c <= 'z') {
      // The table would refuse lower case as well; testing it first gives the reader the more
      // exact reason.
      flaws.add(i, [c] { return Message{N_("byte {0} is lower case"), {byte_word(c)}}; });
    } else if (!dos_name_char(c)) {
      flaws.add(i, [c] {
        return Message{N_("byte {0} is not allowed in a DOS name"), {byte_word(c)}};
      });
    }
  }
  return flaws.count();
}

std::size_t scan_text(Bytes field, std::vector<Flaw>* out) {
  FlawSink flaws(out);
  const auto zero = std::find(field.begin(), field.end(), uint8_t{0});
  // The length of the text. Without a terminator it is the whole field, so the characters are
  // still checked below after that flaw is noted.
  const auto n = static_cast<std::size_t>(zero - field.begin());
  if (zero == field.end()) {
    flaws.add(0, [&] {
      return Message{N_("no zero terminator in its {0} bytes"), {num(field.size())}};
    });
  } else {
    for (std::size_t i = n + 1; i < field.size(); ++i) {
      if (field[i] != 0) {
        flaws.add(i, [&] {
          return Message{N_("byte {0} after the terminator at {1} is not zero"),
                         {byte_word(field[i]), num(n)}};
        });
        // One stray byte is enough: a field with leftovers after its terminator counts one flaw,
        // not one for each byte. These flaws come before those of the characters, so front() of
        // the list names the terminator first.
        break;
      }
    }
  }
  // The first character that is not Shift_JIS; after it the character boundaries are lost.
  // ASCII is Shift_JIS as it stands; iconv is asked only about the rest, and a byte that it
  // passes over without a character counts as none.
  for (std::size_t i = 0; i < n;) {
    if (field[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = pc98::is_sjis_lead_byte(field[i]) ? 2 : 1;
    // The second byte must lie before the terminator. For 41 88 00 the text is 2 bytes long, the
    // lead byte 88 stands at 1, and 1 + 2 is more than 2.
    if (i + len > n) {
      flaws.add(i, [&] {
        return Message{N_("invalid Shift_JIS: lead byte {0}h without a second"), {hex2(field[i])}};
      });
      break;
    }
    const std::optional<std::string> utf8 = pc98::sjis_to_utf8(chars(field.subspan(i, len)));
    if (!utf8 || utf8->empty()) {
      flaws.add(i, [&] {
        std::string what = hex2(field[i]);
        if (len == 2) what += " " + hex2(field[i + 1]);
        return Message{N_("invalid Shift_JIS: bytes {0}"), {what}};
      });
      break;
    }
    i += len;
  }
  return flaws.count();
}

}  // namespace

std::vector<Flaw> extension_flaws(Bytes ext) {
  std::vector<Flaw> flaws;
  scan_extension(ext, &flaws);
  return flaws;
}

std::size_t extension_flaw_count(Bytes ext) {
  // With no list to fill, none of the messages is built.
  return scan_extension(ext, nullptr);
}

std::vector<Flaw> text_flaws(Bytes field) {
  std::vector<Flaw> flaws;
  scan_text(field, &flaws);
  return flaws;
}

std::size_t text_flaw_count(Bytes field) {
  return scan_text(field, nullptr);
}

std::optional<std::string> text_as_utf8(Bytes field) {
  if (text_flaw_count(field) != 0) return std::nullopt;
  // No flaws means that a terminator was found, so this cuts at the first zero.
  const std::string_view text = chars(field).substr(0, chars(field).find('\0'));
  // Plain ASCII is taken as it stands, as in scan_text, and skips both conversions.
  if (std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; }))
    return std::string(text);
  std::optional<std::string> utf8 = pc98::sjis_to_utf8(text);
  if (!utf8) return std::nullopt;
  // Some characters have two Shift_JIS codes, and converting back yields only one of them. Text
  // with the other code would change when rebuilt from a string, so it gets no string and callers
  // show it as hex.
  const std::optional<std::string> back = pc98::utf8_to_sjis(*utf8);
  if (!back || *back != text) return std::nullopt;
  return utf8;
}

std::optional<std::string> extension_as_string(Bytes ext) {
  if (extension_flaw_count(ext) != 0) return std::nullopt;
  // The padding is kept, so the result always has the field's full length, as in "C  ".
  // encode_extension takes that form back as well as "C".
  return std::string(chars(ext));
}

std::array<uint8_t, kTextBytes> encode_text(std::string_view text, const std::string& what) {
  // Returns the Failure and does not throw it, so each use needs its own throw.
  const auto refuse = [&](const std::string& why) {
    return Failure{kRuntimeStatus, what + ": " + why};
  };
  // Goes character by character before converting the whole, so that the message can name the one
  // that fails. The step is the character's length in UTF-8, not one byte.
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<utf8::Decoded> c = utf8::decode(text, i);
    if (!c) throw refuse(trf("not valid UTF-8 at byte {0}", i));
    const std::size_t len = c->length;
    if (c->code_point == 0) throw refuse(tr("a zero character would end the text early"));
    if (!pc98::utf8_to_sjis(text.substr(i, len)))
      throw refuse(trf("the character {0} has no Shift_JIS code", quoted(text.substr(i, len))));
    i += len;
  }
  const std::optional<std::string> sjis = pc98::utf8_to_sjis(text);
  if (!sjis) throw refuse(tr("the text does not convert to Shift_JIS"));
  // Measured in Shift_JIS bytes and with room left for the terminator: in a field of 24 bytes, 11
  // double-byte characters take 22 and fit, while 12 take 24 and are refused.
  if (sjis->size() > kTextBytes - 1)
    throw refuse(trf("{0} is {1} bytes in Shift_JIS, more than {2}", quoted(text), sjis->size(),
                     kTextBytes - 1));
  // Starts as all zeros, so the copy leaves a terminator and a clean rest, which is just what
  // scan_text asks for.
  std::array<uint8_t, kTextBytes> out{};
  std::memcpy(out.data(), sjis->data(), sjis->size());
  return out;
}

std::array<uint8_t, 3> encode_extension(std::string_view text, const std::string& what) {
  // Counts UTF-8 bytes, which also keeps the copy below inside its three bytes. A single kana is 3
  // bytes and passes this test, but the flaw check then refuses it.
  if (text.size() > 3)
    throw Failure{kRuntimeStatus, trf("{0}: {1} is longer than 3 characters", what, quoted(text))};
  std::array<uint8_t, 3> out{' ', ' ', ' '};
  std::memcpy(out.data(), text.data(), text.size());
  // Checked after padding with the same scan that reads files, so whatever is written here reads
  // back as sound. Lower case is refused and not converted: "exe" throws.
  const std::vector<Flaw> flaws = extension_flaws(out);
  if (!flaws.empty())
    throw Failure{kRuntimeStatus,
                  what + ": " + quoted(text) + ": " + flaws.front().why.translated()};
  return out;
}

std::string describe(const Field& field, Bytes image) {
  // The offset counts from the start of the record, so image must be the whole record and not a
  // part of it.
  const Bytes b = image.subspan(field.offset, field.size);
  switch (field.kind) {
    case Kind::byte:
      return num(b[0]);
    case Kind::signed_byte:
      return std::to_string(static_cast<int8_t>(b[0]));
    case Kind::extension:
      if (const auto s = extension_as_string(b)) return quoted(*s);
      // Angle brackets without quotes set raw bytes apart from a readable value that happens to
      // look like hex.
      return "<" + hex(b) + ">";
    case Kind::text:
      if (const auto s = text_as_utf8(b)) return quoted(*s);
      return "<" + hex(b) + ">";
  }
  return {};
}

std::string hex(Bytes bytes) {
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) s += hex2(b);
  return s;
}

std::optional<std::vector<uint8_t>> unhex(std::string_view text) {
  // An empty string passes and gives an empty vector, not nullopt; a caller that needs a certain
  // length must check it, as put_hex does.
  if (text.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "a7" this is 10 << 4 | 7, which is 167.
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

}  // namespace kx98::def
