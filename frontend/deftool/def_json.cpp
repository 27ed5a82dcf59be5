/*
 * Writes a record image out as JSON text and builds an image from such text laid over a base
 * image. The writer joins its strings by hand, table after table, and falls back to a hex object
 * for bytes that have no exact string form. The reader first parses the text into a json value,
 * then sends each table through a shared walk over indexed entries to a reader for that table,
 * which checks values and puts bytes straight at their offsets. All of that happens on a copy of
 * the base, so a refusal halfway throws and leaves the caller's image as it was.
 */
#include "frontend/deftool/def_json.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"

namespace kx98::def {

namespace {

using nlohmann::json;
using std::to_string;

// Quotes and escapes through the library. dump() throws on a string that is not valid UTF-8, so
// raw Shift_JIS bytes must not be passed here.
std::string str(const std::string& s) {
  return json(s).dump();
}

// A field's bytes as {"hex": ..., "problem": ...}.
std::string hex_form(Bytes b, const std::string& problem) {
  return "{\"hex\": \"" + hex(b) + "\", \"problem\": " + str(problem) + "}";
}

// The bytes are promoted to int for to_string, so they come out as numbers and not as characters:
// 00 12 1f gives [0, 18, 31].
std::string numbers(Bytes b) {
  std::string out = "[";
  for (std::size_t i = 0; i < b.size(); ++i) out += (i ? ", " : "") + to_string(b[i]);
  return out + "]";
}

std::string text_value(Bytes b) {
  if (const auto s = text_as_utf8(b)) return str(*s);
  // An empty list here means that each character decodes but the text as a whole does not come
  // back from UTF-8 as the same bytes. The reason is given in English whatever the user's
  // language, so the same image gives the same document.
  const std::vector<Flaw> flaws = text_flaws(b);
  return hex_form(b, flaws.empty() ? "a character with two codes, which UTF-8 cannot tell apart"
                                   : flaws.front().why.english());
}

std::string extension_value(Bytes b) {
  if (const auto s = extension_as_string(b)) return str(*s);
  // front() needs a non-empty list. That holds because extension_as_string refuses only when the
  // same scan has counted a flaw.
  return hex_form(b, extension_flaws(b).front().why.english());
}

// Reading: each step knows the path of what it reads, for the message of a refusal.
[[noreturn]] void refuse(const std::string& where, const std::string& why) {
  throw Failure{kRuntimeStatus,
                (where.empty() ? std::string(tr("the document")) : where) + ": " + why};
}

// Builds the dotted path one step at a time: "slot", then "slot.3", then "slot.3.text". The top
// level has an empty path and adds no dot.
std::string child(const std::string& where, const std::string& key) {
  return where.empty() ? key : where + "." + key;
}

void only_keys(const json& j, const std::string& where, std::initializer_list<const char*> keys) {
  // The readers look keys up only after this check, since the const operator[] of a json value
  // that is not an object throws the library's own exception instead of a Failure.
  if (!j.is_object()) refuse(where, tr("is not an object"));
  for (const auto& item : j.items()) {
    const std::string& key = item.key();
    if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; }))
      refuse(where, trf("unknown key {0}", str(key)));
  }
}

// Expects min to be zero or less and max zero or more: a value that is not negative is compared
// with max alone, and max is cast to unsigned.
long whole(const json& j, const std::string& where, long min, long max) {
  // A number written as 3.0 is stored as floating point and is refused here, as is true.
  if (!j.is_number_integer()) refuse(where, trf("is not a whole number from {0} to {1}", min, max));
  // The sign is settled before any cast. Read as signed, 18446744073709551615 would become -1 and
  // pass for a signed byte; kept unsigned, it is above max and is refused.
  const bool negative = j.is_number_unsigned() ? false : j.get<long long>() < 0;
  if (!negative && j.get<unsigned long long>() > static_cast<unsigned long long>(max))
    refuse(where, trf("{0} is not a whole number from {1} to {2}", j.dump(), min, max));
  if (negative && j.get<long long>() < min)
    refuse(where, trf("{0} is not a whole number from {1} to {2}", j.dump(), min, max));
  return static_cast<long>(j.get<long long>());
}

void put_byte(Image& image, std::size_t at, const json& j, const std::string& where) {
  image[at] = static_cast<uint8_t>(whole(j, where, 0, 255));
}

// Stores two's complement, so -1 becomes the byte 255; to_json casts back through int8_t to print
// -1 again.
void put_signed(Image& image, std::size_t at, const json& j, const std::string& where) {
  image[at] = static_cast<uint8_t>(static_cast<int8_t>(whole(j, where, -128, 127)));
}

// A field given as {"hex": ...}: exactly its bytes.
void put_hex(Image& image, std::size_t at, std::size_t size, const json& j,
             const std::string& where) {
  // "problem" is let through unread, so that a field written by hex_form can be read back
  // unchanged.
  only_keys(j, where, {"hex", "problem"});
  if (!j.contains("hex")) refuse(where, tr("has no \"hex\""));
  const json& h = j["hex"];
  // A value that is not a string becomes nullopt and shares the refusal below with bad digits and
  // an odd length.
  const std::optional<std::vector<uint8_t>> bytes =
      h.is_string() ? unhex(h.get_ref<const std::string&>()) : std::nullopt;
  // The size must match exactly, or the copy below would run into the next field or leave old
  // bytes at the end of this one.
  if (!bytes || bytes->size() != size)
    refuse(child(where, "hex"), trf("is not {0} bytes in hex", size));
  std::copy(bytes->begin(), bytes->end(), image.begin() + static_cast<long>(at));
}

void put_bytes(Image& image, std::size_t at, std::size_t size, const json& j,
               const std::string& where) {
  // The array test comes first because size() also answers for other kinds of value, such as 1 for
  // a plain number.
  if (!j.is_array() || j.size() != size) refuse(where, trf("is not an array of {0} numbers", size));
  for (std::size_t i = 0; i < size; ++i) put_byte(image, at + i, j[i], child(where, to_string(i)));
}

// The entries of an array that name their index; each index at most once.
template <typename Read>
void indexed(const json& j, const std::string& where, int count, Read read) {
  // Entries may come in any order and with gaps. An index that is not given is never passed to
  // read, so its bytes stay as they are in the base.
  if (!j.is_array()) refuse(where, tr("is not an array"));
  std::set<long> seen;
  for (const json& entry : j) {
    if (!entry.is_object() || !entry.contains("index"))
      refuse(where, tr("has an entry that is not an object with an \"index\""));
    const long index = whole(entry["index"], child(where, "index"), 0, count - 1);
    // Without this the later of two entries would silently overwrite the earlier one.
    if (!seen.insert(index).second) refuse(where, trf("gives index {0} twice", index));
    // The path carries the entry's index and not its position in the array: an entry with index 5
    // that stands first is reported as "ext.5".
    read(entry, static_cast<int>(index), child(where, to_string(index)));
  }
}

void read_ext(Image& image, const json& e, int index, const std::string& where) {
  // "index" has to be listed although it is not used here: indexed has already read it, and
  // only_keys would otherwise refuse it.
  only_keys(e, where, {"index", "extension", "group"});
  const std::size_t at = extension_at(index);
  if (e.contains("extension")) {
    const json& x = e["extension"];
    const std::string w = child(where, "extension");
    if (x.is_string()) {
      // The result is always three bytes, padded with blanks: "C" gives 43 20 20, so nothing of a
      // longer old extension remains.
      const auto bytes = encode_extension(x.get_ref<const std::string&>(), w);
      std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(at));
    } else {
      put_hex(image, at, 3, x, w);
    }
  }
  if (e.contains("group")) put_byte(image, at + 3, e["group"], child(where, "group"));
}

void read_pair(Image& image, const json& p, int index, const std::string& where) {
  only_keys(p, where, {"index", "first", "second"});
  // Two bytes per entry: index 3 starts 6 bytes into the table.
  const std::size_t at = kPairTableAt + 2 * static_cast<std::size_t>(index);
  if (p.contains("first")) put_byte(image, at, p["first"], child(where, "first"));
  if (p.contains("second")) put_byte(image, at + 1, p["second"], child(where, "second"));
}

void read_slot(Image& image, const json& s, int index, const std::string& where) {
  only_keys(s, where, {"index", "a", "b", "c", "pair", "area_zero", "area", "text"});
  const auto u = static_cast<std::size_t>(index);
  if (s.contains("a")) put_byte(image, kSlotBytesAAt + u, s["a"], child(where, "a"));
  if (s.contains("b")) put_byte(image, kSlotBytesBAt + u, s["b"], child(where, "b"));
  if (s.contains("c")) put_byte(image, kSlotBytesCAt + u, s["c"], child(where, "c"));
  if (s.contains("pair")) {
    const json& p = s["pair"];
    const std::string w = child(where, "pair");
    only_keys(p, w, {"first", "second"});
    if (p.contains("first")) put_signed(image, kSlotPairsAt + 2 * u, p["first"], child(w, "first"));
    if (p.contains("second"))
      put_signed(image, kSlotPairsAt + 2 * u + 1, p["second"], child(w, "second"));
  }
  // Only the type is checked. The bytes come from "area" alone, so true does not clear an area.
  if (s.contains("area_zero") && !s["area_zero"].is_boolean())
    refuse(child(where, "area_zero"), tr("is not true or false"));
  if (s.contains("area"))
    put_bytes(image, area_at(index), definit::kAreaBytes, s["area"], child(where, "area"));
  if (s.contains("text")) {
    const json& texts = s["text"];
    const std::string w = child(where, "text");
    // Texts go by position and carry no index, so the array must be complete; null holds the place
    // of a text that is not to change.
    if (!texts.is_array() || texts.size() != definit::kTextsPerSlot)
      refuse(w, trf("is not an array of {0} texts", definit::kTextsPerSlot));
    for (int t = 0; t < definit::kTextsPerSlot; ++t) {
      const json& text = texts[static_cast<std::size_t>(t)];
      const std::string wt = child(w, to_string(t));
      const std::size_t at = text_at(index, t);
      if (text.is_null()) continue;
      if (text.is_string()) {
        const auto bytes = encode_text(text.get_ref<const std::string&>(), wt);
        // The encoded array covers the whole field with zeros after the text, so a shorter text
        // leaves no rest of the old one behind.
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(at));
      } else {
        put_hex(image, at, definit::kTextBytes, text, wt);
      }
    }
  }
}

// The library's reader of whole documents, which keeps the reason of an error instead of
// throwing it: exceptions cost more than the parse, and most documents a fuzzer or a mistaken
// user gives are not JSON at all.
struct ReaderKeepingErrors : nlohmann::detail::json_sax_dom_parser<json> {
  // The false turns off the base parser's own throwing. That class lives in the library's detail
  // namespace, so look here first when an upgrade of the library breaks the build.
  explicit ReaderKeepingErrors(json& doc) : json_sax_dom_parser(doc, false) {}
  // Hides the base's function instead of overriding it. That is enough because sax_parse is a
  // template on the reader's type and so calls this one; the false it returns ends the parse.
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    // Its message after the library's own tag in brackets.
    why = e.what();
    const std::size_t tag_end = why.find("] ");
    // A message "[json.exception.parse_error.101] parse error at ..." becomes "parse error at
    // ...". Without the tag it is kept whole.
    if (why.rfind("[json.exception", 0) == 0 && tag_end != std::string::npos)
      why = why.substr(tag_end + 2);
    return false;
  }
  std::string why;
};

}  // namespace

std::string to_json(const Image& image) {
  const Bytes all(image);
  std::string out = "{\n  \"ext\": [\n";
  for (int e = 0; e < definit::kExtensions; ++e) {
    const std::size_t at = extension_at(e);
    out += "    {\"index\": " + to_string(e) +
           ", \"extension\": " + extension_value(all.subspan(at, 3)) +
           ", \"group\": " + to_string(image[at + 3]) + "}" +
           (e + 1 < definit::kExtensions ? ",\n" : "\n");
  }
  out += "  ],\n  \"pair\": [\n";
  for (int p = 0; p < definit::kPairs; ++p) {
    const std::size_t at = kPairTableAt + 2 * p;
    out += "    {\"index\": " + to_string(p) + ", \"first\": " + to_string(image[at]) +
           ", \"second\": " + to_string(image[at + 1]) + "}" +
           (p + 1 < definit::kPairs ? ",\n" : "\n");
  }
  out += "  ],\n  \"slot\": [\n";
  for (int s = 0; s < definit::kSlots; ++s) {
    // These two bytes are printed as signed numbers, in the range from -128 to 127 that read_slot
    // takes back.
    const std::size_t pair = kSlotPairsAt + 2 * s;
    const Bytes area = all.subspan(area_at(s), definit::kAreaBytes);
    // Worked out from the bytes each time, as a short hint beside the 64 numbers.
    const bool zero = std::all_of(area.begin(), area.end(), [](uint8_t b) { return b == 0; });
    out += "    {\n      \"index\": " + to_string(s) +
           ",\n      \"a\": " + to_string(image[kSlotBytesAAt + s]) +
           ",\n      \"b\": " + to_string(image[kSlotBytesBAt + s]) +
           ",\n      \"c\": " + to_string(image[kSlotBytesCAt + s]) +
           ",\n      \"pair\": {\"first\": " + to_string(static_cast<int8_t>(image[pair])) +
           ", \"second\": " + to_string(static_cast<int8_t>(image[pair + 1])) +
           "},\n      \"area_zero\": " + (zero ? "true" : "false") +
           ",\n      \"area\": " + numbers(area) + ",\n      \"text\": [\n";
    for (int t = 0; t < definit::kTextsPerSlot; ++t)
      out += "        " + text_value(all.subspan(text_at(s, t), definit::kTextBytes)) +
             (t + 1 < definit::kTextsPerSlot ? ",\n" : "\n");
    out += std::string("      ]\n    }") + (s + 1 < definit::kSlots ? ",\n" : "\n");
  }
  out += "  ],\n  \"tail\": " + numbers(all.subspan(kTailBytesAt, definit::kTailBytes)) + "\n}\n";
  return out;
}

Image from_json(std::string_view text, const Image& base) {
  json doc;
  ReaderKeepingErrors reader(doc);
  // The parse is strict by default, so text left over after the first complete value is an error
  // too.
  if (!json::sax_parse(text.begin(), text.end(), &reader))
    throw Failure{kRuntimeStatus, trf("not JSON: {0}", reader.why)};
  Image image = base;
  // An empty path makes refuse speak of "the document", for instance when the text is a bare
  // array.
  only_keys(doc, "", {"ext", "pair", "slot", "tail"});
  if (doc.contains("ext"))
    indexed(doc["ext"], "ext", definit::kExtensions,
            [&](const json& e, int i, const auto& w) { read_ext(image, e, i, w); });
  if (doc.contains("pair"))
    indexed(doc["pair"], "pair", definit::kPairs,
            [&](const json& p, int i, const auto& w) { read_pair(image, p, i, w); });
  if (doc.contains("slot"))
    indexed(doc["slot"], "slot", definit::kSlots,
            [&](const json& s, int i, const auto& w) { read_slot(image, s, i, w); });
  if (doc.contains("tail"))
    put_bytes(image, kTailBytesAt, definit::kTailBytes, doc["tail"], "tail");
  return image;
}

}  // namespace kx98::def
