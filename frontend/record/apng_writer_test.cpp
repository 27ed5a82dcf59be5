/*
 * Reads the APNG writer's output back with a small PNG reader of its own and compares it with what
 * went in. chunks_of cuts a file into chunks, and the other helpers work on that list. The
 * ApngFile tests give apng_file the hand-built animation of three_frames and check numbering,
 * frame controls, CRCs and image data. The ApngWriter tests send whole screens through written(),
 * which plays the recorder's part with a temporary file, and compare pixels after decoded_frames
 * has unpacked each rectangle or composed has replayed disposal and blending on a canvas. Both
 * decoders count on an fcTL coming before its frame's data.
 */
#include "frontend/record/apng_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/app/output_file.h"
#include "frontend/record/indexed_screen.h"

namespace kx98 {
namespace {

// One chunk as it lies in the file. crc is the stored value, not a computed one, so that a test
// can set it against its own; the length is not kept, since data.size() equals it.
struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
  uint32_t crc = 0;
};

// Each byte is widened to unsigned before its shift: promoted to int instead, a first byte of 0x80
// or more would be shifted into the sign bit. The bytes 00 00 02 80 give 640.
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
// Returned in 32 bits so that callers can multiply it: 65535 * 1000 still fits. The bytes 1b 58
// give 7000.
uint32_t be16(const uint8_t* p) {
  return uint32_t{p[0]} << 8 | p[1];
}

// The file as a PNG reader walks it; fails the test on a bad signature or a cut chunk.
std::vector<Chunk> chunks_of(const std::vector<uint8_t>& file) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<Chunk> out;
  // EXPECT and not ASSERT, which can only leave a function returning void; the test below does the
  // leaving.
  EXPECT_GE(file.size(), 8u);
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
    ADD_FAILURE() << "no PNG signature";
    return out;
  }
  size_t at = 8;
  while (at < file.size()) {
    // A chunk takes 12 bytes besides its data: length, type and CRC, 4 each. This must hold before
    // be32 reads the length.
    if (at + 12 > file.size()) {
      ADD_FAILURE() << "chunk cut short at " << at;
      break;
    }
    const uint32_t n = be32(&file[at]);
    // The length comes from the file itself, so it is checked before the data and the CRC behind
    // it are sliced out.
    if (at + 12 + n > file.size()) {
      ADD_FAILURE() << "chunk data cut short at " << at;
      break;
    }
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    c.data.assign(file.begin() + static_cast<long>(at + 8),
                  file.begin() + static_cast<long>(at + 8 + n));
    c.crc = be32(&file[at + 8 + n]);
    out.push_back(std::move(c));
    at += 12 + n;
  }
  return out;
}

// Neighbouring columns differ in red and neighbouring rows in green, so a rectangle cut out one
// pixel off does not compare equal. The pixel at (8, 16) is 0x383010: red 8 * 7, green 16 * 3,
// blue (8 ^ 16) & 0xf0.
pc98::Screen pattern() {
  pc98::Screen s;
  for (int y = 0; y < pc98::Screen::kHeight; ++y)
    for (int x = 0; x < pc98::Screen::kWidth; ++x)
      s.pixels[static_cast<size_t>(y) * pc98::Screen::kWidth + x] =
          static_cast<uint32_t>((x * 7) & 0xff) << 16 | static_cast<uint32_t>((y * 3) & 0xff) << 8 |
          static_cast<uint32_t>((x ^ y) & 0xf0);
  return s;
}

// Three frames, each spanning several chunks of at most 20 bytes.
ApngAnimation three_frames() {
  const pc98::Screen s = pattern();
  ApngAnimation a;
  a.plays = 1;
  a.max_chunk_data = 20;
  // Corners are inclusive: {8, 16, 47, 31} is 40 x 16 pixels. The last rectangle ends in the
  // screen's bottom right corner.
  const Rect rects[] = {Rect::whole_screen(), Rect{8, 16, 47, 31}, Rect{600, 390, 639, 399}};
  // 70'000 ms is more than 65535, the most an fcTL field holds, and so forces a coarser unit.
  const uint64_t delays[] = {18, 212, 70'000};
  // dispose and blend are left at their defaults, both 0, which
  // FrameControlsGiveEachRectangleAndDelay relies on.
  for (int k = 0; k < 3; ++k)
    a.frames.push_back({rects[k], delays[k], png_image_data(s, rects[k])});
  return a;
}

TEST(ApngFile, EveryChunkCarriesTheCrcOfItsTypeAndData) {
  const std::vector<Chunk> chunks = chunks_of(apng_file(three_frames()));
  ASSERT_FALSE(chunks.empty());
  for (const Chunk& c : chunks) {
    // zlib's CRC is the reference for png_crc. It runs on from the type into the data; the length
    // field has no part in it.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.type.data()), 4);
    // (zlib takes a null buffer as asking for the initial value)
    if (!c.data.empty()) crc = crc32(crc, c.data.data(), static_cast<uInt>(c.data.size()));
    EXPECT_EQ(c.crc, static_cast<uint32_t>(crc)) << c.type;
  }
  // The one chunk every PNG ends with, as its well-known bytes.
  EXPECT_EQ(chunks.back().type, "IEND");
  EXPECT_EQ(chunks.back().crc, 0xAE426082u);
  const uint8_t iend[] = {'I', 'E', 'N', 'D'};
  // IEND has no data, so the CRC of its four type bytes alone must be the one stored in the file.
  EXPECT_EQ(png_crc(iend, 4), 0xAE426082u);
}

TEST(ApngFile, ControlAndDataChunksAreNumberedInFileOrder) {
  const ApngAnimation a = three_frames();
  const std::vector<Chunk> chunks = chunks_of(apng_file(a));
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "acTL");
  ASSERT_EQ(chunks[1].data.size(), 8u);
  EXPECT_EQ(be32(&chunks[1].data[0]), 3u);  // frames
  EXPECT_EQ(be32(&chunks[1].data[4]), 1u);  // plays
  // One counter for both chunk types: fcTL and fdAT share a single sequence.
  uint32_t next = 0;
  int controls = 0;
  std::vector<std::string> order;
  for (const Chunk& c : chunks) {
    // A run of chunks of one type counts once, so the expected order does not depend on how many
    // pieces the image data was split into.
    if (order.empty() || order.back() != c.type) order.push_back(c.type);
    if (c.type == "fcTL" || c.type == "fdAT") {
      ASSERT_GE(c.data.size(), 4u);
      EXPECT_EQ(be32(c.data.data()), next) << c.type;
      ++next;
      controls += c.type == "fcTL";
    }
  }
  EXPECT_EQ(controls, 3);
  // The first frame is the default image: its control before the IDAT chunks, which carry no
  // number; the others' data follows each one's control.
  const std::vector<std::string> expected = {"IHDR", "acTL", "fcTL", "IDAT", "fcTL",
                                             "fdAT", "fcTL", "fdAT", "IEND"};
  EXPECT_EQ(order, expected);
  // Every fcTL, and each later frame's data in pieces of at most 20 bytes.
  uint32_t numbered = 3;
  // Starts at 1 because the first frame's IDAT chunks use up no numbers.
  for (size_t k = 1; k < 3; ++k) {
    // Data of 20 bytes or fewer would fit one chunk, and the split would go untested.
    EXPECT_GT(a.frames[k].data.size(), 20u) << k;
    // Division rounded up: 41 bytes make (41 + 19) / 20 = 3 chunks, the last holding one byte.
    numbered += static_cast<uint32_t>((a.frames[k].data.size() + 19) / 20);
  }
  EXPECT_EQ(next, numbered);
}

TEST(ApngFile, FrameControlsGiveEachRectangleAndDelay) {
  const ApngAnimation a = three_frames();
  std::vector<Chunk> controls;
  for (const Chunk& c : chunks_of(apng_file(a)))
    if (c.type == "fcTL") controls.push_back(c);
  ASSERT_EQ(controls.size(), 3u);
  struct Expected {
    uint32_t w, h, x, y, num, den;
  };
  // A delay too long for 16 bits of milliseconds goes in hundredths.
  const Expected expected[] = {
      {640, 400, 0, 0, 18, 1000}, {40, 16, 8, 16, 212, 1000}, {40, 10, 600, 390, 7000, 100}};
  for (size_t k = 0; k < 3; ++k) {
    // Bytes 0 to 3 are the sequence number; size, position, delay fraction, disposal and blending
    // follow at the offsets read below.
    const std::vector<uint8_t>& d = controls[k].data;
    ASSERT_EQ(d.size(), 26u);
    const Expected& e = expected[k];
    EXPECT_EQ(be32(&d[4]), e.w) << k;
    EXPECT_EQ(be32(&d[8]), e.h) << k;
    EXPECT_EQ(be32(&d[12]), e.x) << k;
    EXPECT_EQ(be32(&d[16]), e.y) << k;
    EXPECT_EQ(be16(&d[20]), e.num) << k;
    EXPECT_EQ(be16(&d[22]), e.den) << k;
    EXPECT_EQ(d[24], 0) << "dispose: none";
    EXPECT_EQ(d[25], 0) << "blend: source";
  }
}

// PNG's predictor: whichever of left (a), above (b) and upper left (c) lies nearest to a + b - c.
// The order of the comparisons matters, since ties go to a, then b. With a = 0, b = 30, c = 20 the
// estimate is 10 and the distances are 10, 20 and 10, so the result is a, 0, and not c.
uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Inflates and unfilters 8-bit RGB rows as a PNG decoder does.
std::vector<uint8_t> unfiltered(const std::vector<uint8_t>& z, size_t w, size_t h) {
  const size_t stride = 1 + 3 * w;
  // One byte more than the rows need, so that a stream a byte too long still inflates and shows up
  // in n; a longer one makes uncompress fail.
  std::vector<uint8_t> raw(stride * h + 1);
  uLongf n = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &n, z.data(), z.size()), Z_OK);
  EXPECT_EQ(n, stride * h);
  std::vector<uint8_t> rows(3 * w * h);
  // With a wrong size, already reported above, nothing is unfiltered and the rows stay zero,
  // rather than being built from misplaced bytes.
  for (size_t y = 0; y < h && n == stride * h; ++y) {
    const uint8_t filter = raw[y * stride];
    for (size_t i = 0; i < 3 * w; ++i) {
      // The neighbours are bytes already unfiltered, taken from rows and not from raw, and 3 bytes
      // back is the same colour of the pixel to the left. Outside the rectangle they count as 0.
      const int a = i >= 3 ? rows[y * 3 * w + i - 3] : 0;
      const int b = y > 0 ? rows[(y - 1) * 3 * w + i] : 0;
      const int c = i >= 3 && y > 0 ? rows[(y - 1) * 3 * w + i - 3] : 0;
      const int x = raw[y * stride + 1 + i];
      const int pred = filter == 0   ? 0
                       : filter == 1 ? a
                       : filter == 2 ? b
                       : filter == 3 ? (a + b) / 2
                                     : paeth(a, b, c);
      // A filter type above 4 does not exist; the chain above would treat it as Paeth, so it is
      // reported here.
      EXPECT_LE(filter, 4);
      // The sum wraps modulo 256, as PNG's filters do: 200 + 100 gives 44.
      rows[y * 3 * w + i] = static_cast<uint8_t>(x + pred);
    }
  }
  return rows;
}

TEST(ApngFile, EachFramesDataIsItsRectangleOfTheScreen) {
  const pc98::Screen s = pattern();
  const ApngAnimation a = three_frames();
  // The data chunks of each frame, put back together without their numbers.
  std::vector<std::vector<uint8_t>> data;
  for (const Chunk& c : chunks_of(apng_file(a))) {
    if (c.type == "fcTL") data.emplace_back();
    if (c.type == "IDAT") data.back().insert(data.back().end(), c.data.begin(), c.data.end());
    // The first 4 bytes of an fdAT are its sequence number and no part of the zlib stream.
    if (c.type == "fdAT") data.back().insert(data.back().end(), c.data.begin() + 4, c.data.end());
  }
  ASSERT_EQ(data.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    const Rect& r = a.frames[k].rect;
    EXPECT_EQ(data[k], a.frames[k].data) << k;
    const auto w = static_cast<size_t>(r.width()), h = static_cast<size_t>(r.height());
    const std::vector<uint8_t> rows = unfiltered(data[k], w, h);
    bool same = true;
    for (size_t y = 0; y < h; ++y) {
      for (size_t x = 0; x < w; ++x) {
        const uint32_t p = s.at(r.x0 + static_cast<int>(x), r.y0 + static_cast<int>(y));
        const uint8_t* q = &rows[(y * w + x) * 3];
        // Gathered into one flag, so that a wrong frame gives one failure and not one for each
        // pixel.
        same = same && q[0] == (p >> 16 & 0xff) && q[1] == (p >> 8 & 0xff) && q[2] == (p & 0xff);
      }
    }
    EXPECT_TRUE(same) << k;
  }
}

// The file an ApngWriter makes of screens taken at 0, 100, 200 ms, ended at 300 ms.
std::vector<uint8_t> written(const std::vector<std::pair<pc98::Screen, Rect>>& frames) {
  ApngWriter w(true);
  FrameTimes times;
  // Sized before the loop: add() is handed pointers to its elements, which a growing vector would
  // move.
  std::vector<pc98::IndexedScreen> numbered(frames.size());
  for (size_t k = 0; k < frames.size(); ++k) {
    EXPECT_TRUE(number_colours(frames[k].first, numbered[k]));
    times.starts_ns.push_back(k * 100'000'000);
    w.add(numbered[k], k == 0 ? nullptr : &numbered[k - 1], frames[k].second,
          times.starts_ns.back());
  }
  // One interval after the last start, so that the last frame lasts 100 ms like the others.
  times.end_ns = frames.size() * 100'000'000;
  // mkstemps replaces the six X's in place and needs the length of the suffix behind them, 4 for
  // ".png".
  char name[] = "/tmp/kx98-apng-XXXXXX.png";
  const int fd = mkstemps(name, 4);
  EXPECT_GE(fd, 0);
  // Only the unique name is wanted; OutputFile opens the file by that name itself.
  close(fd);
  OutputFile out;
  out.open(name);
  // finish() comes before commit(), and the file is read back only after both.
  w.finish(times, out);
  out.commit();
  std::ifstream in(name, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  std::remove(name);
  return bytes;
}

// Each frame's pixels as a decoder finds them, through the palette when there is one.
// With `entries`, each frame's palette entries too (-1 for RGB).
std::vector<std::vector<uint32_t>> decoded_frames(
    const std::vector<Chunk>& chunks, std::vector<std::vector<int>>* entries = nullptr) {
  std::vector<uint32_t> palette;
  std::vector<std::vector<uint8_t>> data;
  std::vector<std::pair<size_t, size_t>> sizes;
  bool indexed = false;
  for (const Chunk& c : chunks) {
    // Byte 9 of the header is the colour type: 3 for a palette, 2 for RGB.
    if (c.type == "IHDR") indexed = c.data[9] == 3;
    if (c.type == "PLTE")
      for (size_t i = 0; i + 2 < c.data.size(); i += 3)
        palette.push_back(uint32_t{c.data[i]} << 16 | uint32_t{c.data[i + 1]} << 8 | c.data[i + 2]);
    if (c.type == "fcTL") {
      data.emplace_back();
      sizes.emplace_back(be32(&c.data[4]), be32(&c.data[8]));
    }
    if (c.type == "IDAT") data.back().insert(data.back().end(), c.data.begin(), c.data.end());
    if (c.type == "fdAT") data.back().insert(data.back().end(), c.data.begin() + 4, c.data.end());
  }
  std::vector<std::vector<uint32_t>> out;
  for (size_t k = 0; k < data.size(); ++k) {
    const auto [w, h] = sizes[k];
    std::vector<uint32_t> pixels;
    if (indexed) {
      std::vector<uint8_t> raw((w + 1) * h);
      uLongf n = raw.size();
      EXPECT_EQ(uncompress(raw.data(), &n, data[k].data(), data[k].size()), Z_OK);
      for (size_t y = 0; y < h; ++y) {
        // Indexed rows are written unfiltered, and the loop below takes the bytes as they are, so
        // any other filter type would give wrong pixels.
        EXPECT_EQ(raw[y * (w + 1)], 0) << "filter";
        for (size_t x = 0; x < w; ++x) {
          const uint8_t i = raw[y * (w + 1) + 1 + x];
          if (entries != nullptr) {
            entries->resize(k + 1);
            (*entries)[k].push_back(i);
          }
          EXPECT_LT(i, palette.size());
          // An index past the palette gives a value with its top byte set, which equals none of
          // the 0x00RRGGBB colours compared with it.
          pixels.push_back(i < palette.size() ? palette[i] : 0xdeadbeef);
        }
      }
    } else {
      const std::vector<uint8_t> rgb = unfiltered(data[k], w, h);
      for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        pixels.push_back(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    }
    out.push_back(std::move(pixels));
  }
  return out;
}

// Row after row with both corners included, the order in which decoded_frames lists a rectangle's
// pixels.
std::vector<uint32_t> pixels_of(const pc98::Screen& s, const Rect& r) {
  std::vector<uint32_t> out;
  for (int y = r.y0; y <= r.y1; ++y)
    for (int x = r.x0; x <= r.x1; ++x) out.push_back(s.at(x, y));
  return out;
}

// Each frame as a reader shows it: the frames' rectangles composed on the canvas as APNG
// says, through dispose and blend, with the palette's transparent entries; and each delay.
struct Shown {
  std::vector<std::vector<uint32_t>> canvases;
  std::vector<uint32_t> delays_ms;
};
Shown composed(const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> alpha;
  for (const Chunk& c : chunks)
    if (c.type == "tRNS") alpha = c.data;
  std::vector<std::vector<int>> entries;
  const auto frames = decoded_frames(chunks, &entries);
  // Its top byte is set, so a pixel no frame has painted cannot pass for black or another colour
  // of the screens.
  constexpr uint32_t kClear = 0xff000000;  // no colour yet
  std::vector<uint32_t> canvas(640 * 400, kClear), before;
  Shown shown;
  size_t k = 0;
  uint8_t last_dispose = 0;
  Rect last_rect;
  for (const Chunk& c : chunks) {
    if (c.type != "fcTL") continue;
    // A frame's disposal takes effect only when the next one is drawn, so it is done here, after
    // the canvas with that frame on it has been recorded. 2 brings back the canvas saved before
    // the frame, 1 clears its rectangle.
    if (k > 0 && last_dispose == 2) canvas = before;
    if (k > 0 && last_dispose == 1)
      for (int y = last_rect.y0; y <= last_rect.y1; ++y)
        for (int x = last_rect.x0; x <= last_rect.x1; ++x) canvas[y * 640 + x] = kClear;
    const Rect r{static_cast<int>(be32(&c.data[12])), static_cast<int>(be32(&c.data[16])),
                 static_cast<int>(be32(&c.data[12]) + be32(&c.data[4])) - 1,
                 static_cast<int>(be32(&c.data[16]) + be32(&c.data[8])) - 1};
    EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 < 640 && r.y1 < 400) << k;
    // Saved after the last frame's disposal and before this one is drawn: exactly what disposal 2
    // has to bring back.
    before = canvas;
    const uint8_t blend = c.data[25];
    size_t i = 0;
    for (int y = r.y0; y <= r.y1; ++y) {
      for (int x = r.x0; x <= r.x1; ++x, ++i) {
        const uint32_t p = frames[k][i];
        // entries stays empty when the file is RGB; -1 then marks a pixel that has no palette
        // entry and is never transparent.
        const int entry = k < entries.size() ? entries[k][i] : -1;
        // tRNS may be shorter than the palette; entries beyond its end are opaque.
        const bool clear = entry >= 0 && static_cast<size_t>(entry) < alpha.size() &&
                           alpha[static_cast<size_t>(entry)] == 0;
        // Blended over, a transparent pixel leaves the canvas as it is; with blend 0 it would
        // replace what is there by kClear. The loop still moves i on to the next pixel.
        if (clear && blend == 1) continue;
        canvas[y * 640 + x] = clear ? kClear : p;
      }
    }
    shown.canvases.push_back(canvas);
    // The fraction of a second back in milliseconds: 7000/100 gives 70000.
    shown.delays_ms.push_back(be16(&c.data[20]) * 1000 / be16(&c.data[22]));
    last_dispose = c.data[24];
    last_rect = r;
    ++k;
  }
  return shown;
}

TEST(ApngWriter, ARecordingOfFewColoursIsStoredThroughOnePalette) {
  pc98::Screen a;
  for (size_t i = 0; i < a.pixels.size(); ++i) a.pixels[i] = i % 640 < 320 ? 0x112233 : 0x445566;
  pc98::Screen b = a;
  const Rect r{100, 50, 139, 69};
  for (int y = r.y0; y <= r.y1; ++y)
    for (int x = r.x0; x <= r.x1; ++x) b.pixels[static_cast<size_t>(y) * 640 + x] = 0xffffff;
  const std::vector<Chunk> chunks = chunks_of(written({{a, Rect::whole_screen()}, {b, r}}));
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].data[8], 8);  // bits
  EXPECT_EQ(chunks[0].data[9], 3);  // palette
  // The colours in the order they came, behind one transparent entry.
  EXPECT_EQ(chunks[1].type, "PLTE");
  EXPECT_EQ(chunks[1].data,
            (std::vector<uint8_t>{0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xff, 0xff, 0xff}));
  EXPECT_EQ(chunks[2].type, "tRNS");
  // A single alpha byte, so entry 0 is transparent and the colours behind it stay opaque.
  EXPECT_EQ(chunks[2].data, std::vector<uint8_t>{0});
  const Shown shown = composed(chunks);
  ASSERT_EQ(shown.canvases.size(), 2u);
  EXPECT_EQ(shown.canvases[0], pixels_of(a, Rect::whole_screen()));
  EXPECT_EQ(shown.canvases[1], pixels_of(b, Rect::whole_screen()));
  // The second frame only the rectangle that changed.
  const auto frames = decoded_frames(chunks);
  EXPECT_EQ(frames[1].size(), static_cast<size_t>(r.width() * r.height()));
}

// Screens a frame-differencing encoder can get wrong: one that flashes up and goes (the next
// drawn onto the one before it), one just like the one before (kept, for its time), changes at
// the corners and edges of the screen, and one whose every pixel changes.
TEST(ApngWriter, EveryFrameComposesToItsScreenWithItsDelay) {
  pc98::Screen a;
  // Cells of 8 x 16 pixels, every third one black along a row or column of cells.
  for (size_t i = 0; i < a.pixels.size(); ++i)
    a.pixels[i] = (i / 640 / 16 + i % 640 / 8) % 3 == 0 ? 0x000000 : 0x22aa44;
  pc98::Screen flash = a;
  for (int y = 100; y < 140; ++y)
    for (int x = 200; x < 400; ++x) flash.pixels[static_cast<size_t>(y) * 640 + x] = 0xffffff;
  pc98::Screen corners = a;
  // The first and last pixel of the top row, then of the bottom row.
  for (const size_t i : {size_t{0}, size_t{639}, size_t{399 * 640}, size_t{399 * 640 + 639}})
    corners.pixels[i] = 0xff0000;
  pc98::Screen right_edge = corners;
  for (int y = 0; y < 400; ++y) right_edge.pixels[static_cast<size_t>(y) * 640 + 639] = 0x0000ff;
  pc98::Screen inverse = right_edge;
  // The exclusive or flips every bit of each colour, so no pixel keeps its value.
  for (uint32_t& p : inverse.pixels) p ^= 0xffffff;
  // The a after flash is the screen from before it, and the a after that changes nothing. All the
  // screens together have 8 colours, so the recording stays within one palette and takes the path
  // that chooses disposal and blending.
  const std::vector<pc98::Screen> screens = {a, flash, a, a, corners, right_edge, inverse, a};
  std::vector<std::pair<pc98::Screen, Rect>> frames;
  for (size_t k = 0; k < screens.size(); ++k)
    frames.emplace_back(screens[k],
                        k == 0 ? Rect::whole_screen() : changed_rect(screens[k], screens[k - 1]));
  const Shown shown = composed(chunks_of(written(frames)));
  ASSERT_EQ(shown.canvases.size(), screens.size());
  for (size_t k = 0; k < screens.size(); ++k) {
    EXPECT_EQ(shown.canvases[k], pixels_of(screens[k], Rect::whole_screen())) << k;
    EXPECT_EQ(shown.delays_ms[k], 100u) << k;
  }
}

TEST(ApngWriter, MoreColoursThanAPaletteHoldsMakeEveryFrameRgb) {
  // The steps of a fade: each screen of few colours, more than a palette holds in all.
  std::vector<std::pair<pc98::Screen, Rect>> frames;
  // Each step has 24 colours of its own, told apart by the green byte: 240 after ten steps, 264
  // after the eleventh. The palette thus overflows late, when earlier frames have already been
  // taken, and those must come out as RGB too.
  for (uint32_t step = 0; step < 12; ++step) {
    pc98::Screen s;
    for (size_t i = 0; i < s.pixels.size(); ++i)
      s.pixels[i] = 0x800000u + step * 0x100u + static_cast<uint32_t>(i / 640 % 24);
    frames.emplace_back(s, Rect::whole_screen());
  }
  const std::vector<Chunk> chunks = chunks_of(written(frames));
  ASSERT_GE(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].data[9], 2);  // RGB
  for (const Chunk& ch : chunks) EXPECT_NE(ch.type, "PLTE");
  // Every frame covers the whole screen, so the decoded rectangles are compared directly, without
  // composing.
  const auto decoded = decoded_frames(chunks);
  ASSERT_EQ(decoded.size(), frames.size());
  for (size_t k = 0; k < frames.size(); ++k)
    EXPECT_EQ(decoded[k], pixels_of(frames[k].first, Rect::whole_screen())) << k;
}

}  // namespace
}  // namespace kx98
