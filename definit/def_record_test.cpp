/*
 * Checks the default record and its serialised form from two sides. The defaults are serialised
 * and compared with an expected image, first whole and then stretch by stretch, so that a failure
 * names the part that broke. The stretches themselves are checked for gaps from offset 200 on. A
 * last test fills a record by hand and looks for its fields at offsets written out as numbers,
 * which shows a wrong order even where the defaults are zero.
 */
#include "definit/def_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "definit/test_def_image.h"

namespace definit {
namespace {

std::vector<uint8_t> bytes_of(const DefImage& image) {
  return {image.begin(), image.end()};
}

// The offset of the first difference, or -1: a whole-image comparison that says where it broke.
long first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  // With no difference in the common part, the shorter length is the answer: sizes 10 and 12 give
  // 10, the first byte only one of them has.
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

TEST(DefRecord, DefaultsSerialiseToTheExpectedImage) {
  const std::vector<uint8_t> got = bytes_of(serialise_record(default_record()));
  const std::vector<uint8_t> want = testing::expected_def_image();
  ASSERT_EQ(got.size(), 4076u);
  EXPECT_EQ(first_difference(got, want), -1);
}

TEST(DefRecord, EveryStretchOfTheDefaultsHoldsItsBytes) {
  const std::vector<uint8_t> got = bytes_of(serialise_record(default_record()));
  for (const testing::Stretch& s : testing::edge_stretches()) {
    SCOPED_TRACE(s.what);
    // Must stop the test on failure, since the iterators built next would otherwise run past the
    // end of the image.
    ASSERT_LE(s.offset + s.bytes.size(), got.size());
    EXPECT_EQ(
        std::string(got.begin() + long(s.offset), got.begin() + long(s.offset + s.bytes.size())),
        s.bytes);
  }
}

// The stretches from offset 200 on tile the rest of the file, so none of them is cut short.
TEST(DefRecord, EdgeStretchesCoverTheFileFrom200ToItsEnd) {
  std::size_t next = 200;
  for (const testing::Stretch& s : testing::edge_stretches()) {
    if (s.offset < 200) continue;
    EXPECT_EQ(s.offset, next) << s.what;
    next = s.offset + s.bytes.size();
  }
  EXPECT_EQ(next, 4076u);
}

// Serialising on its own: every field of a record with distinct values lands at its offset.
TEST(DefRecord, SerialisingPutsEveryFieldAtItsOffset) {
  DefRecord r;
  std::memset(&r, 0, sizeof r);
  for (int e = 0; e < 128; ++e) {
    r.ExtensionTable[e].extension[0] = char('A' + e % 26);
    r.ExtensionTable[e].extension[1] = char('a' + e % 26);
    r.ExtensionTable[e].extension[2] = char('0' + e % 10);
    r.ExtensionTable[e].group = uint8_t(e);
  }
  for (int s = 0; s < 12; ++s) {
    r.SlotBytesA[s] = uint8_t(100 + s);
    for (int i = 0; i < 64; ++i) r.SlotAreas[s][i] = uint8_t(s * 64 + i);
    for (int t = 0; t < 9; ++t) {
      // The sum reaches 11 * 9 + 8 + 23 * 3 = 176, beyond a signed char, so the check below
      // compares it as uint8_t.
      for (int i = 0; i < 24; ++i) r.SlotTexts[s][t][i] = char(s * 9 + t + i * 3);
    }
    // Both values are negative for each slot (-1 to -12 and -64 to -53), so the signed bytes are
    // tested with the top bit set.
    r.SlotPairs[s] = {int8_t(-1 - s), int8_t(s - 64)};
    r.SlotBytesB[s] = uint8_t(150 + s);
    r.SlotBytesC[s] = uint8_t(200 + s);
  }
  for (int p = 0; p < 8; ++p) r.PairTable[p] = {uint8_t(10 + p), uint8_t(50 + p)};
  for (int i = 0; i < 128; ++i) r.TailBytes[i] = uint8_t(255 - i);

  const DefImage f = serialise_record(r);
  for (int e = 0; e < 128; ++e) {
    EXPECT_EQ(f[4 * e + 0], 'A' + e % 26);
    EXPECT_EQ(f[4 * e + 1], 'a' + e % 26);
    EXPECT_EQ(f[4 * e + 2], '0' + e % 10);
    EXPECT_EQ(f[4 * e + 3], e);
  }
  for (int s = 0; s < 12; ++s) {
    EXPECT_EQ(f[512 + s], 100 + s);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(f[540 + 64 * s + i], uint8_t(s * 64 + i));
    for (int t = 0; t < 9; ++t) {
      for (int i = 0; i < 24; ++i) {
        // A slot's texts take 9 * 24 = 216 bytes, and the block starts at 540 + 12 * 64 = 1308.
        // Byte 5 of text 3 in slot 2 is thus at 1308 + 432 + 72 + 5 = 1817.
        EXPECT_EQ(f[1308 + 216 * s + 24 * t + i], uint8_t(s * 9 + t + i * 3))
            << "slot " << s << " text " << t << " byte " << i;
      }
    }
    EXPECT_EQ(f[3900 + 2 * s], uint8_t(0xff - s)) << "signed first byte of slot " << s;
    // Adding 256 gives the unsigned reading of the negative byte: slot 0 holds -64, read back as
    // 192.
    EXPECT_EQ(f[3901 + 2 * s], uint8_t(s - 64 + 256)) << "signed second byte of slot " << s;
    EXPECT_EQ(f[3924 + s], 150 + s);
    EXPECT_EQ(f[3936 + s], 200 + s);
  }
  for (int p = 0; p < 8; ++p) {
    EXPECT_EQ(f[524 + 2 * p], 10 + p);
    EXPECT_EQ(f[525 + 2 * p], 50 + p);
  }
  for (int i = 0; i < 128; ++i) EXPECT_EQ(f[3948 + i], 255 - i);
}

}  // namespace
}  // namespace definit
