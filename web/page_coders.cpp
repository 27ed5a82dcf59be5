#include "page_coders.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/record/gif/frame_bytes.h"

// web/library.js
extern "C" int kx_gif_coders();
extern "C" void kx_gif_post(const uint8_t* job, size_t n);
// Each sleeps (Asyncify) until the coders have answered: the bytes kx_gif_take then writes,
// or -1 when one failed. Collect: every frame's colours, once the last is compressed. Finish:
// every frame stored against the table of those colours.
extern "C" double kx_gif_collect();
extern "C" double kx_gif_finish(const uint8_t* colours, size_t n);
extern "C" void kx_gif_take(uint8_t* out);
extern "C" void kx_gif_failure(char* out, int size);

namespace {

class PageCoders final : public kx98::GifFrameOffload {
 public:
  void add(const std::vector<uint8_t>& job) override { kx_gif_post(job.data(), job.size()); }

  std::vector<std::vector<uint32_t>> colours() override {
    const std::vector<uint8_t> all = answers(kx_gif_collect());
    return kx98::colour_lists_from_bytes(all.data(), all.size());
  }

  std::vector<kx98::EncodedFrame> finish(const kx98::GlobalPalette& palette) override {
    std::vector<uint8_t> colours;
    kx98::append_colours(palette.colours(), colours);
    const std::vector<uint8_t> all = answers(kx_gif_finish(colours.data(), colours.size()));
    return kx98::encoded_frames_from_bytes(all.data(), all.size());
  }

 private:
  // The coders' answers, each frame's after the one before: `total` bytes, or -1.
  static std::vector<uint8_t> answers(double total) {
    if (total < 0) {
      char why[256] = "";
      kx_gif_failure(why, sizeof why);
      throw kx98::Failure{
          kx98::kRuntimeStatus,
          std::string("a frame could not be compressed in the page's worker: ") + why};
    }
    std::vector<uint8_t> all(static_cast<size_t>(total));
    kx_gif_take(all.data());
    return all;
  }
};

}  // namespace

std::shared_ptr<kx98::GifFrameOffload> page_coders() {
  if (kx_gif_coders() <= 0) return nullptr;
  return std::make_shared<PageCoders>();
}
