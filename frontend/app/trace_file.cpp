/*
 * Writes each trace event as one line of JSON to an output file.
 */
#include "frontend/app/trace_file.h"

#include "machine/machine.h"

namespace kx98 {

void TraceFile::attach(pc98::Machine& machine, const std::string& path) {
  out_.open(path);
  machine_ = &machine;
  std::FILE* f = out_.stream();
  machine.trace.set_sink([f](const pc98::TraceEvent& ev) {
    const std::string line = pc98::to_json(ev);
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
  });
}

void TraceFile::finish() {
  OutputCommits commits;
  finish_into(commits);
  commits.commit_all();
}

void TraceFile::finish_into(OutputCommits& commits) {
  // With no trace attached there is nothing to commit.
  if (!out_.is_open()) return;
  // The sink holds the raw stream, so it is removed before the file is committed.
  if (machine_ != nullptr) machine_->trace.set_sink(nullptr);
  machine_ = nullptr;
  commits.add(out_);
}

}  // namespace kx98
