#pragma once
// kx.def as kx98 def sees it: the 4076 bytes of a DefRecord cut into named fields, each with
// its block, index, file offset and shape, so that showing, checking, comparing and editing
// all speak of the same fields. The sizes and the defaults come from definit's record.
//
// Field paths, used by `kx98 def set` and in every message:
//   ext.E.extension  ext.E.group        entry E (0-127) of the ExtensionTable
//   pair.P.first     pair.P.second      entry P (0-7) of the PairTable
//   slot.S.a  slot.S.b  slot.S.c        SlotBytesA, SlotBytesB, SlotBytesC of slot S (0-11)
//   slot.S.pair.first  slot.S.pair.second   SlotPairs of slot S (signed)
//   slot.S.area.I                       byte I (0-63) of slot S's area in SlotAreas
//   slot.S.text.T                       text T (0-8) of slot S in SlotTexts
//   tail.I                              byte I (0-127) of TailBytes
// and, for `set` only, ext.E, pair.P and slot.S.pair, which take both of their values at once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "definit/def_record.h"
#include "frontend/app/i18n.h"

namespace kx98::def {

using Image = definit::DefImage;
using Bytes = std::span<const uint8_t>;

// Where each block starts in the file.
inline constexpr std::size_t kExtensionTableAt = 0;
inline constexpr std::size_t kExtensionBytes = 4;
inline constexpr std::size_t kSlotBytesAAt = kExtensionTableAt + definit::kExtensions * 4;
inline constexpr std::size_t kPairTableAt = kSlotBytesAAt + definit::kSlots;
inline constexpr std::size_t kSlotAreasAt = kPairTableAt + definit::kPairs * 2;
inline constexpr std::size_t kSlotTextsAt = kSlotAreasAt + definit::kSlots * definit::kAreaBytes;
inline constexpr std::size_t kSlotTextBytes = definit::kTextsPerSlot * definit::kTextBytes;
inline constexpr std::size_t kSlotPairsAt = kSlotTextsAt + definit::kSlots * kSlotTextBytes;
inline constexpr std::size_t kSlotBytesBAt = kSlotPairsAt + definit::kSlots * 2;
inline constexpr std::size_t kSlotBytesCAt = kSlotBytesBAt + definit::kSlots;
inline constexpr std::size_t kTailBytesAt = kSlotBytesCAt + definit::kSlots;
static_assert(kTailBytesAt + definit::kTailBytes == definit::kDefFileSize);

constexpr std::size_t extension_at(int e) {
  return kExtensionTableAt + kExtensionBytes * static_cast<std::size_t>(e);
}
constexpr std::size_t area_at(int s) {
  return kSlotAreasAt + definit::kAreaBytes * static_cast<std::size_t>(s);
}
constexpr std::size_t text_at(int s, int t) {
  return kSlotTextsAt + kSlotTextBytes * static_cast<std::size_t>(s) +
         definit::kTextBytes * static_cast<std::size_t>(t);
}

enum class Kind {
  byte,         // unsigned, 0-255
  signed_byte,  // -128-127
  extension,    // three characters, blank-padded
  text,         // zero-ended Shift_JIS in 24 bytes
};

struct Field {
  std::string path;   // as in the grammar above
  std::string where;  // block, index and field in words: "ExtensionTable entry 50 group"
                      // (in the user's language: only a report shows it)
  std::size_t offset;
  std::size_t size;
  Kind kind;
};

// Every field of the record in file order; together they cover each byte once.
const std::vector<Field>& fields();
// The field of a path, or nullptr.
const Field* find_field(std::string_view path);

// The default record's bytes.
const Image& default_image();

// A field's value as a person reads it: numbers in decimal, extensions and texts quoted
// (texts in UTF-8), and the bytes in hex where they do not read as their kind.
std::string describe(const Field& field, Bytes image);

// A fault in a field: where it lies within the field and why it is one (in English for a
// document, in the user's language for a report).
struct Flaw {
  std::size_t at;
  Message why;
};
// What is wrong with an extension's three bytes: each byte that is not an upper-case letter, a
// digit or a symbol allowed in DOS names, and blanks that are not padding on the right. Empty
// when nothing is.
std::vector<Flaw> extension_flaws(Bytes ext);
// What is wrong with a text field: no zero terminator, bytes after it that are not zero, and
// the first byte where its Shift_JIS goes wrong.
std::vector<Flaw> text_flaws(Bytes field);
// How many flaws those would list, without putting them in words: for whoever needs to know
// only whether a field is sound.
std::size_t extension_flaw_count(Bytes ext);
std::size_t text_flaw_count(Bytes field);

// A text field that reads as a text: no flaw, and its bytes come back from its UTF-8 (some
// characters have two codes, of which UTF-8 keeps one). Such a field can be written as a
// string and rebuilt byte for byte.
std::optional<std::string> text_as_utf8(Bytes field);
// Extension bytes that are valid, as a string.
std::optional<std::string> extension_as_string(Bytes ext);

// Encodings for writing: a text given in UTF-8 to its 24 bytes, an extension of up to three
// characters to its 3 bytes. Throw Failure (kRuntimeStatus, as for a
// document's value) naming `what` when the value does not fit: a character without a
// Shift_JIS code, more than 23 bytes, a character not allowed in an extension.
std::array<uint8_t, definit::kTextBytes> encode_text(std::string_view utf8,
                                                     const std::string& what);
std::array<uint8_t, 3> encode_extension(std::string_view text, const std::string& what);

// Bytes in hex, two digits each, no separators ("2a834e").
std::string hex(Bytes bytes);
// The inverse; nullopt for an odd length or a character that is not a hex digit.
std::optional<std::vector<uint8_t>> unhex(std::string_view text);

}  // namespace kx98::def
