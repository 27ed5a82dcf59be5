#pragma once
// Each frame of a recording as its own PNG, DIR/frame-NNNN.png, with DIR/frames.json saying
// when each one shows and DIR/frames.ffconcat for ffmpeg's concat demuxer, so that the frames
// can be looked at one by one or made into a video with the recording's own timing. The
// directory appears whole at the end of a recording or not at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/safe_directory.h"
#include "machine/screen.h"

namespace kx98 {

class FrameDump {
 public:
  // An empty dir writes nothing. Otherwise starts the dump beside dir; throws Failure when
  // dir cannot take it (a file, a missing parent, a directory that is not empty unless
  // `replace` lets its files go).
  FrameDump(const std::string& dir, bool replace);

  // Writes the screen as frame number `index`. Frames are taken while the program runs, where
  // nothing can stop it: the first failure ends the dump and is kept for the recording's end.
  void write(const pc98::Screen& screen, size_t index);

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

  // The first failure ("cannot write PATH: reason"); empty when there was none.
  const std::string& error() const { return error_; }

 private:
  void write_index(const Timing& timing);
  void write_file(const std::string& name, const std::string& text);
  // The first failure, of the dump's file `name`, in the name the user gave the directory.
  void fail(const std::string& name, const std::string& reason);
  [[noreturn]] void throw_failure();

  host::SafeDirectory dir_;
  size_t written_ = 0;
  std::string error_;
};

}  // namespace kx98
