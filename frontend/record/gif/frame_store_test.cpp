#include "frontend/record/gif/frame_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>
#include <string>

#include "frontend/app/failure.h"
#include "frontend/app/main_guard.h"

namespace kx98 {
namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr int kFrames = 8;

// A box moving across a dark screen, frame k from k ms: a frame's compression runs on a
// helper thread as soon as it is added.
void add_moving_box(GifFrameStore& store) {
  pc98::IndexedScreen screens[2];
  for (int k = 0; k < kFrames; ++k) {
    pc98::IndexedScreen& now = screens[k % 2];
    now.colours[0] = 0x000040u;
    now.colours[1] = 0xFFFF00u;
    std::fill(now.indices.begin(), now.indices.end(), uint8_t{0});
    for (int y = 100; y < 140; ++y)
      for (int x = 40 * k; x < 40 * k + 40; ++x)
        now.indices[static_cast<size_t>(y) * pc98::Screen::kWidth + x] = 1;
    const pc98::IndexedScreen* before = k == 0 ? nullptr : &screens[(k + 1) % 2];
    store.add(now, before, Rect::whole_screen(), static_cast<uint64_t>(k) * kMs);
  }
}

// Coders that fail at one frame, each for a reason of its own.
CodedFrame code_failing_at_5ms(const GifFrame& frame) {
  if (frame.start_ns == 5 * kMs) throw Failure{kRuntimeStatus, "frame at 5 ms: no room left"};
  return code_frame(frame);
}

CodedFrame code_out_of_memory_at_3ms(const GifFrame& frame) {
  if (frame.start_ns == 3 * kMs) throw std::bad_alloc();
  return code_frame(frame);
}

std::atomic<int> stored{0};  // frames stored by finish_failing_sixth, on any thread

EncodedFrame finish_failing_sixth(const CodedFrame& frame, const GlobalPalette& palette) {
  if (++stored == 6) throw std::length_error("sixth frame too long");
  return finish_frame(frame, palette);
}

// What the user is told: the status and line main's handler makes of what finish threw.
Failure told(GifFrameStore& store) {
  try {
    store.finish();
  } catch (...) {
    return current_failure();
  }
  return {0, "(finished)"};
}

TEST(GifFrameStore, AFrameThatFailsOnAHelperThreadTellsItsOwnCause) {
  struct Case {
    GifFrameCoder coder;
    const char* message;
  };
  const Case cases[] = {
      {{&code_failing_at_5ms, &finish_frame}, "frame at 5 ms: no room left"},
      {{&code_out_of_memory_at_3ms, &finish_frame}, "out of memory"},
      {{&code_frame, &finish_failing_sixth}, "failed: sixth frame too long"},
  };
  for (const Case& c : cases) {
    stored = 0;
    GifFrameStore store(c.coder);
    add_moving_box(store);
    const Failure f = told(store);
    EXPECT_EQ(f.status, kRuntimeStatus) << c.message;
    EXPECT_EQ(f.message, c.message);
  }
}

}  // namespace
}  // namespace kx98
