#pragma once
// An output file that appears complete or not at all: bytes go to a temporary file beside the
// target, which is renamed over the target only once everything reached the disk. A file
// that is never committed leaves nothing behind.
#include <cstdio>
#include <string>

namespace kx98 {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  // Creates the temporary file; false with *error ("cannot write PATH: reason") when the
  // target's directory does not take it or the target is a directory.
  bool open(const std::string& path, std::string* error);
  bool is_open() const { return file_ != nullptr; }
  std::FILE* stream() { return file_; }
  const std::string& path() const { return path_; }

  // Flushes, syncs and renames into place; false with *error, and the temporary removed, when
  // any step (an earlier write included) failed.
  bool commit(std::string* error);
  // Removes the temporary file; the target stays as it was.
  void discard();

 private:
  std::FILE* file_ = nullptr;
  std::string path_, temp_;
};

// Removes the temporary files of every output still open, for a quit that cannot wait for
// the machine thread to finish.
void discard_open_outputs();

// Makes SIGHUP, SIGINT, SIGTERM and SIGPIPE remove the temporary files of every output still
// open before the process dies of them. Signals already ignored stay ignored.
void remove_outputs_on_fatal_signals();

}  // namespace kx98
