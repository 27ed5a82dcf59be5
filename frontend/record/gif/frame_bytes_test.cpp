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

// Codes each job where the recorder cannot see it, and stores the frames there too: only
// bytes go there and back, as to the page's workers.
class ElsewhereOffload : public GifFrameOffload {
 public:
  void add(const std::vector<uint8_t>& job) override {
    // Compressed at once, with indices into the frame's own colours, since the global palette does
    // not exist until every frame has been added.
    kept_.push_back(coder_.code(job.data(), job.size()));
  }
  std::vector<std::vector<uint32_t>> colours() override {
    std::vector<uint8_t> bytes;
    // Every list goes end to end into one buffer, in the order added, and the reader has to find
    // where each ends.
    for (const CodedFrame& f : kept_) append_colours(f.colours, bytes);
    auto lists = colour_lists_from_bytes(bytes.data(), bytes.size());
    // Only the answer loses a list; kept_ still holds every frame.
    if (drop_last) lists.pop_back();
    return lists;
  }
  std::vector<EncodedFrame> finish(const GlobalPalette& palette) override {
    std::vector<uint8_t> sent;
    append_colours(palette.colours(), sent);
    // The frames are finished against the palette rebuilt from bytes, not the one passed in, so a
    // colour lost or moved on the way would show in the images.
    const GlobalPalette there = palette_from_bytes(sent.data(), sent.size());
    std::vector<uint8_t> bytes;
    for (const CodedFrame& f : kept_) append_encoded_frame(finish_frame(f, there), bytes);
    return encoded_frames_from_bytes(bytes.data(), bytes.size());
  }
  bool drop_last = false;

 private:
  FrameJobCoder coder_;
  std::vector<CodedFrame> kept_;
};

// Twelve screens of blocks in palette and text colours (text black and palette black alike),
// each but the first changed in a rectangle of its own; frame k from k ms.
void add_blocks(GifFrameStore& store) {
  // The fixed seed makes two calls draw identical frames, without which comparing two stores would
  // mean nothing.
  std::mt19937 random(7);
  pc98::IndexedScreen screens[2];
  for (pc98::IndexedScreen& s : screens) {
    for (int c = 0; c < 16; ++c) s.colours[c] = 0x111111u * static_cast<uint32_t>(c);
    for (int c = 16; c < 24; ++c) s.colours[c] = 0x001100u * static_cast<uint32_t>(c - 16);
  }
  for (int k = 0; k < 12; ++k) {
    pc98::IndexedScreen& now = screens[k % 2];
    const pc98::IndexedScreen* before = k == 0 ? nullptr : &screens[(k + 1) % 2];
    // Starts from the picture before, so that only the boxes drawn below differ in indices. The
    // colours are not copied.
    if (before != nullptr) now.indices = before->indices;
    // Only screens[0] takes the red. Frames 6, 8 and 10 show it while 7, 9 and 11 still have
    // 0x333333, so the palette differs between neighbours from here on.
    if (k == 6) now.colours[3] = 0xFF0000u;  // a palette change
    Rect r = k == 0 ? Rect::whole_screen() : Rect{};
    for (int box = 0; box < (k == 0 ? 40 : 3); ++box) {
      // With the sizes below, a box reaches at most x = 599 + 39 = 638 and y = 359 + 39 = 398,
      // inside the 640 x 400 screen. Both corners belong to the box.
      const int x0 = static_cast<int>(random() % 600), y0 = static_cast<int>(random() % 360);
      const Rect b{x0, y0, x0 + static_cast<int>(random() % 40),
                   y0 + static_cast<int>(random() % 40)};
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
    // Stops the test on a mismatch, as the loop indexes both lists by the same k.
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
  // Caught by hand because the message matters too: 12 frames were added and 11 colour lists came
  // back.
  try {
    store.finish();
    FAIL() << "finished";
  } catch (const Failure& f) {
    EXPECT_EQ(f.message, "the frame coder gave back 11 frames of 12");
  }
}

// What each reader makes of bytes: "(taken)", or the refusal's message.
enum class Reader { job, colours, palette, frames };

std::string refusal(const std::vector<uint8_t>& bytes, Reader reader) {
  try {
    switch (reader) {
      case Reader::job:
        // A new coder for each call, so no case can depend on a job coded before it.
        FrameJobCoder().code(bytes.data(), bytes.size());
        break;
      case Reader::colours:
        colour_lists_from_bytes(bytes.data(), bytes.size());
        break;
      case Reader::palette:
        palette_from_bytes(bytes.data(), bytes.size());
        break;
      case Reader::frames:
        encoded_frames_from_bytes(bytes.data(), bytes.size());
        break;
    }
  } catch (const Failure& f) {
    return f.message;
  }
  return "(taken)";
}

TEST(FrameBytes, BytesThatAreNotWhatTheyShouldBeAreRefused) {
  pc98::IndexedScreen now, before;
  now.indices[0] = 5;
  std::vector<uint8_t> job;
  // Corners are inclusive: 10 x 4 pixels, one byte each, give the 40 in the offsets below. Another
  // rectangle would move the bytes the cases change.
  frame_job_bytes(Rect{0, 0, 9, 3}, now, &before, 0, 1, job);
  std::vector<uint8_t> colours, palette, frames;
  append_colours({0x102030, 0x405060}, colours);
  append_colours({0x102030, 0x405060}, palette);
  // Three bytes are no whole image block, yet are taken: this reader checks the layout, not the
  // picture.
  append_encoded_frame(EncodedFrame{{',', 0, 0}, 3}, frames);
  std::vector<uint32_t> seventeen(17);
  for (uint32_t i = 0; i < 17; ++i) seventeen[i] = i;
  std::vector<uint8_t> too_many;
  append_colours(seventeen, too_many);
  // The untouched bytes must pass first, or a refusal below could not be put down to the one
  // change made.
  for (const auto& [bytes, reader] : {std::pair{job, Reader::job},
                                      {colours, Reader::colours},
                                      {palette, Reader::palette},
                                      {frames, Reader::frames}})
    ASSERT_EQ(refusal(bytes, reader), "(taken)");
  // Takes its bytes by value, as do the next two, so each case damages a fresh copy.
  const auto changed = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  const auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  const auto longer_by_one = [](std::vector<uint8_t> b) {
    b.push_back(0);
    return b;
  };
  const char* bad_job = "a frame sent to be compressed is malformed";
  const char* bad_colours = "the colours the frame coder sent are malformed";
  const char* bad_frame = "a frame the frame coder stored is malformed";
  // Numbers are stored low byte first, so changing a high byte makes a large jump: x1 becomes 9 +
  // 3 * 256 = 777, y1 becomes 0xFF03, which is -253 when signed, and the transparent index becomes
  // 3 + 256 = 259. That index follows a length of 4 bytes and the 3 image bytes.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    Reader reader;
    const char* message;
  } cases[] = {
      {"job cut short", cut(job, 1), Reader::job, bad_job},
      {"job with a byte more", longer_by_one(job), Reader::job, bad_job},
      {"rectangle past the screen's right edge", changed(job, 13, 3), Reader::job,
       bad_job},                                                                // x1 = 777
      {"rectangle upside down", changed(job, 15, 0xFF), Reader::job, bad_job},  // y1 < 0
      {"scale 0", changed(job, 16, 0), Reader::job, bad_job},
      {"colour number 24", changed(job, 18 + 96, 24), Reader::job, bad_job},
      // After the rows and the table of the screen before: its first row's span.
      {"a span past the row's end", changed(job, 18 + 96 + 40 + 96, 11), Reader::job, bad_job},
      {"colours cut short", cut(colours, 1), Reader::colours, bad_colours},
      {"a list of 257 colours", changed(colours, 1, 1), Reader::colours, bad_colours},
      {"a table of 17 colours", too_many, Reader::palette, bad_colours},
      {"a table with a byte more", longer_by_one(palette), Reader::palette, bad_colours},
      {"frame cut short", cut(frames, 1), Reader::frames, bad_frame},
      {"transparent index 259", changed(frames, 4 + 3 + 1, 1), Reader::frames, bad_frame},
  };
  // EXPECT lets the remaining cases run after one fails; a reader that wrongly accepts its bytes
  // shows up as "(taken)".
  for (const auto& c : cases) EXPECT_EQ(refusal(c.bytes, c.reader), c.message) << c.what;
}

}  // namespace
}  // namespace kx98
