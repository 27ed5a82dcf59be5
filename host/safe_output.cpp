#include "host/safe_output.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/temporaries.h"
#include "host/words.h"

namespace host {

namespace {

ssize_t cookie_write(void* cookie, const char* data, std::size_t n) {
  auto* out = static_cast<SafeOutput*>(cookie);
  if (!out->write(data, n)) {
    errno = out->failed_errno() != 0 ? out->failed_errno() : EIO;
    return -1;
  }
  return static_cast<ssize_t>(n);
}

}  // namespace

void SafeOutput::fail(Step step, int err) {
  fail(step, err, std::strerror(err), reason_of(err));
}

void SafeOutput::fail(Step step, int err, const char* reason) {
  fail(step, err, reason, say(reason));
}

void SafeOutput::fail(Step step, int err, const char* reason, const std::string& said) {
  // Only the first failure counts: later steps fail as a consequence of it.
  if (failed_step_ != Step::none) return;
  failed_step_ = step;
  failed_errno_ = err;
  reason_ = reason;
  error_ = fill(say("cannot write {0}: {1}"), {path_, said});
}

bool SafeOutput::open(const std::string& path, Special special) {
  discard();
  path_ = path;
  direct_ = false;
  prepared_ = false;
  failed_step_ = Step::none;
  failed_errno_ = 0;
  reason_.clear();
  error_.clear();
  if (path.empty()) {
    failed_step_ = Step::create;
    failed_errno_ = ENOENT;
    reason_ = "empty file name";
    error_ = say("cannot write the output: empty file name");
    return false;
  }
  struct stat st {};
  if (fs_.lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      // A link is followed only to a device or a pipe, which is what /dev/stdout is; a link
      // replaced would be cut, and one written through would put the output elsewhere.
      struct stat to {};
      if (special == Special::write_into && fs_.stat(path.c_str(), &to) == 0 &&
          (S_ISCHR(to.st_mode) || S_ISFIFO(to.st_mode))) {
        return open_directly(special, to);
      }
      fail(Step::create, ELOOP, N_("it is a symbolic link"));
      return false;
    }
    if (!S_ISREG(st.st_mode)) return open_directly(special, st);
    // A read-only file is the user's way of keeping it: refused, as a DOS create refuses it.
    if (const int err = write_refusal(fs_, path.c_str(), st)) {
      fail(Step::create, err);
      return false;
    }
  } else if (errno != ENOENT) {
    fail(Step::create, errno);
    return false;
  }
  return create_temporary();
}

// The temporary file beside a target that is a regular file or missing.
bool SafeOutput::create_temporary() {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  // O_EXCL makes any name that exists, link or not, just the next attempt.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temporary_name(path_);
    FatalSignalsHeld held;
    const int fd = fs_.open(temp.c_str(), flags, 0666);
    if (fd >= 0) {
      remember_temporary(temp, TemporaryKind::file);
      fd_ = fd;
      temp_ = std::move(temp);
      copy_target_attributes();
      return true;
    }
    if (errno != EEXIST) break;
  }
  const int err = errno;
  // A directory that is there but refuses new names (/proc) says ENOENT, which would read as
  // if the target were missing.
  struct stat dir {};
  if (err == ENOENT && fs_.stat(directory_of(path_).c_str(), &dir) == 0 && S_ISDIR(dir.st_mode)) {
    fail(Step::create, err, N_("its directory takes no new files"));
  } else {
    fail(Step::create, err);
  }
  return false;
}

// A target that is there but is not a regular file: opened as it is when it is a device or a
// pipe the caller allows, refused otherwise.
bool SafeOutput::open_directly(Special special, const struct stat& target) {
  const mode_t kind = target.st_mode;
  if (S_ISDIR(kind)) {
    fail(Step::create, EISDIR);
    return false;
  }
  const bool fifo = S_ISFIFO(kind);
  const char* refusal = S_ISSOCK(kind)  ? N_("it is a socket")
                        : S_ISBLK(kind) ? N_("it is a block device")
                        : fifo          ? N_("it is a named pipe")
                        : S_ISCHR(kind) ? N_("it is a character device")
                                        : N_("it is not a regular file");
  if (special != Special::write_into || !(fifo || S_ISCHR(kind))) {
    fail(Step::create, ENXIO, refusal);
    return false;
  }
  // Never O_CREAT or O_TRUNC: what is there is written into, nothing made or cut. Non-blocking
  // so that a pipe without a reader is refused at once instead of waited on.
  const int fd = fs_.open(path_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    if (fifo && errno == ENXIO) {
      fail(Step::create, ENXIO, N_("nothing reads from the named pipe"));
    } else {
      fail(Step::create, errno);
    }
    return false;
  }
  // What was opened must still be a device or a pipe: a file put at the name since the look
  // would otherwise be written in place. Nothing has been written to it yet.
  struct stat now {};
  if (fs_.fstat(fd, &now) != 0) {
    fail(Step::create, errno);
  } else if (!S_ISCHR(now.st_mode) && !S_ISFIFO(now.st_mode)) {
    fail(Step::create, EAGAIN, N_("it changed while it was opened"));
  } else {
    // Writes wait for a slow reader as they would on any pipe.
    const int fl = fs_.fcntl(fd, F_GETFL, 0);
    if (fl < 0 || fs_.fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) fail(Step::create, errno);
  }
  if (failed_step_ != Step::none) {
    fs_.close(fd);
    return false;
  }
  fd_ = fd;
  direct_ = true;
  return true;
}

// A replaced regular file keeps its owner, group and permission bits. None is essential to the
// output, so a file system that takes none (FAT) or a file of another user (whose owner only
// root may give) does not stop it. Set-user-ID, set-group-ID and sticky are not carried over:
// they were granted to the old contents, not to whatever replaces them, and the system drops
// the first two on a change of owner anyway.
bool SafeOutput::copy_target_attributes() {
  struct stat st {};
  if (fs_.lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
    // Without root the group alone may still be kept, when the user is one of it.
    if (fs_.fchown(fd_, st.st_uid, st.st_gid) != 0) {
      fs_.fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
    }
  }
  // After the owner, whose change may clear mode bits.
  fs_.fchmod(fd_, st.st_mode & 0777);
  return true;
}

bool SafeOutput::write(const void* data, std::size_t n) {
  if (fd_ < 0 || failed_step_ != Step::none) return false;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t r = fs_.write(fd_, p, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail(Step::write, errno);
      return false;
    }
    if (r == 0) {  // a regular file takes nothing only when there is no room
      fail(Step::write, ENOSPC);
      return false;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

std::FILE* SafeOutput::stream() {
  if (fd_ < 0) return nullptr;
  if (stream_ == nullptr) {
    cookie_io_functions_t io{};
    io.write = cookie_write;
    stream_ = ::fopencookie(this, "wb", io);
    if (stream_ == nullptr) fail(Step::write, errno);
  }
  return stream_;
}

void SafeOutput::close_stream() {
  if (stream_ == nullptr) return;
  // Flushing runs the last writes; a failure among them is already recorded.
  if (std::fclose(stream_) != 0 && failed_step_ == Step::none) fail(Step::write, EIO);
  stream_ = nullptr;
}

void SafeOutput::close_fd() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (fs_.close(fd) != 0) fail(Step::write, errno);
}

bool SafeOutput::prepare() {
  if (prepared_) return failed_step_ == Step::none;
  if (fd_ < 0) {
    if (failed_step_ == Step::none) {
      failed_step_ = Step::write;
      failed_errno_ = EBADF;
      error_ = fill(say("cannot write {0}: {1}"), {path_, say("not open")});
    }
    discard();
    return false;
  }
  close_stream();
  // A device or a pipe has nothing to flush to disk.
  if (!direct_ && failed_step_ == Step::none && fs_.fsync(fd_) != 0) fail(Step::write, errno);
  close_fd();
  if (failed_step_ != Step::none) {
    discard();
    return false;
  }
  prepared_ = true;
  return true;
}

bool SafeOutput::commit() {
  if (!prepare()) return false;
  prepared_ = false;
  // A device or a pipe: nothing to put in place.
  if (direct_) return true;
  if (fs_.rename(temp_.c_str(), path_.c_str()) != 0) {
    fail(Step::replace, errno);
    discard();
    return false;
  }
  forget_temporary(temp_);
  temp_.clear();
  sync_directory(fs_, directory_of(path_));
  return true;
}

void SafeOutput::discard() {
  prepared_ = false;
  if (stream_ != nullptr) {
    __fpurge(stream_);  // nothing of it is wanted any more: drop what waits unwritten
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (fd_ >= 0) {
    fs_.close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    fs_.unlink(temp_.c_str());
    forget_temporary(temp_);
    temp_.clear();
  }
}

}  // namespace host
