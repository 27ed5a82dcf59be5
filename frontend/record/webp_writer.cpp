#include "frontend/record/webp_writer.h"

#include <algorithm>
#include <string>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/output_file.h"
#include "frontend/record/webp_library.h"

namespace kx98 {

namespace {

const webp::Library& webp_functions() {
  return webp::library();
}

}  // namespace

struct WebpWriter::Encoder {
  WebPAnimEncoder* anim = nullptr;
  WebPConfig config{};
  WebPPicture picture{};

  ~Encoder() {
    webp_functions().WebPPictureFree(&picture);
    if (anim != nullptr) webp_functions().WebPAnimEncoderDelete(anim);
  }
  [[noreturn]] void fail(const char* what) const {
    std::string why = anim != nullptr ? webp_functions().WebPAnimEncoderGetError(anim) : "";
    throw Failure{kRuntimeStatus, trf("cannot encode the WebP: {0}",
                                      why.empty() ? std::string(what) : what + (": " + why))};
  }
};

WebpWriter::WebpWriter(bool loop, int scale)
    : encoder_(std::make_unique<Encoder>()), scale_(scale) {
  Encoder& e = *encoder_;
  WebPAnimEncoderOptions options;
  // What the headers' inline WebPAnimEncoderOptionsInit, WebPConfigInit and WebPPictureInit do.
  if (!webp_functions().WebPAnimEncoderOptionsInitInternal(&options, WEBP_MUX_ABI_VERSION) ||
      !webp_functions().WebPConfigInitInternal(&e.config, WEBP_PRESET_DEFAULT, 75.f,
                                               WEBP_ENCODER_ABI_VERSION) ||
      !webp_functions().WebPPictureInitInternal(&e.picture, WEBP_ENCODER_ABI_VERSION))
    e.fail(tr("libwebp does not match its headers"));
  options.anim_params.loop_count = loop ? 0 : 1;
  // Each frame's rectangle and blending chosen by trying them (8% smaller than the encoder's
  // first guess, for twice its time); lossless throughout. Its key-frame spacing by default:
  // none at all or one every 1,000 frames made the same bytes.
  options.minimize_size = 1;
  options.allow_mixed = 0;
  const int width = pc98::Screen::kWidth * scale, height = pc98::Screen::kHeight * scale;
  e.anim =
      webp_functions().WebPAnimEncoderNewInternal(width, height, &options, WEBP_MUX_ABI_VERSION);
  if (e.anim == nullptr) e.fail(tr("out of memory"));
  // Every frame lossless: the screens have few colours and large even areas, which the
  // lossless coder's colour index and backward references take in well.
  e.config.lossless = 1;
  e.config.exact = 1;
  // The lossless coder's effort: method 4 at quality 100 is the smallest in its time; method 5
  // or 6 gained under 0.05% for 2 to 5 times the time and 6 MiB more, except method 6 at
  // quality 100, 8% smaller in 50 times the time and twice the memory.
  e.config.method = 4;
  e.config.quality = 100;
  e.picture.use_argb = 1;
  e.picture.width = width;
  e.picture.height = height;
  if (!webp_functions().WebPPictureAlloc(&e.picture)) e.fail(tr("out of memory"));
}

WebpWriter::~WebpWriter() = default;

void WebpWriter::add(const pc98::IndexedScreen& now, const pc98::IndexedScreen*, const Rect&,
                     uint64_t start_ns) {
  Encoder& e = *encoder_;
  // The encoder takes whole canvases and finds what changed itself.
  const auto n = static_cast<size_t>(scale_);
  const size_t width = pc98::Screen::kWidth * n;
  for (size_t y = 0; y < pc98::Screen::kHeight; ++y) {
    uint32_t* row = e.picture.argb + y * n * static_cast<size_t>(e.picture.argb_stride);
    const uint8_t* from = &now.indices[y * pc98::Screen::kWidth];
    for (size_t x = 0; x < pc98::Screen::kWidth; ++x)
      std::fill_n(row + x * n, n, 0xff000000u | now.colours[from[x]]);
    for (size_t k = 1; k < n; ++k)
      std::copy_n(row, width, row + k * static_cast<size_t>(e.picture.argb_stride));
  }
  const auto ms = static_cast<int>(FrameTimes::in_units(start_ns, unit_ns()));
  if (!webp_functions().WebPAnimEncoderAdd(e.anim, &e.picture, ms, &e.config))
    e.fail(tr("a frame"));
}

void WebpWriter::finish(const FrameTimes& times, OutputFile& out) {
  Encoder& e = *encoder_;
  const auto end_ms = static_cast<int>(FrameTimes::in_units(times.end_ns, unit_ns()));
  if (!webp_functions().WebPAnimEncoderAdd(e.anim, nullptr, end_ms, nullptr)) e.fail(tr("the end"));
  WebPData data;
  WebPDataInit(&data);
  if (!webp_functions().WebPAnimEncoderAssemble(e.anim, &data)) e.fail(tr("the file"));
  // What the headers' inline WebPDataClear does.
  const auto clear = [&data] { webp_functions().WebPFree(const_cast<uint8_t*>(data.bytes)); };
  try {
    out.write(data.bytes, data.size);
  } catch (...) {
    clear();
    throw;
  }
  clear();
}

}  // namespace kx98
