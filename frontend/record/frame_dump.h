#pragma once
// Each frame of a recording as its own PNG, DIR/frame-NNNN.png, with DIR/frames.json saying
// when each one shows and DIR/frames.ffconcat for ffmpeg's concat demuxer, so that the frames
// can be looked at one by one or made into a video with the recording's own timing. The
// directory appears whole at the end of a recording or not at all.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/record/screen_png.h"
#include "host/safe_directory.h"
#include "machine/screen.h"

namespace kx98 {

class FrameDump {
 public:
  // An empty dir writes nothing. Otherwise starts the dump beside dir; throws Failure when
  // dir cannot take it (a file, a missing parent, a directory that is not empty unless
  // `replace` lets its files go). Its files go through fs.
  FrameDump(const std::string& dir, bool replace, host::FileSystem& fs = host::host_file_system());

  // Writes the screen as frame number `index`. Frames are taken while the program runs, where
  // nothing can stop it: the first failure ends the dump and is kept for the recording's end.
  void write(const pc98::IndexedScreen& screen, size_t index);
  // At the recording's end: throws the Failure a write kept ("cannot write PATH: reason"),
  // which then leaves nothing behind.
  void throw_if_failed();

  // The timing of frame k: shown from starts_ns[k] for delays_ms[k] in the recording, until the
  // next start or end_ns in machine time.
  struct Timing {
    std::vector<uint64_t> starts_ns;
    std::vector<uint64_t> delays_ms;
    uint64_t end_ns = 0;
  };
  // Writes frames.json and frames.ffconcat and makes the directory complete on disk, not yet
  // in place; throws Failure with the first failure of the dump, which then leaves nothing
  // behind.
  void prepare(const Timing& timing);
  // Puts the prepared directory in place; throws Failure when it stays as it was. Returns why
  // an earlier dump it replaced could not be removed (and where it is), empty when it was.
  std::string commit();

  // Whether frames are dumped at all, and where (the name the user gave).
  bool is_open() const { return dir_.is_open(); }
  const std::string& path() const { return dir_.path(); }

 private:
  void write_frame(const pc98::IndexedScreen& screen, size_t index);
  void write_index(const Timing& timing);
  void write_file(const std::string& name, const std::string& text);
  // A failure of the dump's file `name`, told by the name the user gave the directory.
  [[noreturn]] void fail(const std::string& name, const std::string& reason) const;
  // Ends the dump: the directory let go and the failure thrown.
  [[noreturn]] void give_up(const Failure& failure);

  host::FileSystem& fs_;
  host::SafeDirectory dir_;
  ScreenPng png_;
  size_t written_ = 0;
  std::optional<Failure> kept_;  // the first failure of write
};

}  // namespace kx98
