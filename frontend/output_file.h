#pragma once
// The front end's outputs (recordings, shots, traces): the machine's safe output, with its
// failures thrown as the front end's Failure.
#include <cstddef>
#include <cstdio>
#include <string>

#include "frontend/failure.h"
#include "machine/safe_output.h"

namespace kx98 {

class OutputFile {
 public:
  explicit OutputFile(pc98::FileSystem& fs = pc98::host_file_system()) : out_(fs) {}

  // Creates the temporary file; throws Failure ("cannot write PATH: reason") when the
  // target's directory does not take it or the target is a directory.
  void open(const std::string& path);
  bool is_open() const { return out_.is_open(); }
  const std::string& path() const { return out_.path(); }

  // Writes every byte; throws Failure ("cannot write PATH: reason") when they do not go in.
  void write(const void* data, std::size_t n);
  // A buffered stream for encoders that write to a FILE*; its failures surface at commit.
  std::FILE* stream() { return out_.stream(); }

  // Writes out, syncs and renames into place; throws Failure, with the temporary removed,
  // when any step (an earlier write included) failed.
  void commit();
  // Removes the temporary file; the target stays as it was.
  void discard() { out_.discard(); }

 private:
  [[noreturn]] void fail() const { throw Failure{kRuntimeStatus, out_.error()}; }

  pc98::SafeOutput out_;
};

using pc98::discard_open_outputs;
using pc98::remove_outputs_on_fatal_signals;

}  // namespace kx98
