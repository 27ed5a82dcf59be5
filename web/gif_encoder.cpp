// The GIF encoding calls of web/giflib/gif_lib.h: the blocks in GIF89a layout and the pixels
// in variable-length LZW, with the code-width steps and table resets of giflib's encoder, so
// that a recording made in the page has the bytes of one made by the host.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gif_lib.h"

// The strings seen so far: (prefix code << 8 | pixel) -> code, open addressing. At most 4093
// entries before a reset, in twice as many slots.
class StringTable {
 public:
  // Only the keys need wiping: a code is read only from a slot whose key matched.
  void clear() { keys_.fill(kEmpty); }
  int find(uint32_t key) const {
    // Ends on a match or a free slot. One is there to find because the resets keep the table at
    // most about half full.
    for (uint32_t i = slot(key);; i = (i + 1) & kMask) {
      if (keys_[i] == key) return codes_[i];
      if (keys_[i] == kEmpty) return -1;
    }
  }
  // Expects a key that find() has just missed; it does not look for a duplicate.
  void insert(uint32_t key, int code) {
    uint32_t i = slot(key);
    while (keys_[i] != kEmpty) i = (i + 1) & kMask;
    keys_[i] = key;
    codes_[i] = static_cast<uint16_t>(code);
  }

 private:
  // kEmpty cannot clash with a key: a code of at most 4095 and an 8-bit pixel give at most
  // 0xfffff.
  static constexpr uint32_t kSlots = 8192, kMask = kSlots - 1, kEmpty = 0xffffffffu;
  // The shift by 19 keeps the top 13 bits of the 32-bit product, just enough for 8192 slots.
  static uint32_t slot(uint32_t key) { return ((key >> 12) ^ key) * 2654435761u >> 19 & kMask; }
  std::array<uint32_t, kSlots> keys_;
  std::array<uint16_t, kSlots> codes_;
};

// The output function, version and global table size last for the whole file; EGifPutImageDesc
// sets the rest anew for each image.
struct GifEncoderState {
  OutputFunc write = nullptr;
  bool gif89 = false;
  int global_bits = 0;  // 0: no global table
  // The image being compressed.
  long pixels_left = 0;
  int code_bits = 0;  // the minimum code size
  int clear_code = 0, eof_code = 0, running_code = 0, running_bits = 0, max_code = 0;
  int current = -1;  // the code of the string read so far; -1 before the first pixel
  uint32_t shift = 0;
  int shift_bits = 0;
  std::vector<GifByteType> block;  // data of the sub-block being filled (at most 255)
  StringTable table;
};

namespace {

constexpr int kMaxCode = 4095;
constexpr int kErrWriteFailed = 2, kErrNoColourMap = 5, kErrDataTooBig = 6;

bool put(GifFileType* gif, const void* data, size_t n) {
  if (n == 0) return true;
  // A short write counts as a failure; nothing retries the remainder.
  if (gif->State->write(gif, static_cast<const GifByteType*>(data), static_cast<int>(n)) !=
      static_cast<int>(n)) {
    gif->Error = kErrWriteFailed;
    return false;
  }
  return true;
}

bool put_word(GifFileType* gif, int v) {
  const GifByteType b[2] = {static_cast<GifByteType>(v & 0xff),
                            static_cast<GifByteType>((v >> 8) & 0xff)};
  return put(gif, b, 2);
}

bool put_map(GifFileType* gif, const ColorMapObject* map) {
  for (int i = 0; i < map->ColorCount; ++i) {
    const GifByteType rgb[3] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
    if (!put(gif, rgb, 3)) return false;
  }
  return true;
}

// Data sub-blocks: 255 bytes each, the last one shorter, then the empty block.
bool put_byte(GifFileType* gif, GifByteType b) {
  GifEncoderState& s = *gif->State;
  s.block.push_back(b);
  // A full block goes out at once, so data that ends exactly on 255 bytes leaves nothing here and
  // flush_blocks adds just the empty block.
  if (s.block.size() < 255) return true;
  const GifByteType n = 255;
  const bool ok = put(gif, &n, 1) && put(gif, s.block.data(), s.block.size());
  s.block.clear();
  return ok;
}

bool flush_blocks(GifFileType* gif) {
  GifEncoderState& s = *gif->State;
  bool ok = true;
  if (!s.block.empty()) {
    const auto n = static_cast<GifByteType>(s.block.size());
    ok = put(gif, &n, 1) && put(gif, s.block.data(), s.block.size());
    s.block.clear();
  }
  const GifByteType end = 0;
  return ok && put(gif, &end, 1);
}

// One code at the current width; the width grows once the table has outgrown it.
bool put_code(GifFileType* gif, int code) {
  GifEncoderState& s = *gif->State;
  // Codes are packed from the low bit up. At most 7 bits are left over from the last call and a
  // code has at most 12, so 32 bits are plenty.
  s.shift |= static_cast<uint32_t>(code) << s.shift_bits;
  s.shift_bits += s.running_bits;
  while (s.shift_bits >= 8) {
    if (!put_byte(gif, static_cast<GifByteType>(s.shift & 0xff))) return false;
    s.shift >>= 8;
    s.shift_bits -= 8;
  }
  // The test comes after the code is written, so the code that finds the table at the limit still
  // has the old width. With 8-bit pixels, the first code written once running_code is 512 takes 9
  // bits and the next one 10. The width stops at 12, as running_code never reaches 4096.
  if (s.running_code >= s.max_code && code <= kMaxCode) s.max_code = 1 << ++s.running_bits;
  return true;
}

bool flush_codes(GifFileType* gif) {
  GifEncoderState& s = *gif->State;
  // The last partial byte is padded with zero bits. shift_bits may end below zero here, hence the
  // reset after the loop.
  while (s.shift_bits > 0) {
    if (!put_byte(gif, static_cast<GifByteType>(s.shift & 0xff))) return false;
    s.shift >>= 8;
    s.shift_bits -= 8;
  }
  s.shift_bits = 0;
  s.shift = 0;
  return flush_blocks(gif);
}

// Leaves shift and shift_bits alone, as the code stream carries on in the middle of a byte after a
// clear code. The first free code follows the end code: 258 for 8-bit pixels, at 9 bits.
void reset_table(GifEncoderState& s) {
  s.running_code = s.eof_code + 1;
  s.running_bits = s.code_bits + 1;
  s.max_code = 1 << s.running_bits;
  s.table.clear();
}

}  // namespace

// The caller must end with EGifCloseFile, which frees both objects made here; `user` is only
// stored.
GifFileType* EGifOpen(void* user, OutputFunc write, int* error) {
  auto* gif = new GifFileType{0, user, new GifEncoderState};
  gif->State->write = write;
  if (error != nullptr) *error = 0;
  return gif;
}

// Has to come before EGifPutScreenDesc, which writes the version into the header.
void EGifSetGifVersion(GifFileType* gif, bool gif89) {
  gif->State->gif89 = gif89;
}

int EGifPutScreenDesc(GifFileType* gif, int width, int height, int colour_res, int background,
                      const ColorMapObject* map) {
  const char* version = gif->State->gif89 ? "GIF89a" : "GIF87a";
  if (!put(gif, version, 6) || !put_word(gif, width) || !put_word(gif, height)) return GIF_ERROR;
  // With a colour_res of 8 and an unsorted map of 256 colours this comes to 0x70 | 0x80 | 7 =
  // 0xf7.
  int flags = ((colour_res - 1) & 7) << 4;
  if (map != nullptr) {
    flags |= 0x80 | (map->BitsPerPixel - 1);
    if (map->SortFlag) flags |= 0x08;
    gif->State->global_bits = map->BitsPerPixel;
  }
  const GifByteType rest[3] = {static_cast<GifByteType>(flags),
                               static_cast<GifByteType>(background), 0};
  if (!put(gif, rest, 3)) return GIF_ERROR;
  if (map != nullptr && !put_map(gif, map)) return GIF_ERROR;
  return GIF_OK;
}

int EGifPutImageDesc(GifFileType* gif, int left, int top, int width, int height, bool interlace,
                     const ColorMapObject* map) {
  GifEncoderState& s = *gif->State;
  // An image without its own map relies on the global one, whose size EGifPutScreenDesc noted.
  const int bits = map != nullptr ? map->BitsPerPixel : s.global_bits;
  if (bits == 0) {
    gif->Error = kErrNoColourMap;
    return GIF_ERROR;
  }
  const GifByteType sep = ',';
  if (!put(gif, &sep, 1) || !put_word(gif, left) || !put_word(gif, top) || !put_word(gif, width) ||
      !put_word(gif, height))
    return GIF_ERROR;
  int flags = interlace ? 0x40 : 0;
  if (map != nullptr) flags |= 0x80 | (map->BitsPerPixel - 1);
  const auto f = static_cast<GifByteType>(flags);
  if (!put(gif, &f, 1)) return GIF_ERROR;
  if (map != nullptr && !put_map(gif, map)) return GIF_ERROR;

  s.pixels_left = static_cast<long>(width) * height;
  // GIF does not allow a minimum code size below 2, so a two-colour image also starts with clear
  // code 4 and end code 5.
  s.code_bits = bits < 2 ? 2 : bits;
  s.clear_code = 1 << s.code_bits;
  s.eof_code = s.clear_code + 1;
  reset_table(s);
  s.current = -1;
  s.shift = 0;
  s.shift_bits = 0;
  s.block.clear();
  const auto size = static_cast<GifByteType>(s.code_bits);
  if (!put(gif, &size, 1)) return GIF_ERROR;
  return put_code(gif, s.clear_code) ? GIF_OK : GIF_ERROR;
}

// Takes any number of pixels, not just a row: the string in progress is kept in `current` between
// calls. The call that brings pixels_left to 0 also ends the image data. Four pixels of value 1 at
// code size 2 give, after the clear code 4, the codes 1, 6, 1 and the end code 5; the table
// reaches 8 on the way, so the end code takes 4 bits instead of 3.
int EGifPutLine(GifFileType* gif, GifByteType* line, int length) {
  GifEncoderState& s = *gif->State;
  if (length <= 0) return GIF_OK;
  if (length > s.pixels_left) {
    gif->Error = kErrDataTooBig;
    return GIF_ERROR;
  }
  s.pixels_left -= length;
  int i = 0;
  int current = s.current;
  if (current < 0) current = line[i++];
  while (i < length) {
    const int pixel = line[i++];
    const uint32_t key = (static_cast<uint32_t>(current) << 8) + static_cast<uint32_t>(pixel);
    const int found = s.table.find(key);
    if (found >= 0) {
      current = found;
      continue;
    }
    if (!put_code(gif, current)) return GIF_ERROR;
    current = pixel;
    if (s.running_code >= kMaxCode) {
      // The clear code must go out before reset_table, since the reader still expects the old
      // width. The new string is not stored; its last pixel starts the next one.
      if (!put_code(gif, s.clear_code)) return GIF_ERROR;
      reset_table(s);
    } else {
      s.table.insert(key, s.running_code++);
    }
  }
  s.current = current;
  if (s.pixels_left == 0) {
    // The last string is still pending, as a code is written only when a pixel fails to extend it.
    if (!put_code(gif, current) || !put_code(gif, s.eof_code) || !flush_codes(gif))
      return GIF_ERROR;
  }
  return GIF_OK;
}

// A whole extension with a single data sub-block, so length has to fit in one byte. Longer ones
// are built from the leader, block and trailer calls.
int EGifPutExtension(GifFileType* gif, int code, int length, const void* data) {
  const GifByteType head[3] = {'!', static_cast<GifByteType>(code),
                               static_cast<GifByteType>(length)};
  const GifByteType end = 0;
  return put(gif, head, 3) && put(gif, data, static_cast<size_t>(length)) && put(gif, &end, 1)
             ? GIF_OK
             : GIF_ERROR;
}

int EGifPutExtensionLeader(GifFileType* gif, int code) {
  const GifByteType head[2] = {'!', static_cast<GifByteType>(code)};
  return put(gif, head, 2) ? GIF_OK : GIF_ERROR;
}

int EGifPutExtensionBlock(GifFileType* gif, int length, const void* data) {
  const auto n = static_cast<GifByteType>(length);
  return put(gif, &n, 1) && put(gif, data, static_cast<size_t>(length)) ? GIF_OK : GIF_ERROR;
}

int EGifPutExtensionTrailer(GifFileType* gif) {
  const GifByteType end = 0;
  return put(gif, &end, 1) ? GIF_OK : GIF_ERROR;
}

// Fills four bytes of out, the delay low byte first: 300 becomes 0x2c, 0x01. Without a transparent
// colour the last byte is 0xff, which the clear low flag tells readers to ignore.
size_t EGifGCBToExtension(const GraphicsControlBlock* gcb, GifByteType* out) {
  out[0] =
      static_cast<GifByteType>((gcb->TransparentColor != NO_TRANSPARENT_COLOR ? 0x01 : 0) |
                               (gcb->UserInputFlag ? 0x02 : 0) | ((gcb->DisposalMode & 7) << 2));
  out[1] = static_cast<GifByteType>(gcb->DelayTime & 0xff);
  out[2] = static_cast<GifByteType>((gcb->DelayTime >> 8) & 0xff);
  out[3] = static_cast<GifByteType>(gcb->TransparentColor);
  return 4;
}

// Frees the state and the file even when the trailer cannot be written, so gif is gone after
// either result; the error is copied out first.
int EGifCloseFile(GifFileType* gif, int* error) {
  if (gif == nullptr) return GIF_ERROR;
  const GifByteType trailer = ';';
  const bool ok = put(gif, &trailer, 1);
  if (error != nullptr) *error = ok ? 0 : gif->Error;
  delete gif->State;
  delete gif;
  return ok ? GIF_OK : GIF_ERROR;
}

// Accepts just the powers of two from 2 to 256; 3 stops at 2 bits, is not 4, and gives null. The
// colours are copied, or all black when none are given, and GifFreeMapObject releases the map.
ColorMapObject* GifMakeMapObject(int count, const GifColorType* colours) {
  int bits = 1;
  while ((1 << bits) < count && bits < 8) ++bits;
  if (count != (1 << bits)) return nullptr;
  auto* map = new ColorMapObject{count, bits, false, new GifColorType[count]};
  if (colours != nullptr) {
    std::memcpy(map->Colors, colours, sizeof(GifColorType) * static_cast<size_t>(count));
  } else {
    std::memset(map->Colors, 0, sizeof(GifColorType) * static_cast<size_t>(count));
  }
  return map;
}

void GifFreeMapObject(ColorMapObject* map) {
  if (map == nullptr) return;
  delete[] map->Colors;
  delete map;
}

// Null for 0 and for codes not set here, so callers need a fallback text.
const char* GifErrorString(int code) {
  switch (code) {
    case kErrWriteFailed:
      return "Failed to write to given file";
    case kErrNoColourMap:
      return "Neither global nor local color map";
    case kErrDataTooBig:
      return "Number of pixels bigger than width * height";
    default:
      return nullptr;
  }
}
