/*
 * Sends each operation to standard output or to the SafeOutput, and turns a failed one into a
 * thrown Failure. Standard output has no temporary to rename, so there commit does no more than
 * the flush in prepare.
 */
#include "frontend/app/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frontend/app/i18n.h"

namespace kx98 {

void OutputFile::open(const std::string& path) {
  // A device or a pipe (--trace /dev/null, shot /dev/stdout) is written into, never replaced.
  if (!out_.open(path, host::SafeOutput::Special::write_into)) fail();
}

void OutputFile::open_or_stdout(const std::string& path) {
  if (path != "-") return open(path);
  if (::isatty(STDOUT_FILENO))
    throw Failure{
        kUsageStatus,
        tr("standard output is a terminal (redirect it to a file or a pipe, or name a file)")};
  to_stdout_ = true;
}

void OutputFile::fail_stdout(int err) const {
  throw Failure{kRuntimeStatus, trf("cannot write standard output: {0}", error_text(err))};
}

void OutputFile::write(const void* data, std::size_t n) {
  if (to_stdout_) {
    // Cleared so that an older error is not reported as the reason; EIO stands in when the write
    // sets none.
    errno = 0;
    if (std::fwrite(data, 1, n, stdout) != n) fail_stdout(errno != 0 ? errno : EIO);
    return;
  }
  if (!out_.write(data, n)) fail();
}

void OutputFile::prepare() {
  if (to_stdout_) {
    errno = 0;
    // ferror also catches an earlier failed write through stream(), which a flush that succeeds
    // now would hide.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail_stdout(errno != 0 ? errno : EIO);
    return;
  }
  if (!out_.prepare()) fail();
}

void OutputFile::commit() {
  prepare();
  if (!to_stdout_ && !out_.commit()) fail();
}

}  // namespace kx98
