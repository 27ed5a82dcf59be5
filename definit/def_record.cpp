// The DefRecord's defaults and its file order.
#include "definit/def_record.h"

#include <cstring>

namespace definit {

namespace {

struct ExtensionDefault {
  const char* extension;
  uint8_t group;
};

// Entries 0 to 49; the rest keep the blank entry.
constexpr ExtensionDefault kExtensionDefaults[] = {
    {"EXE", 8},  {"COM", 8},  {"SYS", 14}, {"DOC", 0},  {"MAN", 0}, {"TXT", 0},  {"ENV", 15},
    {"C  ", 2},  {"H  ", 2},  {"CPP", 2},  {"BAT", 13}, {"LZH", 9}, {"ARC", 9},  {"ZIP", 9},
    {"LOG", 10}, {"SNG", 5},  {"MM2", 5},  {"RCP", 5},  {"PCM", 6}, {"SPK", 6},  {"SPB", 6},
    {"SND", 6},  {"WAV", 6},  {"MAG", 7},  {"MKI", 7},  {"PIC", 7}, {"PI ", 7},  {"TIF", 7},
    {"JPG", 7},  {"ZIM", 7},  {"C08", 4},  {"C16", 4},  {"C32", 4}, {"C64", 4},  {"BFT", 4},
    {"CHR", 4},  {"BGM", 6},  {"EFT", 6},  {"O  ", 6},  {"MUS", 6}, {"   ", 31}, {"DAT", 1},
    {"CFG", 15}, {"TBL", 12}, {"LIB", 3},  {"DIC", 3},  {"OBJ", 1}, {"BAK", 11}, {"ORG", 11},
    {"TMP", 1},
};
// Pins the number of rows. Entry i lies at offset 4 * i of the file, so a row added or dropped by
// mistake would move the ones after it.
static_assert(std::size(kExtensionDefaults) == 50);

// Slot 0's texts by number; text 4 has none and stays zero.
struct TextDefault {
  int number;
  const char* text;
};

constexpr TextDefault kSlot0Texts[] = {
    {0, "Welcome to KX!"},
    {1, "[Kelmo Filer] ver 1.5"},
    {2, " vomix active system "},
    {3, ""},
    {5, "  Kelmo Soft Works   "},
    {6, "  Kelmo Vint Systems "},
    {7, "  pilcoNEVUS"},
    // "*クローズしてください*" in Shift-JIS
    {8, "*\x83\x4e\x83\x8d\x81\x5b\x83\x59\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2*"},
};

}  // namespace

DefRecord default_record() {
  DefRecord r;
  // Blocks and elements not assigned below go to the file as these zeros: SlotAreas, TailBytes,
  // the texts of slots 1 to 11 and the unset ends of SlotBytesA, PairTable and SlotBytesB.
  std::memset(&r, 0, sizeof r);

  // Every entry starts as "   0"; only then do entries 0 to 49 get their own.
  for (ExtensionEntry& e : r.ExtensionTable) {
    std::memcpy(e.extension, "   ", 3);
    // The character '0' (0x30), not the number 0, so a blank entry's group byte differs from that
    // of DOC, which is 0.
    e.group = '0';
  }
  for (std::size_t i = 0; i < std::size(kExtensionDefaults); ++i) {
    std::memcpy(r.ExtensionTable[i].extension, kExtensionDefaults[i].extension, 3);
    r.ExtensionTable[i].group = kExtensionDefaults[i].group;
  }

  r.SlotBytesA[0] = 2;
  r.PairTable[0] = {18, 31};
  r.PairTable[1] = {17, 30};

  for (const TextDefault& t : kSlot0Texts) {
    // Copies at most 23 bytes and leaves the 24th at the zero set above, so the text stays
    // zero-ended. Text 8, at 22 bytes, just fits.
    std::strncpy(r.SlotTexts[0][t.number], t.text, kTextBytes - 1);
  }

  r.SlotPairs[0] = {28, 8};
  for (int s = 1; s < kSlots; ++s) {
    // Integer division gives neighbouring slots the same second value: slots 2 and 3 get 1, slot
    // 11 gets {11, 5}.
    r.SlotPairs[s] = {static_cast<int8_t>(s), static_cast<int8_t>(s / 2)};
  }
  r.SlotBytesB[0] = 1;
  for (int s = 0; s < kSlots; ++s) r.SlotBytesC[s] = static_cast<uint8_t>(s);
  return r;
}

DefImage serialise_record(const DefRecord& record) {
  DefImage out{};
  std::size_t at = 0;
  // The running offset is not range-checked, so the loops below must put exactly 4076 bytes
  // together: 512 + 12 + 16 + 768 + 2592 + 24 + 12 + 12 + 128. Their order is the file format.
  auto put = [&](uint8_t b) { out[at++] = b; };

  for (const ExtensionEntry& e : record.ExtensionTable) {
    for (char c : e.extension) put(static_cast<uint8_t>(c));
    put(e.group);
  }
  for (uint8_t b : record.SlotBytesA) put(b);
  for (const BytePair& p : record.PairTable) {
    put(p.first);
    put(p.second);
  }
  for (const auto& area : record.SlotAreas) {
    for (uint8_t b : area) put(b);
  }
  for (const auto& slot : record.SlotTexts) {
    for (const auto& text : slot) {
      for (char c : text) put(static_cast<uint8_t>(c));
    }
  }
  for (const SignedPair& p : record.SlotPairs) {
    // The cast keeps the bit pattern of a negative value: -1 is written as 0xFF.
    put(static_cast<uint8_t>(p.first));
    put(static_cast<uint8_t>(p.second));
  }
  for (uint8_t b : record.SlotBytesB) put(b);
  for (uint8_t b : record.SlotBytesC) put(b);
  for (uint8_t b : record.TailBytes) put(b);
  return out;
}

}  // namespace definit
