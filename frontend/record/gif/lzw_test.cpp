/*
 * Checks the LZW compression against giflib, which serves both as the reference encoder and as an
 * independent decoder. Each entry of kInputs makes its symbols from a fixed seed, and the LzwInput
 * tests compress them, then compare bytes, sizes or decoded symbols. The helpers wrap bare image
 * data in a minimal GIF, or cut it out of one, because LzwCodes writes only that part. The plain
 * tests at the end cover the choice of dictionary size, pixels with two symbols, the state a
 * thread keeps between compressions, and the size arithmetic.
 */
#include "frontend/record/gif/lzw.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kx98 {
namespace {

// giflib's output callback: UserData is the vector handed to EGifOpen. The full count is returned
// because giflib takes a smaller one as a failed write.
int append(GifFileType* gif, const GifByteType* data, int n) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(gif->UserData);
  bytes->insert(bytes->end(), data, data + n);
  return n;
}

// The input and position behind DGifOpen. The bytes are borrowed and must outlive the giflib
// handle; at never passes their size, so the subtraction in take cannot wrap.
struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

// giflib's input callback. At the end of the bytes it returns fewer than asked, which giflib
// reports as a read error, so truncated data fails the decode.
int take(GifFileType* gif, GifByteType* data, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const size_t k = std::min(static_cast<size_t>(n), r->bytes->size() - r->at);
  std::memcpy(data, r->bytes->data() + r->at, k);
  r->at += k;
  return static_cast<int>(k);
}

// A map of 2^bits greys, where entry i is the colour (i, i, i). The caller frees it with
// GifFreeMapObject.
ColorMapObject* grey_map(int bits) {
  std::vector<GifColorType> c(size_t{1} << bits);
  for (size_t i = 0; i < c.size(); ++i) c[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  return GifMakeMapObject(static_cast<int>(c.size()), c.data());
}

// The image data giflib writes for the symbols: what follows its image descriptor.
std::vector<uint8_t> giflib_data(int w, int h, int bits, std::vector<uint8_t> symbols) {
  std::vector<uint8_t> bytes;
  int err = 0;
  GifFileType* gif = EGifOpen(&bytes, append, &err);
  ColorMapObject* map = grey_map(bits);
  EXPECT_EQ(EGifPutScreenDesc(gif, w, h, 8, 0, map), GIF_OK);
  // The image descriptor takes 10 bytes: its separator, four 16-bit numbers and a flags byte, with
  // no local colour map. What follows begins with the minimum code size, as write's output does.
  const size_t start = bytes.size() + 10;
  EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr), GIF_OK);
  // All the rows go in as one line. giflib takes a pointer to non-const symbols and masks them in
  // place, hence the copy taken by value.
  EXPECT_EQ(EGifPutLine(gif, symbols.data(), w * h), GIF_OK);
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  // The last byte left out is the file's trailer, written on closing; the empty sub-block before
  // it stays.
  return std::vector<uint8_t>(bytes.begin() + static_cast<long>(start), bytes.end() - 1);
}

// A whole GIF around image data, decoded by giflib: the image's indices.
std::vector<uint8_t> giflib_decode(int w, int h, int bits, const std::vector<uint8_t>& data) {
  // Sizes go low byte first: a width of 640 is 0x80, 0x02. The flags byte announces a global table
  // of 2^bits entries, so 4 bits give 0x83 and 16 colours.
  std::vector<uint8_t> gif = {'G',
                              'I',
                              'F',
                              '8',
                              '9',
                              'a',
                              uint8_t(w),
                              uint8_t(w >> 8),
                              uint8_t(h),
                              uint8_t(h >> 8),
                              uint8_t(0x80 | (bits - 1)),
                              0,
                              0};
  for (int i = 0; i < 1 << bits; ++i) gif.insert(gif.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  // The image covers the whole screen; flags of 0 mean no local table and no interlacing.
  gif.insert(gif.end(),
             {',', 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0});
  gif.insert(gif.end(), data.begin(), data.end());
  gif.push_back(';');
  Reader reader{&gif};
  int err = 0;
  GifFileType* in = DGifOpen(&reader, take, &err);
  EXPECT_NE(in, nullptr);
  if (in == nullptr) return {};
  std::vector<uint8_t> out;
  EXPECT_EQ(DGifSlurp(in), GIF_OK) << GifErrorString(in->Error);
  // The indices are copied out before DGifCloseFile frees them. Without exactly one image the
  // result stays empty, and the caller's comparison fails.
  if (in->ImageCount == 1)
    out.assign(in->SavedImages[0].RasterBits, in->SavedImages[0].RasterBits + w * h);
  DGifCloseFile(in, &err);
  return out;
}

// One image to compress. bits is both the minimum code size and the depth of the colour map, so
// make must return w * h symbols, each below 2^bits.
struct Input {
  const char* name;
  int w, h, bits;
  std::vector<uint8_t> (*make)(size_t n, std::mt19937& rng);
};

// The generator is seeded anew on each call, so every test sees the same symbols for an input.
std::vector<uint8_t> symbols_of(const Input& in) {
  std::mt19937 rng(12345);
  return in.make(static_cast<size_t>(in.w) * in.h, rng);
}

// Calls f in index order, which matters to the inputs that draw from a random generator.
template <typename F>
std::vector<uint8_t> each(size_t n, F f) {
  std::vector<uint8_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = f(i);
  return s;
}

// The smallest inputs reach the edges of the parse: with a single pixel its loop never runs. The
// long ones fill the dictionary or exercise the counting of runs.
const Input kInputs[] = {
    {"all_one_colour", 640, 400, 4,
     [](size_t n, std::mt19937&) { return std::vector<uint8_t>(n, 3); }},
    {"single_pixel", 1, 1, 2, [](size_t n, std::mt19937&) { return std::vector<uint8_t>(n, 3); }},
    {"two_pixels", 2, 1, 2,
     [](size_t, std::mt19937&) {
       return std::vector<uint8_t>{1, 2};
     }},
    {"alternating", 640, 400, 2,
     [](size_t n, std::mt19937&) { return each(n, [](size_t i) { return uint8_t(i & 1); }); }},
    // Four symbols at random fill the 4096 codes and clear them again and again.
    {"table_fill_and_clear", 300, 200, 2,
     [](size_t n, std::mt19937& r) { return each(n, [&](size_t) { return uint8_t(r() % 4); }); }},
    {"random_16", 640, 400, 4,
     [](size_t n, std::mt19937& r) { return each(n, [&](size_t) { return uint8_t(r() % 16); }); }},
    {"random_256", 320, 200, 8,
     [](size_t n, std::mt19937& r) { return each(n, [&](size_t) { return uint8_t(r()); }); }},
    // Runs of random lengths and colours, as screens have them.
    {"runs_full_screen", 640, 400, 5,
     [](size_t n, std::mt19937& r) {
       // Runs of 1 to 40 symbols, the last one cut so that exactly n come out.
       std::vector<uint8_t> s;
       while (s.size() < n) s.resize(std::min(n, s.size() + r() % 40 + 1), uint8_t(r() % 32));
       return s;
     }},
    // Bands of lines of text, each band in colours of its own: what the dictionary learns of
    // one band is of no use in the next.
    {"bands_of_text", 608, 368, 4,
     [](size_t n, std::mt19937& r) {
       // 64 glyphs of 8 x 16 pixels, a byte each, with about one pixel in five set.
       std::vector<uint8_t> glyphs(8 * 16 * 64);
       for (uint8_t& g : glyphs) g = r() % 5 == 0;
       return each(n, [&](size_t i) {
         // A band is 32 rows, two lines of text. Band 2 has paper 2 and ink 13; the two never
         // coincide, as they add up to 15.
         const size_t x = i % 608, y = i / 608, band = y / 32;
         const uint8_t paper = static_cast<uint8_t>(band % 16),
                       ink = static_cast<uint8_t>(15 - paper);
         const size_t cell = (x / 8 + y / 16 * 7) % 64;
         return glyphs[cell * 128 + y % 16 * 8 + x % 8] ? ink : paper;
       });
     }},
    {"a_column", 1, 400, 3,
     [](size_t n, std::mt19937&) { return each(n, [](size_t i) { return uint8_t(i % 7); }); }},
};

class LzwInput : public ::testing::TestWithParam<Input> {};

// Equal bytes can be asked only with kFullTable: a smaller dictionary size puts its clear codes
// elsewhere.
TEST_P(LzwInput, ClearingWhenFullGiflibWritesTheSameBytes) {
  const Input& in = GetParam();
  const std::vector<uint8_t> s = symbols_of(in);
  std::vector<uint8_t> ours;
  LzwCodes::encode_clearing_at(LzwCodes::kFullTable, s.data(), s.size(), in.bits).write(ours);
  EXPECT_EQ(ours, giflib_data(in.w, in.h, in.bits, s));
}

// This holds because encode either reaches kFullTable, or stops at a smaller size that never
// cleared and so parsed just as the full one would.
TEST_P(LzwInput, NoLargerThanGiflib) {
  const Input& in = GetParam();
  const std::vector<uint8_t> s = symbols_of(in);
  EXPECT_LE(LzwCodes::encode(s.data(), s.size(), in.bits).data_bytes(),
            giflib_data(in.w, in.h, in.bits, s).size());
}

// data_bytes() is worked out from the bit count alone, so it is checked here against what write
// really appends.
TEST_P(LzwInput, GiflibDecodesTheSymbolsAndTheSizeIsAsTold) {
  const Input& in = GetParam();
  const std::vector<uint8_t> s = symbols_of(in);
  const LzwCodes codes = LzwCodes::encode(s.data(), s.size(), in.bits);
  std::vector<uint8_t> data;
  codes.write(data);
  EXPECT_EQ(data.size(), codes.data_bytes());
  EXPECT_EQ(giflib_decode(in.w, in.h, in.bits, data), s);
}

TEST_P(LzwInput, RenamedCodesDecodeToRenamedSymbolsAtTheSameSize) {
  const Input& in = GetParam();
  const std::vector<uint8_t> s = symbols_of(in);
  std::vector<uint8_t> rename(size_t{1} << in.bits), renamed(s.size());
  // Reversing the symbols is a bijection that moves every one of them (of 16, 3 becomes 12), so a
  // code written without its renaming would show.
  for (size_t v = 0; v < rename.size(); ++v) rename[v] = uint8_t(rename.size() - 1 - v);
  for (size_t i = 0; i < s.size(); ++i) renamed[i] = rename[s[i]];
  const LzwCodes codes = LzwCodes::encode(s.data(), s.size(), in.bits);
  std::vector<uint8_t> data;
  codes.write(data, rename.data());
  EXPECT_EQ(data.size(), codes.data_bytes());
  EXPECT_EQ(giflib_decode(in.w, in.h, in.bits, data), renamed);
}

// Every third pixel may also be stored as another symbol.
TEST_P(LzwInput, WithAChoiceGiflibDecodesOneOfTheTwoAndTheSizeIsAsTold) {
  const Input& in = GetParam();
  const std::vector<uint8_t> s = symbols_of(in);
  std::mt19937 rng(99);
  std::vector<uint16_t> choices(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned other = i % 3 == 0 ? rng() % (1u << in.bits) : s[i];
    // The first symbol goes in the low byte: 2 that may also be 5 is 0x0502.
    choices[i] = static_cast<uint16_t>(s[i] | other << 8);
  }
  const LzwCodes codes =
      LzwCodes::encode_either(s.size(), in.bits, [&](size_t i) { return choices[i]; });
  std::vector<uint8_t> data;
  codes.write(data);
  EXPECT_EQ(data.size(), codes.data_bytes());
  const std::vector<uint8_t> decoded = giflib_decode(in.w, in.h, in.bits, data);
  ASSERT_EQ(decoded.size(), s.size());
  // Mismatches are counted, so that a broken parse gives one failure rather than one for each
  // pixel.
  size_t wrong = 0;
  for (size_t i = 0; i < s.size(); ++i)
    wrong += decoded[i] != (choices[i] & 0xFF) && decoded[i] != choices[i] >> 8;
  EXPECT_EQ(wrong, 0u);
}

// A bound of the compression's own size changes nothing; a bit less stops it, and the next
// compression on the thread comes out as if none had stopped.
TEST_P(LzwInput, ABoundStopsOnlyACompressionLongerThanIt) {
  const Input& in = GetParam();
  const std::vector<uint8_t> s = symbols_of(in);
  const LzwCodes whole = LzwCodes::encode(s.data(), s.size(), in.bits);
  std::vector<uint8_t> expected;
  whole.write(expected);
  // Both bytes are the same, so there is nothing to choose and encode_either must give the plain
  // parse's codes.
  const auto choices = [&](size_t i) { return static_cast<uint16_t>(s[i] | s[i] << 8); };
  for (const bool either : {false, true}) {
    SCOPED_TRACE(either ? "either" : "plain");
    const auto encode = [&](uint64_t bound) {
      return either ? LzwCodes::encode_either(s.size(), in.bits, choices, bound)
                    : LzwCodes::encode(s.data(), s.size(), in.bits, bound);
    };
    const LzwCodes at_bound = encode(whole.bits());
    EXPECT_TRUE(at_bound.complete());
    std::vector<uint8_t> data;
    at_bound.write(data);
    EXPECT_EQ(data, expected);
    // The whole result was the smallest of the sizes tried, so one bit less stops them all and
    // what comes back is incomplete.
    const LzwCodes under = encode(whole.bits() - 1);
    EXPECT_FALSE(under.complete());
    EXPECT_GT(under.bits(), whole.bits() - 1);
    data.clear();
    // Runs on the thread whose dictionary the stopped compression has just used.
    LzwCodes::encode(s.data(), s.size(), in.bits).write(data);
    EXPECT_EQ(data, expected);
  }
}

// Names each test after its input. googletest needs these names to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, LzwInput, ::testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LzwCodes, StartingAgainPaysWhereTheDictionaryStopsHelping) {
  const Input& in = *std::find_if(std::begin(kInputs), std::end(kInputs), [](const Input& i) {
    return std::string(i.name) == "bands_of_text";
  });
  const std::vector<uint8_t> s = symbols_of(in);
  const LzwCodes codes = LzwCodes::encode(s.data(), s.size(), in.bits);
  // At least 3% smaller, compared in whole numbers.
  EXPECT_LT(codes.data_bytes() * 100, giflib_data(in.w, in.h, in.bits, s).size() * 97);
}

TEST(LzwCodes, AChoiceTheDictionaryContinuesWithIsTaken) {
  // 0 1 0 1 ... where every 1 may be a 0: one run of 0s.
  const size_t n = 640 * 400;
  // Odd pixels give 1 first and 0 second. The parse starts with a 0 and keeps to it wherever a
  // pixel allows, so the 1 is never taken.
  const LzwCodes either = LzwCodes::encode_either(
      n, 2, [](size_t i) { return static_cast<uint16_t>(i % 2 == 0 ? 0 : 1 | 0 << 8); });
  const std::vector<uint8_t> zeros(n, 0);
  EXPECT_EQ(either.data_bytes(), LzwCodes::encode(zeros.data(), n, 2).data_bytes());
}

// A compression stopped with a wider alphabet leaves nothing behind for a narrower one.
TEST(LzwCodes, AStoppedCompressionLeavesTheNextAsGiflibWritesIt) {
  std::mt19937 rng(5);
  std::vector<uint8_t> wide(300 * 200), narrow(640 * 400);
  for (uint8_t& v : wide) v = static_cast<uint8_t>(rng());
  for (uint8_t& v : narrow) v = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 4 : 1);
  // 60,000 random bytes cannot fit in 40,000 bits, so the compression stops with its 256-symbol
  // rows part filled. The 4-symbol rows of the next one lie over the same storage, where a
  // leftover entry would pass for a string.
  EXPECT_FALSE(LzwCodes::encode(wide.data(), wide.size(), 8, 40'000).complete());
  std::vector<uint8_t> ours;
  LzwCodes::encode_clearing_at(LzwCodes::kFullTable, narrow.data(), narrow.size(), 2).write(ours);
  EXPECT_EQ(ours, giflib_data(640, 400, 2, narrow));
}

TEST(LzwCodes, BitsWithinAreTheMostWhoseDataTakesNoMoreBytes) {
  // The sizes around 258 straddle a full sub-block: 258 holds 255 bytes of codes, 259 no more than
  // that, and 260 holds 256 with a second length.
  for (const size_t bytes : {2u, 3u, 4u, 200u, 257u, 258u, 259u, 260u, 512u, 5443u}) {
    SCOPED_TRACE(bytes);
    const uint64_t bits = LzwCodes::bits_within(bytes);
    // The size never falls as the bits grow, so these two checks together pin down the maximum.
    EXPECT_LE(LzwCodes::data_bytes_for(bits), bytes);
    EXPECT_GT(LzwCodes::data_bytes_for(bits + 1), bytes);
  }
}

TEST(LzwCodes, MinimumCodeSizeIsTheTableBitsButAtLeastTwo) {
  // A table of 2 entries needs only one bit, but still gets the minimum of 2.
  const std::pair<int, int> cases[] = {{2, 2}, {4, 2}, {8, 3}, {16, 4}, {32, 5}, {256, 8}};
  for (const auto& [entries, bits] : cases) EXPECT_EQ(LzwCodes::min_code_bits(entries), bits);
}

}  // namespace
}  // namespace kx98
