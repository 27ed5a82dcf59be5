// The FileWriter on the host: a DOS file create, write and close on the bound machine's drive,
// through the safe output that every kx98 file goes through.
#include "platform/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "host/safe_output.h"
#include "platform/runtime.h"

struct FileWriter::File {
  explicit File(host::FileSystem& fs) : fs(fs), out(fs) {}

  host::FileSystem& fs;
  host::SafeOutput out;
  std::string target;       // the name given to create
  std::size_t pending = 0;  // bytes waiting in the lent buffer
  bool failed = false;
  char error[512] = "";

  // Records the first failure only: later steps fail as a consequence of it.
  void fail(const char* what, const char* why) {
    if (!failed) std::snprintf(error, sizeof error, "%s %s: %s", what, target.c_str(), why);
    failed = true;
  }
  void fail_errno(const char* what, int err) { fail(what, std::strerror(err)); }

  // The safe output's failure in the words of a DOS file operation.
  void fail_output() {
    using Step = host::SafeOutput::Step;
    const Step step = out.failed_step();
    fail(step == Step::create    ? "cannot create"
         : step == Step::replace ? "cannot replace"
                                 : "cannot write",
         out.reason().c_str());
  }

  bool target_writable();
  bool directory_writable();
  bool write(const uint8_t* p, std::size_t n) {
    if (failed) return false;
    if (!out.write(p, n)) fail_output();
    return !failed;
  }
};

namespace {

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool no_write_bit(mode_t mode) {
  return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// DOS files live on the running machine's drive; outside a program (a tool, a test) on the
// host's own file system.
host::FileSystem& drive() {
  pc98::Machine* m = kx98::bound_machine();
  return m != nullptr ? *m->drive : host::host_file_system();
}

}  // namespace

// The checks a DOS create would make of an existing file, in the host's terms.
bool FileWriter::File::target_writable() {
  struct stat st;
  if (fs.lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    fail_errno("cannot write", errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    fail("cannot write", "it is a symbolic link");
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    fail_errno("cannot write", EISDIR);
    return false;
  }
  // Nothing but a regular file is replaced, and nothing else is opened: a named pipe nobody
  // reads would hold the program, a device would take the file's bytes and keep none.
  if (const char* kind = S_ISFIFO(st.st_mode)                         ? "it is a named pipe"
                         : S_ISSOCK(st.st_mode)                       ? "it is a socket"
                         : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "it is a device"
                         : !S_ISREG(st.st_mode)                       ? "it is not a file"
                                                                      : nullptr) {
    fail("cannot write", kind);
    return false;
  }
  if (const int err = host::write_refusal(fs, target.c_str(), st)) {
    fail_errno("cannot write", err);
    return false;
  }
  return true;
}

bool FileWriter::File::directory_writable() {
  struct stat st;
  if (fs.stat(directory_of(target).c_str(), &st) != 0) {
    fail_errno("cannot create", errno);
    return false;
  }
  if (no_write_bit(st.st_mode)) {
    fail_errno("cannot create", EACCES);
    return false;
  }
  return true;
}

FileWriter::FileWriter() = default;
FileWriter::~FileWriter() = default;
FileWriter::FileWriter(FileWriter&&) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&&) noexcept = default;

int FileWriter::create(const char* name) {
  file_ = std::make_unique<File>(drive());  // drops an earlier file that was never closed
  file_->target = name;
  if (!file_->target_writable() || !file_->directory_writable()) return 0;
  if (!file_->out.open(file_->target, host::SafeOutput::Special::refuse)) {
    file_->fail_output();
    return 0;
  }
  return 1;
}

int FileWriter::put_byte(uint8_t b) {
  if (file_ == nullptr || !file_->out.is_open() || file_->failed) return 0;
  if (buffer_size == 0 || buffer == nullptr) {
    // Bytes kept from before the switch to unbuffered go first.
    if (file_->pending > 0 && !file_->write(buffer, file_->pending)) return 0;
    file_->pending = 0;
    return file_->write(&b, 1) ? 1 : 0;
  }
  if (file_->pending >= buffer_size) {
    if (!file_->write(buffer, file_->pending)) return 0;
    file_->pending = 0;
  }
  buffer[file_->pending++] = b;
  return 1;
}

int FileWriter::close() {
  if (file_ == nullptr) file_ = std::make_unique<File>(drive());
  File& f = *file_;
  if (!f.out.is_open()) {
    if (!f.failed) {
      std::snprintf(f.error, sizeof f.error, "cannot close: no file was created");
      f.failed = true;
    }
    return 0;
  }
  if (f.pending > 0) f.write(buffer, f.pending);
  f.pending = 0;
  if (f.failed) {
    f.out.discard();
    return 0;
  }
  if (!f.out.commit()) {
    f.fail_output();
    return 0;
  }
  return 1;
}

const char* FileWriter::error() const {
  return file_ != nullptr ? file_->error : "";
}

namespace {

std::string error_prefix;
bool error_line_start = true;

}  // namespace

void kx98::set_error_prefix(std::string prefix) {
  error_prefix = std::move(prefix);
}

void err_print(const char* s) {
  while (*s != 0) {
    if (error_line_start) std::fputs(error_prefix.c_str(), stderr);
    const char* line_end = std::strchr(s, '\n');
    const std::size_t n = line_end != nullptr ? line_end + 1 - s : std::strlen(s);
    std::fwrite(s, 1, n, stderr);
    error_line_start = line_end != nullptr;
    s += n;
  }
  std::fflush(stderr);
}
