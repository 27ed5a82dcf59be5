#include "page_coders.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/record/gif/frame_bytes.h"

// web/library.js
extern "C" int kx_gif_coders();
extern "C" void kx_gif_post(const uint8_t* job, size_t n);
// Sleeps (Asyncify) until every job posted is back: the bytes kx_gif_take writes, or -1 when a
// coder failed.
extern "C" double kx_gif_collect();
extern "C" void kx_gif_take(uint8_t* out);
extern "C" void kx_gif_failure(char* out, int size);

namespace {

class PageCoders final : public kx98::GifFrameOffload {
 public:
  void add(const std::vector<uint8_t>& job) override { kx_gif_post(job.data(), job.size()); }

  // The results as kx_gif_take gives them: each frame's bytes after their length (4 bytes,
  // little-endian), in the order of the jobs.
  std::vector<kx98::CodedFrame> coded() override {
    const double total = kx_gif_collect();
    if (total < 0) {
      char why[256] = "";
      kx_gif_failure(why, sizeof why);
      throw kx98::Failure{
          kx98::kRuntimeStatus,
          std::string("a frame could not be compressed in the page's worker: ") + why};
    }
    std::vector<uint8_t> all(static_cast<size_t>(total));
    kx_gif_take(all.data());
    std::vector<kx98::CodedFrame> frames;
    for (size_t at = 0; at < all.size();) {
      if (all.size() - at < 4) return frames;  // the store says what is missing
      const size_t n = all[at] | all[at + 1] << 8 | all[at + 2] << 16 | size_t{all[at + 3]} << 24;
      at += 4;
      if (n > all.size() - at) return frames;
      frames.push_back(kx98::coded_frame_from_bytes(all.data() + at, n));
      at += n;
    }
    return frames;
  }
};

}  // namespace

std::shared_ptr<kx98::GifFrameOffload> page_coders() {
  if (kx_gif_coders() <= 0) return nullptr;
  return std::make_shared<PageCoders>();
}
