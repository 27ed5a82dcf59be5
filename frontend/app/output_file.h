#pragma once
// The front end's outputs (recordings, shots, traces): the machine's safe output, with its
// failures thrown as the front end's Failure.
#include <cstddef>
#include <cstdio>
#include <string>

#include "frontend/app/failure.h"
#include "host/safe_output.h"

namespace kx98 {

class OutputFile {
 public:
  explicit OutputFile(host::FileSystem& fs = host::host_file_system()) : out_(fs) {}

  // Creates the temporary file; throws Failure ("cannot write PATH: reason") when the
  // target's directory does not take it or the target is a directory.
  void open(const std::string& path);
  // The same, except that "-" is standard output, written into as it is; refused (throws
  // Failure) when that is a terminal, which binary data would only garble.
  void open_or_stdout(const std::string& path);
  bool is_open() const { return to_stdout_ || out_.is_open(); }
  const std::string& path() const { return to_stdout_ ? kStdoutName : out_.path(); }

  // Writes every byte; throws Failure ("cannot write PATH: reason") when they do not go in.
  void write(const void* data, std::size_t n);
  // A buffered stream for encoders that write to a FILE*; its failures surface at commit.
  std::FILE* stream() { return to_stdout_ ? stdout : out_.stream(); }

  // Writes out and syncs, everything but renaming into place; throws Failure, with the
  // temporary removed, when any step (an earlier write included) failed.
  void prepare();
  // Writes out, syncs and renames into place (what prepare does first, if not done); throws
  // Failure, with the temporary removed, when any step failed.
  void commit();
  // Removes the temporary file; the target stays as it was.
  void discard() { out_.discard(); }

 private:
  [[noreturn]] void fail() const { throw Failure{kRuntimeStatus, out_.error()}; }
  [[noreturn]] void fail_stdout(int err) const;

  static inline const std::string kStdoutName = "standard output";
  host::SafeOutput out_;
  bool to_stdout_ = false;
};

using host::discard_open_outputs;
using host::remove_outputs_on_fatal_signals;

}  // namespace kx98
