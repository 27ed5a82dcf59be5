#include "frontend/record/frame_dump.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "host/safe_output.h"

namespace kx98 {

namespace {

constexpr char kIndexName[] = "frames.json";
constexpr char kConcatName[] = "frames.ffconcat";

std::string frame_name(size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04zu.png", index);
  return name;
}

}  // namespace

// A failure inside the temporary directory is told by the name the user gave.
void FrameDump::fail(const std::string& name, const std::string& reason) const {
  throw Failure{kRuntimeStatus, trf("cannot write {0}: {1}", dir_.path() + "/" + name, reason)};
}

void FrameDump::give_up(const Failure& failure) {
  dir_.discard();
  throw failure;
}

FrameDump::FrameDump(const std::string& dir, bool replace, host::FileSystem& fs)
    : fs_(fs), dir_(fs) {
  using Existing = host::SafeDirectory::Existing;
  if (dir.empty() || dir_.open(dir, replace ? Existing::files : Existing::empty)) return;
  std::string error = dir_.error();
  if (!replace && dir_.failed_errno() == ENOTEMPTY) error += tr(" (--force replaces it)");
  throw Failure{kRuntimeStatus, error};
}

void FrameDump::write(const pc98::IndexedScreen& screen, size_t index) {
  if (!dir_.is_open() || kept_) return;
  try {
    write_frame(screen, index);
    written_ = index + 1;
  } catch (const Failure& failure) {
    kept_ = failure;
  }
}

void FrameDump::throw_if_failed() {
  if (kept_) give_up(*kept_);
}

void FrameDump::write_frame(const pc98::IndexedScreen& screen, size_t index) {
  host::SafeOutput png(fs_);
  const std::string name = frame_name(index);
  if (!png.open(dir_.file_path(name), host::SafeOutput::Special::refuse)) fail(name, png.reason());
  std::string error;
  if (!png_.write(screen, 1, png.stream(), dir_.path() + "/" + name, &error))
    throw Failure{kRuntimeStatus, error};  // worded with the name given
  if (!png.commit()) fail(name, png.reason());
}

void FrameDump::write_file(const std::string& name, const std::string& text) {
  host::SafeOutput out(fs_);
  if (!out.open(dir_.file_path(name), host::SafeOutput::Special::refuse) ||
      !out.write(text.data(), text.size()) || !out.commit()) {
    fail(name, out.reason());
  }
}

// Times in nanoseconds of machine time, exact; the recording's delays beside them. The concat list
// gives each frame its exact duration in seconds. ffmpeg's concat demuxer drops the duration
// of the last entry and shows it for one frame of its image reader's default 25 Hz instead, so
// the last frame is named a second time and its first entry is that 1/25 s shorter: the video
// then ends at the recording's end.
constexpr uint64_t kConcatLastFrameNs = 40'000'000;
void FrameDump::write_index(const Timing& t) {
  std::string json = "{\n  \"width\": " + std::to_string(pc98::Screen::kWidth) +
                     ",\n  \"height\": " + std::to_string(pc98::Screen::kHeight) +
                     ",\n  \"end_ns\": " + std::to_string(t.end_ns) + ",\n  \"frames\": [";
  std::string concat = "ffconcat version 1.0\n";
  for (size_t k = 0; k < written_; ++k) {
    const uint64_t next = k + 1 < t.starts_ns.size() ? t.starts_ns[k + 1] : t.end_ns;
    const uint64_t duration = next - t.starts_ns[k];
    const uint64_t listed = k + 1 < written_                ? duration
                            : duration > kConcatLastFrameNs ? duration - kConcatLastFrameNs
                                                            : 0;
    json += k == 0 ? "\n" : ",\n";
    json += "    {\"file\": \"" + frame_name(k) +
            "\", \"start_ns\": " + std::to_string(t.starts_ns[k]) +
            ", \"duration_ns\": " + std::to_string(duration) +
            ", \"delay_ms\": " + std::to_string(t.delays_ms[k]) + "}";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%" PRIu64 ".%09" PRIu64, listed / 1'000'000'000,
                  listed % 1'000'000'000);
    concat += "file '" + frame_name(k) + "'\nduration " + seconds + "\n";
  }
  json += "\n  ]\n}\n";
  if (written_ > 0) concat += "file '" + frame_name(written_ - 1) + "'\n";
  write_file(kIndexName, json);
  write_file(kConcatName, concat);
}

void FrameDump::prepare(const Timing& timing) {
  if (!dir_.is_open()) return;
  throw_if_failed();
  try {
    write_index(timing);
    if (!dir_.prepare()) throw Failure{kRuntimeStatus, dir_.error()};
  } catch (const Failure& failure) {
    give_up(failure);
  }
}

std::string FrameDump::commit() {
  if (!dir_.is_open()) return "";
  if (!dir_.commit()) give_up(kept_ ? *kept_ : Failure{kRuntimeStatus, dir_.error()});
  return dir_.leftover();
}

}  // namespace kx98
