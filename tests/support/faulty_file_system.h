#pragma once
// For tests: the host's file system with faults made on purpose and a log of what reached it.
#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace kx98::testing {

class FaultyFileSystem : public host::FileSystem {
 public:
  // Once after_n_bytes bytes of the files being written have reached the system, further writes
  // fail with errno err; a write that straddles the mark comes out short first.
  void fail_writes_after(std::size_t after_n_bytes, int err) {
    write_limit_ = after_n_bytes;
    write_errno_ = err;
  }
  void fail_fsync(int err) { fsync_errno_ = err; }
  void fail_rename(int err) { rename_errno_ = err; }
  void fail_open(int err) { open_errno_ = err; }
  void fail_mkdir(int err) { mkdir_errno_ = err; }
  void fail_rmdir(int err) { rmdir_errno_ = err; }
  // Called after each rename that went through, with its names: where a test raises a signal
  // between two steps.
  std::function<void(const char* from, const char* to)> after_rename;
  // An exchange of two names refused, as by a file system without RENAME_EXCHANGE (EINVAL).
  void fail_exchange(int err) { exchange_errno_ = err; }
  // A write that takes at most n bytes at a time (what a pipe or a signal may do).
  void short_writes(std::size_t n) { chunk_ = n; }
  // Every write interrupted once before it goes through.
  void interrupt_writes() { interrupt_ = true; }
  // lstat and stat of exactly `path` report a file of `type` (S_IFCHR, S_IFBLK, ...), with the
  // real file's permission bits: a device the test could not make, or one swapped for a file.
  void pretend_type(std::string path, mode_t type) {
    pretend_path_ = std::move(path);
    pretend_type_ = type;
  }

  // The sizes of the writes that went through, in order.
  const std::vector<std::size_t>& writes() const { return writes_; }
  int renames() const { return renames_; }

  int open(const char* path, int flags, mode_t mode) override {
    if (open_errno_ != 0 && (flags & O_CREAT) != 0) return fail(open_errno_);
    return host().open(path, flags, mode);
  }
  ssize_t write(int fd, const void* data, std::size_t n) override {
    if (interrupt_ && !interrupted_) {
      interrupted_ = true;
      return fail(EINTR);
    }
    interrupted_ = false;
    if (chunk_ != 0 && n > chunk_) n = chunk_;
    if (write_limit_) {
      if (written_ >= *write_limit_) return fail(write_errno_);
      if (n > *write_limit_ - written_) n = *write_limit_ - written_;
    }
    const ssize_t r = host().write(fd, data, n);
    if (r > 0) {
      writes_.push_back(static_cast<std::size_t>(r));
      written_ += static_cast<std::size_t>(r);
    }
    return r;
  }
  int fsync(int fd) override { return fsync_errno_ != 0 ? fail(fsync_errno_) : host().fsync(fd); }
  int close(int fd) override { return host().close(fd); }
  int fchmod(int fd, mode_t mode) override { return host().fchmod(fd, mode); }
  int fchown(int fd, uid_t uid, gid_t gid) override { return host().fchown(fd, uid, gid); }
  int rename(const char* from, const char* to) override {
    ++renames_;
    if (rename_errno_ != 0) return fail(rename_errno_);
    const int r = host().rename(from, to);
    if (r == 0 && after_rename) after_rename(from, to);
    return r;
  }
  int unlink(const char* path) override { return host().unlink(path); }
  int stat(const char* path, struct stat* st) override {
    return pretended(path, st, host().stat(path, st));
  }
  int lstat(const char* path, struct stat* st) override {
    return pretended(path, st, host().lstat(path, st));
  }
  int fstat(int fd, struct stat* st) override { return host().fstat(fd, st); }
  int fcntl(int fd, int cmd, int arg) override { return host().fcntl(fd, cmd, arg); }
  int access(const char* path, int mode) override { return host().access(path, mode); }
  int mkdir(const char* path, mode_t mode) override {
    return mkdir_errno_ != 0 ? fail(mkdir_errno_) : host().mkdir(path, mode);
  }
  int rmdir(const char* path) override {
    return rmdir_errno_ != 0 ? fail(rmdir_errno_) : host().rmdir(path);
  }
  int exchange(const char* a, const char* b) override {
    ++renames_;
    return exchange_errno_ != 0 ? fail(exchange_errno_) : host().exchange(a, b);
  }
  int list(const char* path, std::vector<std::string>* names) override {
    return host().list(path, names);
  }

 private:
  static host::FileSystem& host() { return host::host_file_system(); }
  static int fail(int err) {
    errno = err;
    return -1;
  }
  int pretended(const char* path, struct stat* st, int r) const {
    if (r == 0 && pretend_type_ != 0 && pretend_path_ == path) {
      st->st_mode = pretend_type_ | (st->st_mode & 07777);
    }
    return r;
  }

  std::optional<std::size_t> write_limit_;
  int write_errno_ = 0, fsync_errno_ = 0, rename_errno_ = 0, open_errno_ = 0, mkdir_errno_ = 0,
      rmdir_errno_ = 0, exchange_errno_ = 0;
  std::size_t chunk_ = 0, written_ = 0;
  bool interrupt_ = false, interrupted_ = false;
  std::vector<std::size_t> writes_;
  int renames_ = 0;
  std::string pretend_path_;
  mode_t pretend_type_ = 0;
};

}  // namespace kx98::testing
