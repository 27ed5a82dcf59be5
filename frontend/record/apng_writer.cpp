#include "frontend/record/apng_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/output_file.h"
#include "frontend/record/enlarge.h"

namespace kx98 {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t kDisposeNone = 0, kBlendSource = 0;

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, png_crc(out.data() + from, out.size() - from));
}

// The delay as a fraction with a 16-bit numerator: milliseconds when they fit, else coarser.
void put_delay(std::vector<uint8_t>& out, uint64_t ms) {
  uint64_t num = ms, den = 1000;
  while (num > 0xffff && den > 1) {
    num = (num + 5) / 10;
    den /= 10;
  }
  put16(out, static_cast<uint32_t>(std::min<uint64_t>(num, 0xffff)));
  put16(out, static_cast<uint32_t>(den));
}

}  // namespace

uint32_t png_crc(const uint8_t* type_and_data, size_t n) {
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), type_and_data, static_cast<uInt>(n)));
}

std::vector<uint8_t> apng_file(const ApngAnimation& a) {
  std::vector<uint8_t> out(std::begin(kSignature), std::end(kSignature));
  std::vector<uint8_t> data;
  put32(data, a.width);
  put32(data, a.height);
  // 8 bits, palette or RGB; deflate, PNG's filters, no interlace
  const uint8_t colour_type = a.palette.empty() ? 2 : 3;
  data.insert(data.end(), {8, colour_type, 0, 0, 0});
  put_chunk(out, "IHDR", data);
  data.clear();
  if (!a.palette.empty()) {
    for (const uint32_t c : a.palette)
      data.insert(data.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                               static_cast<uint8_t>(c)});
    put_chunk(out, "PLTE", data);
    data.clear();
  }
  put32(data, static_cast<uint32_t>(a.frames.size()));
  put32(data, a.plays);
  put_chunk(out, "acTL", data);
  uint32_t sequence = 0;
  const size_t max_chunk = std::max<size_t>(a.max_chunk_data, 1);
  for (size_t k = 0; k < a.frames.size(); ++k) {
    const ApngFrame& f = a.frames[k];
    data.clear();
    put32(data, sequence++);
    put32(data, static_cast<uint32_t>(f.rect.width()));
    put32(data, static_cast<uint32_t>(f.rect.height()));
    put32(data, static_cast<uint32_t>(f.rect.x0));
    put32(data, static_cast<uint32_t>(f.rect.y0));
    put_delay(data, f.delay_ms);
    data.push_back(kDisposeNone);
    data.push_back(kBlendSource);
    put_chunk(out, "fcTL", data);
    for (size_t at = 0; at < f.data.size() || at == 0; at += max_chunk) {
      const size_t n = std::min(max_chunk, f.data.size() - at);
      data.clear();
      if (k > 0) put32(data, sequence++);
      data.insert(data.end(), f.data.begin() + static_cast<long>(at),
                  f.data.begin() + static_cast<long>(at + n));
      put_chunk(out, k == 0 ? "IDAT" : "fdAT", data);
      if (n == 0) break;
    }
  }
  put_chunk(out, "IEND", {});
  return out;
}

std::vector<uint8_t> png_image_data(const pc98::Screen& screen, const Rect& r) {
  const size_t w = static_cast<size_t>(r.width()), h = static_cast<size_t>(r.height());
  std::vector<uint8_t> rgb(w * h * 3);
  uint8_t* p = rgb.data();
  for (int y = r.y0; y <= r.y1; ++y) {
    for (int x = r.x0; x <= r.x1; ++x) {
      const uint32_t c = screen.at(x, y);
      *p++ = static_cast<uint8_t>(c >> 16);
      *p++ = static_cast<uint8_t>(c >> 8);
      *p++ = static_cast<uint8_t>(c);
    }
  }
  return png_rgb_data(rgb.data(), w, h);
}

std::vector<uint8_t> png_rgb_data(const uint8_t* rgb, size_t w, size_t h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<uint32_t>(w);
  image.height = static_cast<uint32_t>(h);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::vector<uint8_t> png(size);
  const bool ok = png_image_write_to_memory(&image, png.data(), &size, 0, rgb, 0, nullptr);
  const std::string message = image.message;
  png_image_free(&image);
  if (!ok) throw Failure{kRuntimeStatus, trf("cannot encode an APNG frame: {0}", message)};
  // The rows are in the IDAT chunks of the PNG that libpng made, in order.
  std::vector<uint8_t> data;
  for (size_t at = sizeof kSignature; at + 12 <= size;) {
    const size_t n = get32(&png[at]);
    if (at + 12 + n > size) break;
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
      data.insert(data.end(), png.begin() + static_cast<long>(at + 8),
                  png.begin() + static_cast<long>(at + 8 + n));
    at += 12 + n;
  }
  return data;
}

std::vector<uint8_t> png_indexed_data(const uint8_t* indices, size_t w, size_t h) {
  std::vector<uint8_t> rows;
  rows.reserve((w + 1) * h);
  for (size_t y = 0; y < h; ++y) {
    rows.push_back(0);  // filter: none
    rows.insert(rows.end(), indices + y * w, indices + (y + 1) * w);
  }
  uLongf n = compressBound(static_cast<uLong>(rows.size()));
  std::vector<uint8_t> data(n);
  if (compress2(data.data(), &n, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK)
    throw Failure{kRuntimeStatus, tr("cannot encode an APNG frame: out of memory")};
  data.resize(n);
  return data;
}

namespace {

std::vector<uint8_t> deflated(const std::vector<uint8_t>& raw) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> out(n + 8);
  // The size ahead, for inflating.
  const uint64_t size = raw.size();
  std::memcpy(out.data(), &size, 8);
  if (compress2(out.data() + 8, &n, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK)
    throw Failure{kRuntimeStatus, tr("cannot encode an APNG frame: out of memory")};
  out.resize(n + 8);
  return out;
}

std::vector<uint8_t> inflated(const std::vector<uint8_t>& packed) {
  uint64_t size = 0;
  std::memcpy(&size, packed.data(), 8);
  std::vector<uint8_t> raw(size);
  uLongf n = static_cast<uLongf>(size);
  if (uncompress(raw.data(), &n, packed.data() + 8, static_cast<uLong>(packed.size() - 8)) !=
          Z_OK ||
      n != size)
    throw Failure{kRuntimeStatus, tr("cannot encode an APNG frame: its pixels were lost")};
  return raw;
}

}  // namespace

void ApngWriter::add(const pc98::Screen& now, const pc98::Screen*, const Rect& r, uint64_t) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(r.width()) * static_cast<size_t>(r.height()));
  if (!overflow_) {
    // Indices into the palette as it grows; the first colour beyond its room ends it.
    std::unordered_map<uint32_t, uint8_t> index;
    for (size_t i = 0; i < palette_.size(); ++i) index[palette_[i]] = static_cast<uint8_t>(i);
    uint32_t last_colour = ~0u;  // no screen colour: the top byte is always 0
    uint8_t last_index = 0;
    for (int y = r.y0; y <= r.y1 && !overflow_; ++y) {
      for (int x = r.x0; x <= r.x1; ++x) {
        const uint32_t c = now.at(x, y);
        if (c != last_colour) {
          auto it = index.find(c);
          if (it == index.end()) {
            if (palette_.size() == kMaxPalette) {
              overflow_ = true;
              break;
            }
            it = index.emplace(c, static_cast<uint8_t>(palette_.size())).first;
            palette_.push_back(c);
          }
          last_colour = c;
          last_index = it->second;
        }
        raw.push_back(last_index);
      }
    }
    if (!overflow_) {
      taken_.push_back(Taken{r, true, deflated(raw)});
      return;
    }
    raw.clear();
  }
  for (int y = r.y0; y <= r.y1; ++y) {
    for (int x = r.x0; x <= r.x1; ++x) {
      const uint32_t c = now.at(x, y);
      raw.insert(raw.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                             static_cast<uint8_t>(c)});
    }
  }
  taken_.push_back(Taken{r, false, deflated(raw)});
}

std::vector<uint8_t> ApngWriter::image_data(const Taken& t, const std::vector<uint8_t>& raw) const {
  const auto w = static_cast<size_t>(t.rect.width()), h = static_cast<size_t>(t.rect.height());
  const auto n = static_cast<size_t>(scale_);
  if (!overflow_) {
    if (n == 1) return png_indexed_data(raw.data(), w, h);
    return png_indexed_data(enlarged(raw.data(), w, h, w, n).data(), w * n, h * n);
  }
  std::vector<Rgb24> rgb(w * h);
  for (size_t i = 0; i < rgb.size(); ++i) {
    if (t.indexed) {
      const uint32_t c = palette_[raw[i]];
      rgb[i] = {
          {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)}};
    } else {
      rgb[i] = {{raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]}};
    }
  }
  if (n > 1) rgb = enlarged(rgb.data(), w, h, w, n);
  return png_rgb_data(reinterpret_cast<const uint8_t*>(rgb.data()), w * n, h * n);
}

void ApngWriter::finish(const FrameTimes& times, OutputFile& out) {
  ApngAnimation animation;
  animation.width = pc98::Screen::kWidth * static_cast<uint32_t>(scale_);
  animation.height = pc98::Screen::kHeight * static_cast<uint32_t>(scale_);
  animation.plays = plays_;
  if (!overflow_) animation.palette = palette_;
  for (size_t k = 0; k < taken_.size(); ++k) {
    Taken& t = taken_[k];
    const std::vector<uint8_t> raw = inflated(t.packed);
    t.packed = {};
    animation.frames.push_back(ApngFrame{
        enlarged(t.rect, scale_), times.duration_in_units(k, unit_ns()), image_data(t, raw)});
  }
  const std::vector<uint8_t> bytes = apng_file(animation);
  out.write(bytes.data(), bytes.size());
}

}  // namespace kx98
