#pragma once
// The default kx.def image for the tests, laid down byte by byte at the offsets of the layout,
// so that it does not share a line with the record's own building or serialising.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace definit::testing {

inline void lay(std::vector<uint8_t>& image, std::size_t offset, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) image.at(offset + i) = uint8_t(bytes[i]);
}

// Entries 0 to 49 of the extension table as they stand in the file.
inline const std::string kExtensionBytes = std::string(
    "EXE\x08"
    "COM\x08"
    "SYS\x0e"
    "DOC\x00"
    "MAN\x00"
    "TXT\x00"
    "ENV\x0f"
    "C  \x02"
    "H  \x02"
    "CPP\x02"
    "BAT\x0d"
    "LZH\x09"
    "ARC\x09"
    "ZIP\x09"
    "LOG\x0a"
    "SNG\x05"
    "MM2\x05"
    "RCP\x05"
    "PCM\x06"
    "SPK\x06"
    "SPB\x06"
    "SND\x06"
    "WAV\x06"
    "MAG\x07"
    "MKI\x07"
    "PIC\x07"
    "PI \x07"
    "TIF\x07"
    "JPG\x07"
    "ZIM\x07"
    "C08\x04"
    "C16\x04"
    "C32\x04"
    "C64\x04"
    "BFT\x04"
    "CHR\x04"
    "BGM\x06"
    "EFT\x06"
    "O  \x06"
    "MUS\x06"
    "   \x1f"
    "DAT\x01"
    "CFG\x0f"
    "TBL\x0c"
    "LIB\x03"
    "DIC\x03"
    "OBJ\x01"
    "BAK\x0b"
    "ORG\x0b"
    "TMP\x01",
    200);

struct SlotText {
  int number;
  std::string bytes;
};

// Slot 0's texts; text 3 is empty and text 4 is absent, both all zero.
inline const std::vector<SlotText> kSlot0Texts = {
    {0, "Welcome to KX!"},
    {1, "[Kelmo Filer] ver 1.5"},
    {2, " vomix active system "},
    {5, "  Kelmo Soft Works   "},
    {6, "  Kelmo Vint Systems "},
    {7, "  pilcoNEVUS"},
    {8, "\x2a\x83\x4e\x83\x8d\x81\x5b\x83\x59\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x2a"},
};

inline std::vector<uint8_t> expected_def_image() {
  std::vector<uint8_t> image(4076, 0);
  for (std::size_t e = 0; e < 128; ++e) lay(image, 4 * e, "   0");
  lay(image, 0, kExtensionBytes);
  image[512] = 2;
  lay(image, 524, "\x12\x1f\x11\x1e");
  for (const SlotText& t : kSlot0Texts) lay(image, 1308 + 24 * std::size_t(t.number), t.bytes);
  const uint8_t pairs[24] = {28, 8, 1, 0, 2, 1, 3, 1, 4,  2, 5,  2,
                             6,  3, 7, 3, 8, 4, 9, 4, 10, 5, 11, 5};
  for (std::size_t i = 0; i < 24; ++i) image[3900 + i] = pairs[i];
  image[3924] = 1;
  for (std::size_t s = 0; s < 12; ++s) image[3936 + s] = uint8_t(s);
  return image;
}

}  // namespace definit::testing

namespace definit::testing {

// Stretches of the file worth checking one by one, each with the bytes it must hold.
struct Stretch {
  const char* what;
  std::size_t offset;
  std::string bytes;
};

inline std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

inline std::string zeros(std::size_t n) {
  return std::string(n, '\0');
}

inline std::vector<Stretch> edge_stretches() {
  using namespace std::string_literals;  // the literals below hold zero bytes
  std::vector<Stretch> s = {
      {"entry 0, EXE group 8", 0, "\x45\x58\x45\x08"},
      {"entry 7, C group 2", 28, "\x43\x20\x20\x02"},
      {"entry 40, blanks group 31", 160, "\x20\x20\x20\x1f"},
      {"entries 50-127 unset", 200, repeat("\x20\x20\x20\x30", 78)},
      {"SlotBytesA", 512, "\x02" + zeros(11)},
      {"PairTable", 524, "\x12\x1f\x11\x1e" + zeros(12)},
      {"SlotAreas", 540, zeros(768)},
      {"slot 0 text 0", 1308, "Welcome to KX!" + zeros(10)},
      {"slot 0 text 1", 1332, "[Kelmo Filer] ver 1.5" + zeros(3)},
      {"slot 0 text 2", 1356, " vomix active system " + zeros(3)},
      {"slot 0 text 3", 1380, zeros(24)},
      {"slot 0 text 4", 1404, zeros(24)},
      {"slot 0 text 5", 1428, "  Kelmo Soft Works   " + zeros(3)},
      {"slot 0 text 6", 1452, "  Kelmo Vint Systems " + zeros(3)},
      {"slot 0 text 7", 1476, "  pilcoNEVUS" + zeros(12)},
      {"slot 0 text 8", 1500,
       "\x2a\x83\x4e\x83\x8d\x81\x5b\x83\x59\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x2a" +
           zeros(2)},
      {"slots 1-11 texts", 1524, zeros(2376)},
      {"SlotPairs", 3900,
       "\x1c\x08\x01\x00\x02\x01\x03\x01\x04\x02\x05\x02\x06\x03\x07\x03\x08\x04\x09\x04\x0a\x05"
       "\x0b\x05"s},
      {"SlotBytesB", 3924, "\x01" + zeros(11)},
      {"SlotBytesC", 3936, "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b"s},
      {"TailBytes", 3948, zeros(128)},
  };
  return s;
}

}  // namespace definit::testing
