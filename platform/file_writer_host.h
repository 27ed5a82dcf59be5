#pragma once
// Host-side view of the FileWriter for tests and tools: what reached the system, and faults made
// on purpose. Program code never includes this header.
#include <cstddef>
#include <vector>

namespace kx98::kit {

// The system writes of the file started by the last create, in order, by their sizes.
struct FileWriteLog {
  std::vector<std::size_t> writes;
};
const FileWriteLog& file_write_log();

// From now on, once after_n_bytes bytes of a file have reached the system, its further writes
// fail with errno err (a write that straddles the mark comes out short first). Survives
// reset_file_state so that it can be set before a program starts; cleared by clear_file_faults.
void inject_write_fault(std::size_t after_n_bytes, int err);
// The flush to disk, or putting the file in place, fails with errno err.
void inject_sync_fault(int err);
void inject_rename_fault(int err);
void clear_file_faults();

}  // namespace kx98::kit
