#pragma once
// The machine trace written to a file as JSON Lines, one event a line, in place only once the
// run is over.
#include <string>

#include "frontend/app/output_commits.h"
#include "frontend/app/output_file.h"

namespace pc98 {
class Machine;
}

namespace kx98 {

class TraceFile {
 public:
  // Opens the file and makes it the machine's trace sink. Throws Failure when the file
  // cannot be written.
  void attach(pc98::Machine& machine, const std::string& path);
  bool attached() const { return out_.is_open(); }
  // Detaches from the machine and puts the file in place; throws Failure when that fails.
  void finish();
  // Detaches from the machine and leaves the file complete but not yet in place, for `commits`
  // to put it there with the command's other outputs. Nothing when no trace is written.
  void finish_into(OutputCommits& commits);

 private:
  OutputFile out_;
  pc98::Machine* machine_ = nullptr;
};

}  // namespace kx98
