#include "host/png_writer.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/safe_output.h"
#include "host/words.h"

namespace host {

namespace {

// Encoded in memory and written out here, not by libpng's stdio writer: that one turns any
// failing write into "Write Error" and loses why it failed.
bool put(const uint8_t* bytes, size_t size, std::FILE* out, const std::string& name,
         std::string* error) {
  if (out == nullptr) {
    *error = fill(say("cannot write {0}: {1}"), {name, reason_of(EBADF)});
    return false;
  }
  errno = 0;
  if (std::fwrite(bytes, 1, size, out) != size || std::fflush(out) != 0) {
    // The stream keeps the failing write's errno (the safe output's stream hands it on).
    const int err = errno != 0 ? errno : EIO;
    *error = fill(say("cannot write {0}: {1}"), {name, reason_of(err)});
    return false;
  }
  return true;
}

bool size_is_right(int width, int height, size_t pixels, const std::string& name,
                   std::string* error) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (width > 0 && height > 0 && pixels == n) return true;
  *error = fill(say("cannot write {0}: the picture is not {1} x {2}"),
                {name, std::to_string(width), std::to_string(height)});
  return false;
}

// The fewest bits a pixel that tell `colours` apart: 1, 2, 4 or 8.
int bit_depth(size_t colours) {
  return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// One row's indices packed `depth` bits a pixel, leftmost pixel in the high bits, padded to a
// byte. The depth is fixed at compile time, so that the loop over whole bytes has no
// branches and vectorises.
template <int depth>
void pack_row(const uint8_t* in, size_t width, uint8_t* out) {
  constexpr size_t per_byte = 8 / depth;
  const size_t whole = width / per_byte;
  for (size_t b = 0; b < whole; ++b) {
    unsigned byte = 0;
    for (size_t k = 0; k < per_byte; ++k) byte = byte << depth | in[b * per_byte + k];
    out[b] = static_cast<uint8_t>(byte);
  }
  if (whole * per_byte == width) return;
  unsigned byte = 0;
  for (size_t x = whole * per_byte; x < whole * per_byte + per_byte; ++x)
    byte = byte << depth | (x < width ? in[x] : 0u);
  out[whole] = static_cast<uint8_t>(byte);
}

// The rows as PNG compresses them: each a filter byte (0, none: palette rows gain nothing from
// filtering) and the packed indices.
std::vector<uint8_t> filtered_rows(const IndexedImage& picture, int depth, size_t row_bytes) {
  const auto width = static_cast<size_t>(picture.width);
  const auto height = static_cast<size_t>(picture.height);
  std::vector<uint8_t> rows((1 + row_bytes) * height);
  std::vector<uint8_t> mapped(picture.map.empty() ? 0 : width);  // one row, in the caches
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* in = picture.indices.data() + y * width;
    if (!picture.map.empty()) {
      for (size_t x = 0; x < width; ++x) mapped[x] = picture.map[in[x]];
      in = mapped.data();
    }
    uint8_t* out = rows.data() + y * (1 + row_bytes) + 1;
    switch (depth) {
      case 1:
        pack_row<1>(in, width, out);
        break;
      case 2:
        pack_row<2>(in, width, out);
        break;
      case 4:
        pack_row<4>(in, width, out);
        break;
      default:
        std::copy_n(in, width, out);
    }
  }
  return rows;
}

// Big-endian, as PNG's numbers are.
void put32(uint8_t* at, uint32_t v) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// libdeflate's level for a palette picture, chosen by size and time on the machine's screens (4
// bits a pixel, long runs): level 6 comes out 3-24% smaller than zlib's level 6 (tuned to a
// hash chain of 32, as it was here), but for the power-on screen's 2.5% larger, in about 0.6 of
// its time. Level 5 is a tenth faster again but up to 10% larger on enlarged screens; 7 is
// smaller by 1-15% in 1.2-1.5 times the time of 6.
constexpr int kLevel = 6;

// A PNG file's bytes: the signature, then chunks (length, type, data, CRC-32 of type and data).
class PngFile {
 public:
  PngFile() { bytes_.assign(kSignature, kSignature + sizeof kSignature); }

  void chunk(const char (&type)[5], const uint8_t* data, size_t size) {
    const size_t start = begin(type, size);
    bytes_.insert(bytes_.end(), data, data + size);
    end(start);
  }
  // An IDAT chunk of the data as a zlib stream; false when the compression fails.
  bool compressed_chunk(const std::vector<uint8_t>& data) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kLevel);
    if (compressor == nullptr) return false;
    // Compressed into a buffer of its own, left uninitialised: only the little the output
    // takes of its bound is ever touched.
    const size_t bound = libdeflate_zlib_compress_bound(compressor, data.size());
    const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(bound);
    const size_t size =
        libdeflate_zlib_compress(compressor, data.data(), data.size(), buffer.get(), bound);
    libdeflate_free_compressor(compressor);
    if (size != 0) chunk("IDAT", buffer.get(), size);
    return size != 0;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

  // The chunk's length and type; returns where its type starts.
  size_t begin(const char* type, size_t size) {
    append32(static_cast<uint32_t>(size));
    const size_t start = bytes_.size();
    bytes_.insert(bytes_.end(), type, type + 4);
    return start;
  }
  void end(size_t start) {
    append32(static_cast<uint32_t>(
        crc32(0, bytes_.data() + start, static_cast<uInt>(bytes_.size() - start))));
  }
  void append32(uint32_t v) {
    bytes_.resize(bytes_.size() + 4);
    put32(bytes_.data() + bytes_.size() - 4, v);
  }

  std::vector<uint8_t> bytes_;
};

// The palette PNG's bytes; false when the compression fails.
bool encode_palette(const IndexedImage& picture, PngFile& png) {
  const size_t colours = picture.palette.size();
  const int depth = bit_depth(colours);
  uint8_t header[13] = {};
  put32(header, static_cast<uint32_t>(picture.width));
  put32(header + 4, static_cast<uint32_t>(picture.height));
  header[8] = static_cast<uint8_t>(depth);
  header[9] = 3;  // colour type: palette; compression, filter method and interlace 0
  png.chunk("IHDR", header, sizeof header);
  // As the RGB PNGs say: the colours are sRGB (rendering intent perceptual).
  const uint8_t intent = 0;
  png.chunk("sRGB", &intent, 1);
  std::vector<uint8_t> table;
  for (const uint32_t c : picture.palette) {
    for (const int shift : {16, 8, 0}) table.push_back(static_cast<uint8_t>(c >> shift));
  }
  png.chunk("PLTE", table.data(), table.size());
  const size_t row_bytes = (static_cast<size_t>(picture.width) * depth + 7) / 8;
  if (!png.compressed_chunk(filtered_rows(picture, depth, row_bytes))) return false;
  png.chunk("IEND", nullptr, 0);
  return true;
}

}  // namespace

bool write_png(const IndexedImage& picture, std::FILE* out, const std::string& name,
               std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  if (!size_is_right(picture.width, picture.height, picture.indices.size(), name, error))
    return false;
  const size_t colours = picture.palette.size();
  const size_t highest = *std::max_element(picture.indices.begin(), picture.indices.end());
  const bool map_fits =
      picture.map.empty() || (highest < picture.map.size() &&
                              *std::max_element(picture.map.begin(), picture.map.end()) < colours);
  const bool indices_fit =
      colours > 0 && colours <= 256 && map_fits && (!picture.map.empty() || highest < colours);
  if (!indices_fit) {
    *error = fill(say("cannot write {0}: the picture's indices do not fit its palette"), {name});
    return false;
  }
  PngFile png;
  if (!encode_palette(picture, png)) {
    *error = fill(say("cannot write {0}: the compression failed"), {name});
    return false;
  }
  return put(png.bytes().data(), png.bytes().size(), out, name, error);
}

bool write_png(const RgbImage& picture, std::FILE* out, const std::string& name,
               std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  if (!size_is_right(picture.width, picture.height, picture.pixels.size(), name, error))
    return false;
  const size_t n = picture.pixels.size();
  std::vector<uint8_t> rgb(n * 3);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = picture.pixels[i];
    rgb[3 * i] = static_cast<uint8_t>(p >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(p >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(p);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::vector<uint8_t> encoded(size);
  const bool encoded_ok =
      png_image_write_to_memory(&image, encoded.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
  if (!encoded_ok) *error = fill(say("cannot write {0}: {1}"), {name, image.message});
  png_image_free(&image);
  if (!encoded_ok) return false;
  return put(encoded.data(), size, out, name, error);
}

namespace {

template <typename Image>
bool write_file(const Image& picture, const std::string& path, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  SafeOutput out;
  if (!out.open(path, SafeOutput::Special::write_into)) {
    *error = out.error();
    return false;
  }
  if (!write_png(picture, out.stream(), path, error)) return false;
  if (!out.commit()) {
    *error = out.error();
    return false;
  }
  return true;
}

}  // namespace

bool write_png(const RgbImage& picture, const std::string& path, std::string* error) {
  return write_file(picture, path, error);
}

bool write_png(const IndexedImage& picture, const std::string& path, std::string* error) {
  return write_file(picture, path, error);
}

}  // namespace host
