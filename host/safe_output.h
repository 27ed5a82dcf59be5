#pragma once
// An output file that appears complete or not at all, the one way every file of kx98 is
// written (kx.def, recordings, shots, traces, frame dumps).
//
// Bytes go to a new temporary file in the target's directory, created exclusively and never
// through a link. `commit` writes out what waits, flushes the file to disk, renames it over
// the target and flushes the directory, so that a reader sees the old file or the whole new
// one. A new file gets 0666 less the umask; a replaced regular file keeps its permission bits
// and, where the system allows, its owner and group. A read-only target (no write permission
// bit, or none for the effective user) is refused, as every other output refuses it. Every failure
// removes the temporary file and leaves the target as it was; so does SIGHUP, SIGINT, SIGTERM or
// SIGPIPE once `remove_outputs_on_fatal_signals` is in force.
//
// A target that is not a regular file is never replaced. A character device or a named pipe
// (`--trace /dev/null`, `shot /dev/stdout`), itself or behind a symbolic link, can only be
// written into, which the caller allows or not; every other symbolic link, a socket and a block
// device are refused.
#include <cstddef>
#include <cstdio>
#include <string>

#include "host/file_system.h"
#include "host/temporaries.h"  // discard_open_outputs, remove_outputs_on_fatal_signals

namespace host {

class SafeOutput {
 public:
  // The step that failed first: starting the temporary file, writing it (flushing to disk
  // included), or putting it in the target's place.
  enum class Step { none, create, write, replace };

  // What open does with a target that is a character device or a named pipe.
  enum class Special {
    refuse,      // refused like every other target that is not a regular file
    write_into,  // opened and written straight into: no temporary file, nothing renamed
  };

  explicit SafeOutput(FileSystem& fs = host_file_system()) : fs_(fs) {}
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;
  ~SafeOutput() { discard(); }

  // Starts the temporary file for path, or opens a device or named pipe that `special`
  // allows. A directory, a socket, a block device and a symbolic link to anything but an
  // allowed device or pipe are refused, and so is a named pipe that nobody reads: opening
  // never waits. Discards an output still open. False when it could not be started (see
  // error()).
  bool open(const std::string& path, Special special);
  bool is_open() const { return fd_ >= 0 || prepared_; }
  const std::string& path() const { return path_; }
  // True when the target itself is being written (a device or a named pipe).
  bool writes_directly() const { return direct_; }

  // Writes every byte, through interrupted and short writes. False after any failure.
  bool write(const void* data, std::size_t n);
  // A buffered stream whose bytes go through write(), for encoders that write to a FILE*.
  // Valid until commit or discard; nullptr when no file is open.
  std::FILE* stream();

  // Writes out what waits, flushes the file to disk and closes it, everything but putting it
  // in place: so that several outputs can all be complete before any of them replaces its
  // target. False, the temporary removed, when a step failed. Nothing more can be written.
  bool prepare();
  // Puts the file in place (preparing it first if that was not done). True when the target
  // now holds every byte written; otherwise false, the temporary file removed and the target
  // as it was. A device or pipe is only closed: what reached it stays there.
  bool commit();
  // Removes the temporary file; the target stays as it was.
  void discard();

  // The first failure since open: "cannot write PATH: reason"; empty when there was none.
  const std::string& error() const { return error_; }
  // Its reason alone, for callers that word the rest themselves.
  const std::string& reason() const { return reason_; }
  Step failed_step() const { return failed_step_; }
  // The system's error; for a target refused for its kind the nearest one: ELOOP for a
  // symbolic link, EISDIR for a directory, ENXIO for the rest.
  int failed_errno() const { return failed_errno_; }

 private:
  void fail(Step step, int err);
  void fail(Step step, int err, const char* reason);
  // reason for reason(), said for error() (reason in the words of a person).
  void fail(Step step, int err, const char* reason, const std::string& said);
  bool create_temporary();
  bool open_directly(Special special, const struct stat& target);
  bool copy_target_attributes();
  void close_stream();
  void close_fd();

  FileSystem& fs_;
  int fd_ = -1;
  bool direct_ = false;
  bool prepared_ = false;  // complete and closed, waiting to be put in place
  std::FILE* stream_ = nullptr;
  std::string path_, temp_;
  Step failed_step_ = Step::none;
  int failed_errno_ = 0;
  std::string error_, reason_;
};

}  // namespace host
