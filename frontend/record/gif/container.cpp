/*
 * Builds a GIF in memory around image blocks that were compressed beforehand, then hands it to the
 * output file in one write. giflib writes the header, extensions and trailer through a callback
 * that appends to a byte vector, and the finished image blocks are appended to that same vector
 * between giflib's calls. The order of calls is therefore the order in the file. A giflib error
 * becomes a Failure, and unwinding closes the encoder.
 */
#include "frontend/record/gif/container.h"

#include <algorithm>
#include <string>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/output_file.h"
#include "machine/screen.h"

namespace kx98 {

namespace {

// Returns n because giflib takes any other count as a failed write.
int append_bytes(GifFileType* gif, const GifByteType* data, int n) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(gif->UserData);
  bytes->insert(bytes->end(), data, data + n);
  return n;
}

[[noreturn]] void gif_failure(int code) {
  const char* msg = GifErrorString(code);
  throw Failure{kRuntimeStatus, msg != nullptr ? msg : trf("GIF error {0}", code)};
}

// giflib's encoder, closed on every way out.
class Encoder {
 public:
  explicit Encoder(std::vector<uint8_t>& bytes) {
    int err = 0;
    gif_ = EGifOpen(&bytes, append_bytes, &err);
    if (gif_ == nullptr) gif_failure(err);
  }
  ~Encoder() {
    int ignored = 0;
    if (gif_ != nullptr) EGifCloseFile(gif_, &ignored);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  GifFileType* get() const { return gif_; }
  void check(int result) const {
    if (result != GIF_OK) gif_failure(gif_->Error);
  }
  // Writes the trailer and frees the encoder.
  void close() {
    // The pointer is cleared before closing so that the destructor cannot close the encoder again
    // when gif_failure throws.
    int err = 0;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(gif, &err) != GIF_OK) gif_failure(err);
  }

 private:
  GifFileType* gif_ = nullptr;
};

void put_loop_block(const Encoder& gif) {
  static const GifByteType kApp[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // Sub-block 1 with a 16-bit loop count of 0, which means without end.
  static const GifByteType kLoopForever[] = {1, 0, 0};
  gif.check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE));
  gif.check(EGifPutExtensionBlock(gif.get(), sizeof kApp, kApp));
  gif.check(EGifPutExtensionBlock(gif.get(), sizeof kLoopForever, kLoopForever));
  gif.check(EGifPutExtensionTrailer(gif.get()));
}

// Frames stay on the canvas (DISPOSE_DO_NOT), so a later one can cover just what changed. The
// delay field has 16 bits: 70000 is stored as 65535.
void put_timing(const Encoder& gif, uint64_t delay_cs, int transparent) {
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = static_cast<int>(std::min<uint64_t>(delay_cs, 65535));
  gcb.TransparentColor = transparent >= 0 ? transparent : NO_TRANSPARENT_COLOR;
  GifByteType ext[4];
  const size_t ext_len = EGifGCBToExtension(&gcb, ext);
  gif.check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(ext_len), ext));
}

}  // namespace

std::vector<uint8_t> gif_file(const GifAnimation& a) {
  // Declared before the encoder, whose destructor may still append to it.
  std::vector<uint8_t> bytes;
  Encoder gif(bytes);
  // Must precede the screen descriptor, as giflib writes the version along with it.
  EGifSetGifVersion(gif.get(), true);
  gif.check(EGifPutScreenDesc(gif.get(), pc98::Screen::kWidth * a.scale,
                              pc98::Screen::kHeight * a.scale, 8, 0, a.global));
  if (a.loop) put_loop_block(gif);
  for (size_t k = 0; k < a.frames.size(); ++k) {
    put_timing(gif, a.delays_cs[k], a.frames[k].transparent);
    // giflib writes as it goes: the image block encoded apart follows its timing directly.
    bytes.insert(bytes.end(), a.frames[k].image.begin(), a.frames[k].image.end());
  }
  // Closed here and not left to the destructor, which would drop an error.
  gif.close();
  return bytes;
}

void write_gif(OutputFile& out, const GifAnimation& animation) {
  const std::vector<uint8_t> bytes = gif_file(animation);
  out.write(bytes.data(), bytes.size());
}

}  // namespace kx98
