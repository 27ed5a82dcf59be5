#include "frontend/record/gif/frame_bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/record/gif/frame_store.h"

namespace kx98 {
namespace {

// Codes each job where the recorder cannot see it: only the bytes go there and back, as to
// the page's workers.
class ElsewhereOffload : public GifFrameOffload {
 public:
  void add(const std::vector<uint8_t>& job) override {
    const CodedFrame f = coder_.code(job.data(), job.size());
    results_.push_back(coded_frame_bytes(f));
  }
  std::vector<CodedFrame> coded() override {
    std::vector<CodedFrame> out;
    for (const auto& r : results_) out.push_back(coded_frame_from_bytes(r.data(), r.size()));
    if (drop_last) out.pop_back();
    return out;
  }
  bool drop_last = false;

 private:
  FrameJobCoder coder_;
  std::vector<std::vector<uint8_t>> results_;
};

// Twelve screens of blocks in palette and text colours (text black and palette black alike),
// each but the first changed in a rectangle of its own; frame k from k ms.
void add_blocks(GifFrameStore& store) {
  std::mt19937 random(7);
  pc98::IndexedScreen screens[2];
  for (pc98::IndexedScreen& s : screens) {
    for (int c = 0; c < 16; ++c) s.colours[c] = 0x111111u * static_cast<uint32_t>(c);
    for (int c = 16; c < 24; ++c) s.colours[c] = 0x001100u * static_cast<uint32_t>(c - 16);
  }
  for (int k = 0; k < 12; ++k) {
    pc98::IndexedScreen& now = screens[k % 2];
    const pc98::IndexedScreen* before = k == 0 ? nullptr : &screens[(k + 1) % 2];
    if (before != nullptr) now.indices = before->indices;
    if (k == 6) now.colours[3] = 0xFF0000u;  // a palette change
    Rect r = k == 0 ? Rect::whole_screen() : Rect{};
    for (int box = 0; box < (k == 0 ? 40 : 3); ++box) {
      const int x0 = static_cast<int>(random() % 600), y0 = static_cast<int>(random() % 360);
      const Rect b{x0, y0, x0 + static_cast<int>(random() % 40), y0 + static_cast<int>(random() % 40)};
      const auto colour = static_cast<uint8_t>(random() % 24);
      for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x)
          now.indices[static_cast<size_t>(y) * pc98::Screen::kWidth + x] = colour;
      if (k != 0) r.add(b);
    }
    store.add(now, before, r, static_cast<uint64_t>(k) * 1'000'000);
  }
}

TEST(FrameBytes, FramesCompressedElsewhereAreStoredAsTheHelpersStoreThem) {
  for (const int scale : {1, 2}) {
    GifFrameStore here({}, scale);
    add_blocks(here);
    auto elsewhere_offload = std::make_shared<ElsewhereOffload>();
    GifFrameStore elsewhere({}, scale, elsewhere_offload);
    add_blocks(elsewhere);
    const GifFrameStore::Finished a = here.finish(), b = elsewhere.finish();
    EXPECT_EQ(a.palette.colours(), b.palette.colours());
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t k = 0; k < a.frames.size(); ++k) {
      EXPECT_EQ(a.frames[k].image, b.frames[k].image) << "frame " << k << " at scale " << scale;
      EXPECT_EQ(a.frames[k].transparent, b.frames[k].transparent);
    }
  }
}

TEST(FrameBytes, ACoderThatLosesAFrameFailsTheRecording) {
  auto offload = std::make_shared<ElsewhereOffload>();
  offload->drop_last = true;
  GifFrameStore store({}, 1, offload);
  add_blocks(store);
  try {
    store.finish();
    FAIL() << "finished";
  } catch (const Failure& f) {
    EXPECT_EQ(f.message, "the frame coder gave back 11 frames of 12");
  }
}

std::string refusal(const std::vector<uint8_t>& bytes, bool job) {
  try {
    if (job) {
      FrameJobCoder().code(bytes.data(), bytes.size());
    } else {
      coded_frame_from_bytes(bytes.data(), bytes.size());
    }
  } catch (const Failure& f) {
    return f.message;
  }
  return "(taken)";
}

TEST(FrameBytes, BytesThatAreNotAFrameAreRefused) {
  pc98::IndexedScreen now, before;
  now.indices[0] = 5;
  std::vector<uint8_t> job;
  frame_job_bytes(Rect{0, 0, 9, 3}, now, &before, 0, 1, job);
  const std::vector<uint8_t> result = coded_frame_bytes(FrameJobCoder().code(job.data(), job.size()));
  ASSERT_EQ(refusal(job, true), "(taken)");
  ASSERT_EQ(refusal(result, false), "(taken)");
  const auto changed = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  const auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  auto longer = job;
  longer.push_back(0);
  const char* bad_job = "a frame sent to be compressed is malformed";
  const char* bad_result = "a frame the frame coder compressed is malformed";
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool job;
  } cases[] = {
      {"job cut short", cut(job, 1), true},
      {"job with a byte more", longer, true},
      {"rectangle past the screen's right edge", changed(job, 13, 3), true},  // x1 = 777
      {"rectangle upside down", changed(job, 15, 0xFF), true},  // y1 < 0
      {"scale 0", changed(job, 16, 0), true},
      {"colour number 24", changed(job, 18 + 96, 24), true},
      // After the rows and the table of the screen before: its first row's span.
      {"a span past the row's end", changed(job, 18 + 96 + 40 + 96, 11), true},
      {"result cut short", cut(result, 1), false},
      {"result with no codes", {}, false},
      {"codes' minimum size 9", changed(result, 8 + 2 + 4 * (result[8] | result[9] << 8), 9), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal(c.bytes, c.job), c.job ? bad_job : bad_result) << c.what;
}

}  // namespace
}  // namespace kx98
