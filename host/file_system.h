#pragma once
// The host file system as the machine reaches it: the few system calls that writing a file
// safely needs, behind an interface so that tests can put a file system of their own in place
// (one that fails a write part-way, say) without a fault switch in the shipped path.
//
// Every call has the POSIX call's meaning: a result of -1 sets errno.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace host {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t write(int fd, const void* data, std::size_t n) = 0;
  virtual int fsync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int fchown(int fd, uid_t uid, gid_t gid) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
  virtual int stat(const char* path, struct stat* st) = 0;
  virtual int lstat(const char* path, struct stat* st) = 0;
  virtual int fstat(int fd, struct stat* st) = 0;
  // fcntl's commands that take an int or nothing (F_GETFL, F_SETFL).
  virtual int fcntl(int fd, int cmd, int arg) = 0;
  // faccessat with the effective ids (AT_EACCESS).
  virtual int access(const char* path, int mode) = 0;
  virtual int mkdir(const char* path, mode_t mode) = 0;
  virtual int rmdir(const char* path) = 0;
  // Swaps two names atomically (renameat2 with RENAME_EXCHANGE); both must exist.
  virtual int exchange(const char* a, const char* b) = 0;
  // The names in a directory, "." and ".." left out.
  virtual int list(const char* path, std::vector<std::string>* names) = 0;
};

// Why an existing file or directory may not be replaced or written into: 0 when it may, else
// the error (EACCES). One without any write permission bit is read-only, for root too (whom the
// system would let through); otherwise the effective user must be allowed to write it. Every
// output of kx98 and a DOS create of the running program ask the same.
int write_refusal(FileSystem& fs, const char* path, const struct stat& st);

// Flushes a directory's entries to disk, which makes a rename in it durable. Best effort: by
// then the new name is in place, so a failure changes nothing a caller could act on.
void sync_directory(FileSystem& fs, const std::string& dir);

// The host's own file system: the system calls themselves.
FileSystem& host_file_system();

}  // namespace host
