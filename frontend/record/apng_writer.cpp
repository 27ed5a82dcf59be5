#include "frontend/record/apng_writer.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/output_file.h"
#include "frontend/record/enlarge.h"

namespace kx98 {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kW = pc98::Screen::kWidth, kH = pc98::Screen::kHeight;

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
    if (a.first_transparent) put_chunk(out, "tRNS", {0});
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
    data.push_back(f.dispose);
    data.push_back(f.blend);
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

namespace {

// PNG's rows of w x h 8-bit indices, each behind its filter byte: none. PNG's other filters,
// which take each byte less its neighbours, do not pay on these few flat colours: chosen for
// each row by the usual measure (the least sum of the bytes taken as signed), they made a
// recording 0.2% smaller for a fifth more time.
std::vector<uint8_t> unfiltered_rows(const uint8_t* indices, size_t w, size_t h) {
  std::vector<uint8_t> rows((w + 1) * h);
  for (size_t y = 0; y < h; ++y) std::memcpy(&rows[y * (w + 1) + 1], indices + y * w, w);
  return rows;
}

// zlib at its strongest: on the largest frames it is often the smallest, in little time.
std::vector<uint8_t> zlib_level9(const std::vector<uint8_t>& raw) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Failure{kRuntimeStatus, tr("cannot encode an APNG frame: out of memory")};
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(raw.size())));
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw Failure{kRuntimeStatus, tr("cannot encode an APNG frame")};
  return out;
}

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, FreeCompressor>;

// libdeflate at a level, with a compressor kept for each level and thread.
template <int kLevel>
std::vector<uint8_t> libdeflate_stream(const std::vector<uint8_t>& raw) {
  thread_local const Compressor compressor{libdeflate_alloc_compressor(kLevel)};
  if (compressor == nullptr)
    throw Failure{kRuntimeStatus, tr("cannot encode an APNG frame: out of memory")};
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
  out.resize(
      libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), out.data(), out.size()));
  if (out.empty()) throw Failure{kRuntimeStatus, tr("cannot encode an APNG frame")};
  return out;
}

// A quick compression, by which ways of drawing a frame are compared.
size_t quick_size(const std::vector<uint8_t>& rows) {
  return libdeflate_stream<6>(rows).size();
}

// Rows up to this many bytes get libdeflate's near-optimal parse (level 12), which makes a
// recording 8% smaller than zlib's level 9 does; on larger ones it gains some 40 bytes a frame
// for a tenth of a second each, so they get its level 9. zlib's is tried as well: on some of
// the largest it is the smallest.
constexpr size_t kNearOptimalRows = 100'000;

// Rows compressed as strongly as the time allows.
std::vector<uint8_t> compressed(const std::vector<uint8_t>& rows) {
  std::vector<uint8_t> best = zlib_level9(rows);
  std::vector<uint8_t> other =
      rows.size() <= kNearOptimalRows ? libdeflate_stream<12>(rows) : libdeflate_stream<9>(rows);
  if (other.size() < best.size()) best = std::move(other);
  best.shrink_to_fit();  // kept until the file is written
  return best;
}

}  // namespace

std::vector<uint8_t> png_indexed_data(const uint8_t* indices, size_t w, size_t h) {
  return compressed(unfiltered_rows(indices, w, h));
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
  out.shrink_to_fit();  // kept for the whole recording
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

void ApngWriter::add(const pc98::IndexedScreen& now, const pc98::IndexedScreen*, const Rect& r,
                     uint64_t) {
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

std::vector<uint8_t> ApngWriter::rgb_data(const Taken& t, const std::vector<uint8_t>& raw) const {
  const auto w = static_cast<size_t>(t.rect.width()), h = static_cast<size_t>(t.rect.height());
  const auto n = static_cast<size_t>(scale_);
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

namespace {

// A screen of palette indices.
using Canvas = std::vector<uint8_t>;

// The smallest rectangle holding every pixel where a and b differ; empty when none does.
Rect differing(const Canvas& a, const Canvas& b) {
  Rect r{static_cast<int>(kW), 0, -1, -1};
  for (size_t y = 0; y < kH; ++y) {
    const uint8_t *p = &a[y * kW], *q = &b[y * kW];
    if (std::memcmp(p, q, kW) == 0) continue;
    size_t x0 = 0, x1 = kW - 1;
    while (p[x0] == q[x0]) ++x0;
    while (p[x1] == q[x1]) --x1;
    if (r.y1 < 0) r.y0 = static_cast<int>(y);
    r.y1 = static_cast<int>(y);
    r.x0 = std::min(r.x0, static_cast<int>(x0));
    r.x1 = std::max(r.x1, static_cast<int>(x1));
  }
  return r;
}

// A way to draw a frame: its rectangle, how it is blended, its filtered rows (enlarged), and
// the size of their quick compression, by which the ways are compared.
struct Drawing {
  Rect rect;
  ApngFrame::Blend blend = ApngFrame::kBlendSource;
  std::vector<uint8_t> rows;
  size_t quick_size = SIZE_MAX;
};

// Rectangle r of `now` as drawn over `base` (nullptr: replacing what is there), into out.
// Over it, a pixel that base shows already may be left transparent (0) or given its colour:
// its colour where that continues a run of it from the left or the right, so that deflate
// finds longer repeats, else transparent.
void rect_pixels(const Canvas& now, const Canvas* base, const Rect& r, uint8_t* out) {
  const auto w = static_cast<size_t>(r.width());
  for (int y = r.y0; y <= r.y1; ++y, out += w) {
    const size_t at = static_cast<size_t>(y) * kW + static_cast<size_t>(r.x0);
    const uint8_t* p = &now[at];
    std::memcpy(out, p, w);
    if (base == nullptr) continue;
    const uint8_t* q = &(*base)[at];
    for (size_t x = 0; x < w; ++x)
      if (p[x] == q[x] && (x == 0 || out[x - 1] != p[x])) out[x] = 0;
    for (size_t x = w - 1; x-- > 0;)
      if (out[x] == 0 && p[x] == q[x] && out[x + 1] == p[x]) out[x] = p[x];
  }
}

// The smallest way found to draw `now` onto `base` (nullptr: onto nothing, the whole screen):
// replacing what is there, or over it (with a transparent entry 0).
Drawing drawn_onto(const Canvas& now, const Canvas* base, bool transparent, int scale) {
  Rect r = base != nullptr ? differing(now, *base) : Rect::whole_screen();
  // A screen like the one under it still needs a frame, for its time: one pixel.
  if (r.empty()) r = Rect{0, 0, 0, 0};
  const auto w = static_cast<size_t>(r.width()), h = static_cast<size_t>(r.height());
  const auto n = static_cast<size_t>(scale);
  std::vector<uint8_t> px(w * h);
  Drawing best;
  best.rect = enlarged(r, scale);
  for (const auto blend : {ApngFrame::kBlendSource, ApngFrame::kBlendOver}) {
    if (blend == ApngFrame::kBlendOver && (base == nullptr || !transparent)) break;
    rect_pixels(now, blend == ApngFrame::kBlendOver ? base : nullptr, r, px.data());
    std::vector<uint8_t> rows =
        n == 1 ? unfiltered_rows(px.data(), w, h)
               : unfiltered_rows(enlarged(px.data(), w, h, w, n).data(), w * n, h * n);
    const size_t size = quick_size(rows);
    if (size < best.quick_size) {
      best.rows = std::move(rows);
      best.blend = blend;
      best.quick_size = size;
    }
  }
  return best;
}

// The frames' strong compression, on a few helper threads while the next frames are planned:
// it takes most of the time. Bounded: a few frames wait at most, and each helper has its own
// compressors (libdeflate's strongest takes 4.5 MB), so that two of them are all the memory
// allows.
class Compression {
 public:
  static constexpr size_t kMaxHelpers = 2, kMaxWaiting = 4;

  explicit Compression(std::vector<ApngFrame>& frames) : frames_(frames) {
    const size_t cores = std::max(std::thread::hardware_concurrency(), 2u);
    for (size_t i = 0; i < std::min(kMaxHelpers, cores - 1); ++i)
      helpers_.emplace_back([this] { work(); });
  }
  ~Compression() { join(); }

  // frames[k]'s data will be these rows compressed.
  void add(size_t k, std::vector<uint8_t> rows) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return waiting_.size() < kMaxWaiting; });
    waiting_.emplace_back(k, std::move(rows));
    more_.notify_one();
  }
  // Every frame's data is there once this returns; throws what a helper threw.
  void finish() {
    join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void join() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    more_.notify_all();
    for (std::thread& t : helpers_) t.join();
    helpers_.clear();
  }
  void work() {
    for (;;) {
      std::unique_lock lock(mutex_);
      more_.wait(lock, [&] { return done_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      auto [k, rows] = std::move(waiting_.front());
      waiting_.pop_front();
      room_.notify_one();
      lock.unlock();
      try {
        frames_[k].data = compressed(rows);
      } catch (...) {
        lock.lock();
        if (!failure_) failure_ = std::current_exception();
      }
    }
  }

  std::vector<ApngFrame>& frames_;
  std::mutex mutex_;
  std::condition_variable more_, room_;
  std::deque<std::pair<size_t, std::vector<uint8_t>>> waiting_;
  bool done_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> helpers_;
};

}  // namespace

std::vector<ApngFrame> ApngWriter::indexed_frames(bool transparent) {
  const uint8_t first = transparent ? 1 : 0;  // entry 0 is the transparent one
  Canvas now(kW * kH), shown(kW * kH), under(kW * kH);
  // (sized ahead: the helpers fill in the data of frames already planned)
  std::vector<ApngFrame> frames(taken_.size());
  Compression compression(frames);
  for (size_t k = 0; k < taken_.size(); ++k) {
    Taken& t = taken_[k];
    const std::vector<uint8_t> raw = inflated(t.packed);
    t.packed = {};
    const auto w = static_cast<size_t>(t.rect.width());
    for (int y = t.rect.y0; y <= t.rect.y1; ++y)
      for (size_t x = 0; x < w; ++x)
        now[static_cast<size_t>(y) * kW + static_cast<size_t>(t.rect.x0) + x] =
            static_cast<uint8_t>(raw[static_cast<size_t>(y - t.rect.y0) * w + x] + first);
    // Onto the screen shown, or onto the one the last frame was drawn onto, that frame then
    // disposed of (not the first's: its "previous" is nothing).
    Drawing d = drawn_onto(now, k > 0 ? &shown : nullptr, transparent, scale_);
    if (k >= 2) {
      Drawing back = drawn_onto(now, &under, transparent, scale_);
      if (back.quick_size < d.quick_size) {
        d = std::move(back);
        frames[k - 1].dispose = ApngFrame::kDisposePrevious;
      }
    }
    frames[k].rect = d.rect;
    frames[k].blend = d.blend;
    compression.add(k, std::move(d.rows));
    if (k > 0 && frames[k - 1].dispose == ApngFrame::kDisposeNone)
      std::memcpy(under.data(), shown.data(), under.size());
    std::memcpy(shown.data(), now.data(), shown.size());
  }
  compression.finish();
  return frames;
}

void ApngWriter::finish(const FrameTimes& times, OutputFile& out) {
  ApngAnimation animation;
  animation.width = pc98::Screen::kWidth * static_cast<uint32_t>(scale_);
  animation.height = pc98::Screen::kHeight * static_cast<uint32_t>(scale_);
  animation.plays = plays_;
  if (!overflow_) {
    animation.first_transparent = palette_.size() < kMaxPalette;
    if (animation.first_transparent) animation.palette.push_back(0);
    animation.palette.insert(animation.palette.end(), palette_.begin(), palette_.end());
    animation.frames = indexed_frames(animation.first_transparent);
  } else {
    for (Taken& t : taken_) {
      const std::vector<uint8_t> raw = inflated(t.packed);
      t.packed = {};
      animation.frames.push_back(ApngFrame{enlarged(t.rect, scale_), 0, rgb_data(t, raw)});
    }
  }
  for (size_t k = 0; k < animation.frames.size(); ++k)
    animation.frames[k].delay_ms = times.duration_in_units(k, unit_ns());
  const std::vector<uint8_t> bytes = apng_file(animation);
  out.write(bytes.data(), bytes.size());
}

}  // namespace kx98
