#include "frontend/recorder.h"

#include <gif_lib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "frontend/changed_rect.h"
#include "machine/machine.h"

namespace kx98 {

namespace {

constexpr int kW = pc98::Screen::kWidth, kH = pc98::Screen::kHeight;

// The index a colour has in an ascending list; the list holds it.
uint8_t index_of(const std::vector<uint32_t>& sorted, uint32_t colour) {
  return static_cast<uint8_t>(std::lower_bound(sorted.begin(), sorted.end(), colour) -
                              sorted.begin());
}

int table_size(size_t colours) {
  int n = 2;  // GIF tables hold a power of two of at least 2 entries
  while (static_cast<size_t>(n) < colours) n *= 2;
  return n;
}

constexpr size_t kGlobalColours = 16;

struct MapDeleter {
  void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapDeleter>;

ColourMap make_map(const std::vector<uint32_t>& colours) {
  std::vector<GifColorType> entries(static_cast<size_t>(table_size(colours.size())));
  for (size_t i = 0; i < colours.size(); ++i) {
    entries[i].Red = static_cast<GifByteType>(colours[i] >> 16);
    entries[i].Green = static_cast<GifByteType>(colours[i] >> 8);
    entries[i].Blue = static_cast<GifByteType>(colours[i]);
  }
  return ColourMap(GifMakeMapObject(static_cast<int>(entries.size()), entries.data()));
}

// One way of storing a frame: the table it uses (none: the global one), the transparent
// index (-1: none) and its pixels as indices.
struct Encoding {
  ColourMap local;
  int transparent = -1;
  std::vector<GifByteType> raster;
};

struct Sink {
  std::FILE* file = nullptr;              // the output, or
  std::vector<uint8_t>* bytes = nullptr;  // a measurement in memory
};

int write_out(GifFileType* gif, const GifByteType* data, int n) {
  Sink* sink = static_cast<Sink*>(gif->UserData);
  if (sink->bytes != nullptr) {
    sink->bytes->insert(sink->bytes->end(), data, data + n);
    return n;
  }
  return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(n), sink->file));
}

std::string gif_error(int code) {
  const char* msg = GifErrorString(code);
  return msg != nullptr ? msg : "GIF error " + std::to_string(code);
}

}  // namespace

GifRecorder::GifRecorder(const pc98::Font& font, Options options)
    : font_(font), options_(std::move(options)), frame_dump_(options_.png_dir) {}

void GifRecorder::capture(const pc98::Machine& machine) {
  pc98::compose_screen(machine, font_, composed_);
  capture(composed_, machine.now_ns());
}

void GifRecorder::capture(const pc98::Screen& screen, uint64_t t_ns) {
  if (!any_) {
    any_ = true;
    pending_screen_ = screen;
    pending_start_ = t_ns;
    pending_ = true;
    return;
  }
  const pc98::Screen& current = pending_ ? pending_screen_ : shown_;
  if (screen.pixels == current.pixels) return;
  if (!pending_) {
    pending_screen_ = screen;
    pending_start_ = t_ns;
    pending_ = true;
  } else if (centiseconds(t_ns) - centiseconds(pending_start_) >= kMinDelayCs) {
    commit_pending();
    pending_screen_ = screen;
    pending_start_ = t_ns;
    pending_ = true;
  } else if (!frames_.empty() && screen.pixels == shown_.pixels) {
    // Back to the screen shown before the short one: that frame simply lasts longer.
    pending_ = false;
  } else {
    // Too short to be seen: the new screen takes the open frame's place from its start.
    pending_screen_ = screen;
  }
}

bool GifRecorder::can_end_at(uint64_t t_ns) const {
  return !pending_ || centiseconds(t_ns) - centiseconds(pending_start_) >= kMinDelayCs;
}

void GifRecorder::commit_pending() {
  pending_ = false;
  const uint32_t* now = pending_screen_.pixels.data();
  Frame f;
  f.start_ns = pending_start_;
  Rect rect = Rect::whole_screen();
  if (!frames_.empty()) {
    rect = changed_rect(pending_screen_, shown_);
    if (rect.empty()) return;  // nothing changed after all
  }
  const int x0 = rect.x0, y0 = rect.y0, x1 = rect.x1, y1 = rect.y1;
  f.x = x0, f.y = y0, f.w = x1 - x0 + 1, f.h = y1 - y0 + 1;
  const size_t n = static_cast<size_t>(f.w) * static_cast<size_t>(f.h);
  f.pixels.resize(n);
  f.changed.assign(n, 1);

  // Distinct colours first (a screen has a few dozen at most), then indices.
  uint32_t last = now[static_cast<size_t>(y0) * kW + x0];
  f.colours.push_back(last);
  for (int y = y0; y <= y1; ++y) {
    const uint32_t* row = now + static_cast<size_t>(y) * kW;
    for (int x = x0; x <= x1; ++x) {
      if (row[x] == last) continue;
      last = row[x];
      if (std::find(f.colours.begin(), f.colours.end(), last) == f.colours.end())
        f.colours.push_back(last);
    }
  }
  std::sort(f.colours.begin(), f.colours.end());
  size_t i = 0;
  uint32_t last_colour = f.colours[0];
  uint8_t last_index = 0;
  for (int y = y0; y <= y1; ++y) {
    const uint32_t* row = now + static_cast<size_t>(y) * kW;
    const uint32_t* prev = shown_.pixels.data() + static_cast<size_t>(y) * kW;
    for (int x = x0; x <= x1; ++x, ++i) {
      if (row[x] != last_colour) {
        last_colour = row[x];
        last_index = index_of(f.colours, last_colour);
      }
      f.pixels[i] = last_index;
      if (!frames_.empty() && row[x] == prev[x]) f.changed[i] = 0;
    }
  }

  frame_dump_.write(pending_screen_, frames_.size());
  frames_.push_back(std::move(f));
  std::swap(shown_, pending_screen_);
}

namespace {

// The frame's image block as the GIF holds it: image descriptor, local table and compressed
// pixels, encoded by giflib into memory. Empty on failure.
std::vector<uint8_t> encode_image(const ColorMapObject* global, int x, int y, int w, int h,
                                  const Encoding& e) {
  std::vector<uint8_t> bytes;
  Sink sink{nullptr, &bytes};
  int err = 0;
  GifFileType* gif = EGifOpen(&sink, write_out, &err);
  if (gif == nullptr) return {};
  std::vector<uint8_t> image;
  if (EGifPutScreenDesc(gif, kW, kH, 8, 0, global) == GIF_OK) {
    const size_t header = bytes.size();
    if (EGifPutImageDesc(gif, x, y, w, h, false, e.local.get()) == GIF_OK &&
        EGifPutLine(gif, const_cast<GifByteType*>(e.raster.data()), w * h) == GIF_OK)
      image.assign(bytes.begin() + static_cast<long>(header), bytes.end());
  }
  EGifCloseFile(gif, &err);
  return image;
}

}  // namespace

bool GifRecorder::finish(uint64_t end_ns, std::FILE* f, std::string* error) {
  if (pending_) commit_pending();
  if (!frame_dump_.error().empty()) {
    *error = frame_dump_.error();
    return false;
  }
  if (frames_.empty()) {
    *error = "nothing was recorded";
    return false;
  }

  // The global table: the 16 colours most frames use. A frame whose colours are all there and
  // would need a table at least as big of its own saves that table.
  std::map<uint32_t, size_t> uses;
  for (const Frame& fr : frames_)
    for (uint32_t c : fr.colours) ++uses[c];
  std::vector<std::pair<size_t, uint32_t>> by_use;
  for (const auto& [c, count] : uses) by_use.emplace_back(count, c);
  std::sort(by_use.begin(), by_use.end(), [](const auto& a, const auto& b) {
    return a.first > b.first || (a.first == b.first && a.second < b.second);
  });
  std::vector<uint32_t> global;
  for (const auto& [count, c] : by_use) {
    if (global.size() == kGlobalColours) break;
    global.push_back(c);
  }
  std::sort(global.begin(), global.end());
  ColourMap global_map = make_map(global);
  const int global_size = table_size(global.size());
  const auto in_global = [&](const std::vector<uint32_t>& colours) {
    return std::all_of(colours.begin(), colours.end(), [&](uint32_t c) {
      return std::binary_search(global.begin(), global.end(), c);
    });
  };

  std::vector<std::vector<uint8_t>> images(frames_.size());
  std::vector<int> transparents(frames_.size(), -1);
  const auto encode_frame = [&](size_t k) {
    const Frame& fr = frames_[k];
    // The colours the changed pixels need: all a frame with a transparent index shows.
    std::vector<bool> changed_used(fr.colours.size(), false);
    bool all_changed = true;
    for (size_t i = 0; i < fr.pixels.size(); ++i) {
      if (fr.changed[i]) {
        changed_used[fr.pixels[i]] = true;
      } else {
        all_changed = false;
      }
    }

    // Every pixel in its colour.
    const auto opaque = [&] {
      Encoding e;
      const bool global_pays =
          in_global(fr.colours) && global_size <= table_size(fr.colours.size());
      std::vector<uint8_t> remap(fr.colours.size());
      for (size_t c = 0; c < fr.colours.size(); ++c)
        remap[c] = global_pays ? index_of(global, fr.colours[c]) : static_cast<uint8_t>(c);
      if (!global_pays) e.local = make_map(fr.colours);
      e.raster.resize(fr.pixels.size());
      for (size_t i = 0; i < fr.pixels.size(); ++i) e.raster[i] = remap[fr.pixels[i]];
      return e;
    };
    // Unchanged pixels transparent: only the changed ones need colours.
    const auto transparent = [&] {
      Encoding e;
      std::vector<uint32_t> shown;
      for (size_t c = 0; c < fr.colours.size(); ++c)
        if (changed_used[c]) shown.push_back(fr.colours[c]);
      std::vector<uint8_t> remap(fr.colours.size(), 0);
      bool global_pays = in_global(shown) && global_size <= table_size(shown.size() + 1);
      if (global_pays) {
        // Any entry of the global table this frame does not draw with can mean "keep".
        std::vector<bool> taken(static_cast<size_t>(global_size), false);
        for (uint32_t c : shown) taken[index_of(global, c)] = true;
        for (size_t t = 0; t < taken.size() && e.transparent < 0; ++t)
          if (!taken[t]) e.transparent = static_cast<int>(t);
        global_pays = e.transparent >= 0;
      }
      if (global_pays) {
        for (size_t c = 0; c < fr.colours.size(); ++c)
          if (changed_used[c]) remap[c] = index_of(global, fr.colours[c]);
      } else {
        for (size_t c = 0; c < fr.colours.size(); ++c)
          if (changed_used[c]) remap[c] = index_of(shown, fr.colours[c]);
        e.transparent = static_cast<int>(shown.size());
        shown.push_back(0);
        e.local = make_map(shown);
      }
      e.raster.resize(fr.pixels.size());
      const auto keep = static_cast<GifByteType>(e.transparent);
      for (size_t i = 0; i < fr.pixels.size(); ++i)
        e.raster[i] = fr.changed[i] ? remap[fr.pixels[i]] : keep;
      return e;
    };

    // Whichever way is smaller, measured by encoding both.
    std::vector<uint8_t> image = encode_image(global_map.get(), fr.x, fr.y, fr.w, fr.h, opaque());
    int transparent_index = -1;
    if (!all_changed) {
      const Encoding t = transparent();
      std::vector<uint8_t> other = encode_image(global_map.get(), fr.x, fr.y, fr.w, fr.h, t);
      if (!other.empty() && (image.empty() || other.size() < image.size())) {
        image.swap(other);
        transparent_index = t.transparent;
      }
    }
    images[k] = std::move(image);
    transparents[k] = transparent_index;
  };
  // Frames encode independently: spread them over the host's cores.
  std::atomic<size_t> next_frame{0};
  const auto worker = [&] {
    for (size_t k = next_frame++; k < frames_.size(); k = next_frame++) encode_frame(k);
  };
  const unsigned helpers = std::min(std::max(std::thread::hardware_concurrency(), 1u), 8u) - 1;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < helpers; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  for (const auto& image : images) {
    if (image.empty()) {
      *error = "cannot encode a GIF frame";
      return false;
    }
  }

  // The container through giflib; the image blocks encoded above go in between, written to
  // the same stream.
  Sink sink{f, nullptr};
  int err = 0;
  GifFileType* gif = EGifOpen(&sink, write_out, &err);
  if (gif == nullptr) {
    *error = gif_error(err);
    return false;
  }
  const auto fail = [&](int code) {
    *error = gif_error(code);
    int ignored = 0;
    EGifCloseFile(gif, &ignored);
    return false;
  };
  EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, kW, kH, 8, 0, global_map.get()) != GIF_OK) return fail(gif->Error);
  if (options_.loop) {
    static const GifByteType kApp[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopForever[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif, sizeof kApp, kApp) != GIF_OK ||
        EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever) != GIF_OK ||
        EGifPutExtensionTrailer(gif) != GIF_OK)
      return fail(gif->Error);
  }
  for (size_t k = 0; k < frames_.size(); ++k) {
    const uint64_t next = k + 1 < frames_.size() ? frames_[k + 1].start_ns : end_ns;
    const uint64_t delay = centiseconds(next) - centiseconds(frames_[k].start_ns);
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = static_cast<int>(std::min<uint64_t>(delay, 65535));
    gcb.TransparentColor = transparents[k] >= 0 ? transparents[k] : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    const size_t ext_len = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(ext_len), ext) != GIF_OK)
      return fail(gif->Error);
    if (std::fwrite(images[k].data(), 1, images[k].size(), f) != images[k].size())
      return fail(E_GIF_ERR_WRITE_FAILED);
  }
  if (EGifCloseFile(gif, &err) != GIF_OK) {
    *error = gif_error(err);
    return false;
  }
  if (std::ferror(f) != 0) {
    *error = "cannot write the GIF";
    return false;
  }
  return true;
}

}  // namespace kx98
