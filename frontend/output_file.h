#pragma once
// The front end's outputs (recordings, shots, traces, frame dumps): the machine's safe output,
// with its failures handed back as the front end's messages.
#include <cstdio>
#include <string>

#include "machine/safe_output.h"

namespace kx98 {

class OutputFile {
 public:
  // Creates the temporary file; false with *error ("cannot write PATH: reason") when the
  // target's directory does not take it or the target is a directory.
  bool open(const std::string& path, std::string* error);
  bool is_open() const { return out_.is_open(); }
  std::FILE* stream() { return out_.stream(); }
  const std::string& path() const { return out_.path(); }

  // Writes out, syncs and renames into place; false with *error, and the temporary removed,
  // when any step (an earlier write included) failed.
  bool commit(std::string* error);
  // Removes the temporary file; the target stays as it was.
  void discard() { out_.discard(); }

 private:
  pc98::SafeOutput out_;
};

using pc98::discard_open_outputs;
using pc98::remove_outputs_on_fatal_signals;

}  // namespace kx98
