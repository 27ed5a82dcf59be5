#include "frontend/record/gif/frame_bytes.h"

#include <bit>
#include <cstring>
#include <utility>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/record/record.h"

namespace kx98 {

namespace {

constexpr size_t kTableBytes = pc98::IndexedScreen::kColours * 4;

template <typename Screen>
auto* row_at(Screen& s, int y, int x) {
  return s.indices.data() + static_cast<size_t>(y) * pc98::Screen::kWidth + x;
}

// Little-endian numbers appended to a byte string.
class Out {
 public:
  explicit Out(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  template <typename T>
  void put(T v) {
    for (size_t k = 0; k < sizeof(T); ++k) bytes_.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  void put_bytes(const uint8_t* p, size_t n) {
    const size_t at = bytes_.size();
    bytes_.resize(at + n);
    if (n != 0) std::memcpy(bytes_.data() + at, p, n);
  }
  void put_colours(const std::vector<uint32_t>& colours) {
    put(static_cast<uint16_t>(colours.size()));
    for (const uint32_t c : colours) put(c);
  }
  void put_rect(const Rect& r) {
    for (const int v : {r.x0, r.y0, r.x1, r.y1}) put(static_cast<int16_t>(v));
  }

 private:
  std::vector<uint8_t>& bytes_;
};

// The same read back; anything short or out of range throws.
class In {
 public:
  // complaint: what a refusal says, translated.
  In(const uint8_t* p, size_t n, const char* complaint)
      : p_(p), end_(p + n), complaint_(complaint) {}
  [[noreturn]] void refuse() const { throw Failure{kRuntimeStatus, tr(complaint_)}; }
  void need(size_t n) const {
    if (static_cast<size_t>(end_ - p_) < n) refuse();
  }
  template <typename T>
  T get() {
    need(sizeof(T));
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (size_t k = 0; k < sizeof(T); ++k) v = static_cast<U>(v | U{p_[k]} << (8 * k));
    p_ += sizeof(T);
    return static_cast<T>(v);
  }
  const uint8_t* take(size_t n) {
    need(n);
    const uint8_t* at = p_;
    p_ += n;
    return at;
  }
  std::vector<uint32_t> get_colours() {
    const size_t n = get<uint16_t>();
    if (n > 256) refuse();
    std::vector<uint32_t> colours(n);
    for (uint32_t& c : colours) c = get<uint32_t>();
    return colours;
  }
  // A rectangle of the screen that holds a pixel at least.
  Rect get_screen_rect() {
    Rect r;
    r.x0 = get<int16_t>(), r.y0 = get<int16_t>(), r.x1 = get<int16_t>(), r.y1 = get<int16_t>();
    if (r.x0 < 0 || r.y0 < 0 || r.x1 < r.x0 || r.y1 < r.y0 || r.x1 >= pc98::Screen::kWidth ||
        r.y1 >= pc98::Screen::kHeight)
      refuse();
    return r;
  }
  bool at_end() const { return p_ == end_; }
  void end() const {
    if (!at_end()) refuse();
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  const char* complaint_;
};

// The rows of r of a screen, and its table, to or from the job.
void put_screen(Out& out, const Rect& r, const pc98::IndexedScreen& s) {
  for (const uint32_t c : s.colours) out.put(c);
  const auto w = static_cast<size_t>(r.width());
  for (int y = r.y0; y <= r.y1; ++y) out.put_bytes(row_at(s, y, r.x0), w);
}

void get_table(In& in, pc98::IndexedScreen& s) {
  for (uint32_t& c : s.colours) c = in.get<uint32_t>();
}

void get_numbers(In& in, uint8_t* to, size_t n) {
  const uint8_t* from = in.take(n);
  for (size_t x = 0; x < n; ++x)
    if (from[x] >= pc98::IndexedScreen::kColours) in.refuse();
  std::memcpy(to, from, n);
}

void get_screen(In& in, const Rect& r, pc98::IndexedScreen& s) {
  get_table(in, s);
  const auto w = static_cast<size_t>(r.width());
  for (int y = r.y0; y <= r.y1; ++y) get_numbers(in, row_at(s, y, r.x0), w);
}

// The first x < n where a and b differ, n when none does; eight at a time.
size_t first_differing(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 8 <= n; x += 8) {
      uint64_t u, v;
      std::memcpy(&u, a + x, 8);
      std::memcpy(&v, b + x, 8);
      if (u != v) return x + static_cast<size_t>(std::countr_zero(u ^ v)) / 8;
    }
  }
  while (x < n && a[x] == b[x]) ++x;
  return x;
}

// One past the last x in [from, n) where a and b differ, from when none does.
size_t differing_end(const uint8_t* a, const uint8_t* b, size_t from, size_t n) {
  size_t x = n;
  if constexpr (std::endian::native == std::endian::little) {
    for (; x >= from + 8; x -= 8) {
      uint64_t u, v;
      std::memcpy(&u, a + x - 8, 8);
      std::memcpy(&v, b + x - 8, 8);
      if (u != v) return x - static_cast<size_t>(std::countl_zero(u ^ v)) / 8;
    }
  }
  while (x > from && a[x - 1] == b[x - 1]) --x;
  return x;
}

// The screen before as it differs from the one after in its numbers: its table, then for each
// row of r the span of pixels where the numbers differ (its first pixel and length, from the
// rectangle's left edge; length 0 when none do) and their numbers. Most of a frame's
// rectangle is as it was, or only new colours for the same numbers (a fade).
void put_before(Out& out, const Rect& r, const pc98::IndexedScreen& now,
                const pc98::IndexedScreen& before) {
  for (const uint32_t c : before.colours) out.put(c);
  const auto w = static_cast<size_t>(r.width());
  for (int y = r.y0; y <= r.y1; ++y) {
    const uint8_t* a = row_at(now, y, r.x0);
    const uint8_t* b = row_at(before, y, r.x0);
    const size_t x0 = first_differing(a, b, w), x1 = differing_end(a, b, x0, w);
    out.put(static_cast<uint16_t>(x0));
    out.put(static_cast<uint16_t>(x1 - x0));
    out.put_bytes(b + x0, x1 - x0);
  }
}

void get_before(In& in, const Rect& r, const pc98::IndexedScreen& now,
                pc98::IndexedScreen& before) {
  get_table(in, before);
  const auto w = static_cast<size_t>(r.width());
  for (int y = r.y0; y <= r.y1; ++y) {
    const size_t x0 = in.get<uint16_t>(), n = in.get<uint16_t>();
    if (x0 > w || n > w - x0) in.refuse();
    uint8_t* row = row_at(before, y, r.x0);
    std::memcpy(row, row_at(now, y, r.x0), w);
    get_numbers(in, row + x0, n);
  }
}

}  // namespace

void frame_job_bytes(const Rect& r, const pc98::IndexedScreen& now,
                     const pc98::IndexedScreen* before, uint64_t start_ns, int scale,
                     std::vector<uint8_t>& bytes) {
  bytes.clear();
  // The most it can take: no growing while it is written.
  const size_t pixels = static_cast<size_t>(r.width()) * static_cast<size_t>(r.height());
  bytes.reserve(18 + 2 * kTableBytes + 2 * pixels + 4 * static_cast<size_t>(r.height()));
  Out out(bytes);
  out.put(start_ns);
  out.put_rect(r);
  out.put(static_cast<uint8_t>(scale));
  out.put(static_cast<uint8_t>(before != nullptr ? 1 : 0));
  put_screen(out, r, now);
  if (before != nullptr) put_before(out, r, now, *before);
}

CodedFrame FrameJobCoder::code(const uint8_t* bytes, size_t n) {
  In in(bytes, n, N_("a frame sent to be compressed is malformed"));
  const auto start_ns = in.get<uint64_t>();
  const Rect r = in.get_screen_rect();
  const int scale = in.get<uint8_t>();
  const auto has_before = in.get<uint8_t>();
  if (scale < 1 || scale > static_cast<int>(kMaxRecordingScale) || has_before > 1) in.refuse();
  get_screen(in, r, now_);
  if (has_before != 0) get_before(in, r, now_, before_);
  in.end();
  GifFrame frame = take_gif_frame_as_seen(r, now_, has_before != 0 ? &before_ : nullptr, start_ns,
                                          std::move(spare_));
  CodedFrame coded = code_frame(scale == 1 ? frame : enlarge_gif_frame(frame, scale));
  spare_ = std::move(frame);
  return coded;
}

void append_colours(const std::vector<uint32_t>& colours, std::vector<uint8_t>& bytes) {
  Out(bytes).put_colours(colours);
}

std::vector<std::vector<uint32_t>> colour_lists_from_bytes(const uint8_t* bytes, size_t n) {
  In in(bytes, n, N_("the colours the frame coder sent are malformed"));
  std::vector<std::vector<uint32_t>> lists;
  while (!in.at_end()) lists.push_back(in.get_colours());
  return lists;
}

GlobalPalette palette_from_bytes(const uint8_t* bytes, size_t n) {
  In in(bytes, n, N_("the colours the frame coder sent are malformed"));
  const std::vector<uint32_t> colours = in.get_colours();
  in.end();
  // Each colour once, of one frame: the table is those colours, ascending, as the recording's
  // module made it (at most its 16).
  if (colours.size() > GlobalPalette::kColours) in.refuse();
  return GlobalPalette(std::vector<const std::vector<uint32_t>*>{&colours});
}

void append_encoded_frame(const EncodedFrame& frame, std::vector<uint8_t>& bytes) {
  Out out(bytes);
  out.put(static_cast<uint32_t>(frame.image.size()));
  out.put_bytes(frame.image.data(), frame.image.size());
  out.put(static_cast<int16_t>(frame.transparent));
}

std::vector<EncodedFrame> encoded_frames_from_bytes(const uint8_t* bytes, size_t n) {
  In in(bytes, n, N_("a frame the frame coder stored is malformed"));
  std::vector<EncodedFrame> frames;
  while (!in.at_end()) {
    EncodedFrame f;
    const size_t size = in.get<uint32_t>();
    const uint8_t* image = in.take(size);
    f.image.assign(image, image + size);
    f.transparent = in.get<int16_t>();
    if (f.transparent < -1 || f.transparent > 255) in.refuse();
    frames.push_back(std::move(f));
  }
  return frames;
}

}  // namespace kx98
