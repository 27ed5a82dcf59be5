// kx98 record's work, whole: the filer's start of the logo in virtual time with every retrace
// composed and taken in, then the GIF encoded. Also reports the GIF's size. And the recorder's
// part alone: the same run's screens, composed once beforehand, taken in and encoded.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "frontend/app/changed_rect.h"
#include "frontend/app/failure.h"
#include "frontend/app/output_file.h"
#include "frontend/app/session.h"
#include "frontend/record/gif/frame.h"
#include "frontend/record/gif/frame_encoder.h"
#include "frontend/record/indexed_screen.h"
#include "frontend/record/recorder.h"
#include "machine/font.h"

namespace {

void BM_RecordWholeRun(benchmark::State& state) {
  const pc98::Font* font = pc98::Font::shared();
  if (font == nullptr) {
    state.SkipWithError("no font");
    return;
  }
  const std::string path = "/tmp/kx98-record-bench-" + std::to_string(::getpid()) + ".gif";
  long bytes = 0;
  size_t frames = 0;
  for (auto _ : state) {
    kx98::Session session(kx98::MachineOptions{}, pc98::ClockMode::virtual_time,
                          kx98::filer_launch(), nullptr);
    pc98::Machine& m = session.machine();
    kx98::GifRecorder recorder(*font, {});
    recorder.capture(m);
    m.set_retrace_listener([&recorder](pc98::Machine& machine) { recorder.capture(machine); });
    session.run();
    recorder.capture(m);
    const uint64_t until = m.now_ns() + 1'000'000'000;
    while (m.now_ns() < until || !recorder.can_end_at(m.now_ns())) m.wait_retrace();
    kx98::OutputFile out;
    try {
      out.open(path);
      recorder.finish(m.now_ns(), out);
      out.commit();
    } catch (const kx98::Failure& e) {
      state.SkipWithError(e.message.c_str());
      break;
    }
    struct stat st {};
    bytes = ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    frames = recorder.frame_count();
  }
  std::remove(path.c_str());
  state.counters["gif_bytes"] = static_cast<double>(bytes);
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_RecordWholeRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every screen of the default run that differs from the one before, with its machine time,
// and the time the recording ends.
struct Screens {
  std::vector<std::pair<uint64_t, pc98::Screen>> changes;
  uint64_t end_ns = 0;
};

const Screens& default_run_screens(const pc98::Font& font) {
  static const Screens screens = [&font] {
    Screens s;
    kx98::Session session(kx98::MachineOptions{}, pc98::ClockMode::virtual_time,
                          kx98::filer_launch(), nullptr);
    pc98::Machine& m = session.machine();
    pc98::Screen composed;
    kx98::GifRecorder probe(font, {});  // tells when the recording may end, as kx98 record's
    const auto take = [&](pc98::Machine& machine) {
      pc98::compose_screen(machine, font, composed);
      probe.capture(composed, machine.now_ns());
      if (s.changes.empty() || composed.pixels != s.changes.back().second.pixels)
        s.changes.emplace_back(machine.now_ns(), composed);
    };
    take(m);
    m.set_retrace_listener(take);
    session.run();
    take(m);
    const uint64_t until = m.now_ns() + 1'000'000'000;
    while (m.now_ns() < until || !probe.can_end_at(m.now_ns())) m.wait_retrace();
    m.set_retrace_listener(nullptr);
    s.end_ns = m.now_ns();
    return s;
  }();
  return screens;
}

void BM_RecordEncode(benchmark::State& state) {
  const pc98::Font* font = pc98::Font::shared();
  if (font == nullptr) {
    state.SkipWithError("no font");
    return;
  }
  const Screens& screens = default_run_screens(*font);
  const std::string path = "/tmp/kx98-encode-bench-" + std::to_string(::getpid()) + ".gif";
  for (auto _ : state) {
    kx98::GifRecorder recorder(*font, {});
    for (const auto& [t, screen] : screens.changes) recorder.capture(screen, t);
    kx98::OutputFile out;
    try {
      out.open(path);
      recorder.finish(screens.end_ns, out);
      out.commit();
    } catch (const kx98::Failure& e) {
      state.SkipWithError(e.message.c_str());
      break;
    }
  }
  struct stat st {};
  state.counters["gif_bytes"] =
      ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : -1;
  state.counters["screens"] = static_cast<double>(screens.changes.size());
  std::remove(path.c_str());
}
BENCHMARK(BM_RecordEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frames of the default run's changes, each against the screen before it.
std::vector<kx98::GifFrame> take_frames(const Screens& screens) {
  static const std::vector<kx98::Rect> rects = [&screens] {
    std::vector<kx98::Rect> out;
    for (size_t k = 0; k < screens.changes.size(); ++k)
      out.push_back(
          k > 0 ? kx98::changed_rect(screens.changes[k].second, screens.changes[k - 1].second)
                : kx98::Rect::whole_screen());
    return out;
  }();
  // As the recorder holds them: colour numbers and their tables.
  static const std::vector<pc98::IndexedScreen> numbered = [&screens] {
    std::vector<pc98::IndexedScreen> out(screens.changes.size());
    for (size_t k = 0; k < out.size(); ++k) kx98::number_colours(screens.changes[k].second, out[k]);
    return out;
  }();
  std::vector<kx98::GifFrame> out;
  for (size_t k = 0; k < screens.changes.size(); ++k)
    out.push_back(kx98::take_gif_frame_as_seen(
        rects[k], numbered[k], k > 0 ? &numbered[k - 1] : nullptr, screens.changes[k].first));
  return out;
}

// The recorder's pass over the screens of each frame on the machine's thread: colours, indices
// and changed pixels.
void BM_TakeFrames(benchmark::State& state) {
  const pc98::Font* font = pc98::Font::shared();
  if (font == nullptr) {
    state.SkipWithError("no font");
    return;
  }
  const Screens& screens = default_run_screens(*font);
  size_t pixels = 0;
  for (auto _ : state) {
    const std::vector<kx98::GifFrame> frames = take_frames(screens);
    pixels = 0;
    for (const kx98::GifFrame& f : frames) pixels += f.pixels.size();
    benchmark::DoNotOptimize(frames.data());
  }
  state.counters["pixels"] = static_cast<double>(pixels);
}
BENCHMARK(BM_TakeFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The helpers' work, on one thread: every frame of the run compressed.
void BM_CodeFrames(benchmark::State& state) {
  const pc98::Font* font = pc98::Font::shared();
  if (font == nullptr) {
    state.SkipWithError("no font");
    return;
  }
  const std::vector<kx98::GifFrame> frames = take_frames(default_run_screens(*font));
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const kx98::GifFrame& f : frames) {
      const kx98::CodedFrame c = kx98::code_frame(f);
      bytes += std::min(c.opaque.data_bytes(),
                        c.transparent ? c.transparent->data_bytes() : c.opaque.data_bytes());
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["coded_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CodeFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
