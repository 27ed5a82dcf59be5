/*
 * Stores recorded screens as numbered PNGs in a directory opened by the constructor, and lists
 * them with their times in frames.json. Frames go through write() while recording; the first
 * failure stays in error_ and turns every later write() into a no-op. finish() comes last: it adds
 * the index and commits the directory, or discards it and throws that failure.
 */
#include "frontend/frame_dump.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "frontend/failure.h"
#include "machine/png_writer.h"
#include "machine/safe_output.h"

namespace kx98 {

namespace {

constexpr char kIndexName[] = "frames.json";

// Pads to at least four digits: 7 gives frame-0007.png, 12345 gives frame-12345.png. Even a
// 20-digit index fits the buffer.
std::string frame_name(size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04zu.png", index);
  return name;
}

}  // namespace

// A failure inside the temporary directory is told by the name the user gave.
void FrameDump::fail(const std::string& error) {
  if (!error_.empty()) return;
  const std::string temp = dir_.file_path("");
  const size_t at = error.find(temp);
  error_ = error;
  if (at != std::string::npos) error_.replace(at, temp.size(), dir_.path() + "/");
}

FrameDump::FrameDump(const std::string& dir) {
  if (!dir.empty() && !dir_.open(dir, kIndexName)) throw Failure{kFailureStatus, dir_.error()};
}

void FrameDump::write(const pc98::Screen& screen, size_t index) {
  if (!dir_.is_open() || !error_.empty()) return;
  pc98::SafeOutput png;
  std::string error;
  if (!png.open(dir_.file_path(frame_name(index)), pc98::SafeOutput::Special::refuse)) {
    fail(png.error());
  } else if (!pc98::write_png(screen, png.stream(), png.path(), &error)) {
    fail(error);
  } else if (!png.commit()) {
    fail(png.error());
  }
  // Indices must run from 0 without gaps, because write_index() lists every number below written_.
  if (error_.empty()) written_ = index + 1;
}

// Times in nanoseconds of machine time, exact; the GIF's delays beside them.
void FrameDump::write_index(const Timing& t) {
  std::string json = "{\n  \"width\": " + std::to_string(pc98::Screen::kWidth) +
                     ",\n  \"height\": " + std::to_string(pc98::Screen::kHeight) +
                     ",\n  \"end_ns\": " + std::to_string(t.end_ns) + ",\n  \"frames\": [";
  for (size_t k = 0; k < written_; ++k) {
    // A frame lasts until the next one starts, the last until end_ns: starts 0 and 100 with end
    // 250 give durations 100 and 150.
    const uint64_t next = k + 1 < t.starts_ns.size() ? t.starts_ns[k + 1] : t.end_ns;
    json += k == 0 ? "\n" : ",\n";
    json += "    {\"file\": \"" + frame_name(k) +
            "\", \"start_ns\": " + std::to_string(t.starts_ns[k]) +
            ", \"duration_ns\": " + std::to_string(next - t.starts_ns[k]) +
            ", \"delay_cs\": " + std::to_string(t.delays_cs[k]) + "}";
  }
  json += "\n  ]\n}\n";
  pc98::SafeOutput out;
  if (!out.open(dir_.file_path(kIndexName), pc98::SafeOutput::Special::refuse) ||
      !out.write(json.data(), json.size()) || !out.commit()) {
    fail(out.error());
  }
}

void FrameDump::finish(const Timing& timing) {
  if (!dir_.is_open()) return;
  if (error_.empty()) write_index(timing);
  // The index must be in place before the commit; a failed commit also ends in the discard below.
  if (error_.empty() && !dir_.commit()) fail(dir_.error());
  if (!error_.empty()) {
    dir_.discard();
    throw Failure{kFailureStatus, error_};
  }
}

}  // namespace kx98
