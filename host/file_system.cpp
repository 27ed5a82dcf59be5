#include "host/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace host {

namespace {

// A call that a signal interrupted before it did anything is made again: a handler that only
// notes the signal (the window's) must not turn into a failed output. close is the exception:
// the descriptor is gone either way, and a second close could take another thread's.
template <typename Call>
auto again_if_interrupted(Call call) {
  for (;;) {
    const auto r = call();
    if (r >= 0 || errno != EINTR) return r;
  }
}

class HostFileSystem final : public FileSystem {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    return again_if_interrupted([&] { return ::open(path, flags, mode); });
  }
  ssize_t write(int fd, const void* data, std::size_t n) override { return ::write(fd, data, n); }
  int fsync(int fd) override {
    return again_if_interrupted([&] { return ::fsync(fd); });
  }
  int close(int fd) override { return ::close(fd); }
  int fchmod(int fd, mode_t mode) override {
    return again_if_interrupted([&] { return ::fchmod(fd, mode); });
  }
  int fchown(int fd, uid_t uid, gid_t gid) override {
    return again_if_interrupted([&] { return ::fchown(fd, uid, gid); });
  }
  int rename(const char* from, const char* to) override {
    return again_if_interrupted([&] { return ::rename(from, to); });
  }
  int unlink(const char* path) override {
    return again_if_interrupted([&] { return ::unlink(path); });
  }
  int stat(const char* path, struct stat* st) override { return ::stat(path, st); }
  int lstat(const char* path, struct stat* st) override { return ::lstat(path, st); }
  int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
  int fcntl(int fd, int cmd, int arg) override { return ::fcntl(fd, cmd, arg); }
  int access(const char* path, int mode) override {
    return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS);
  }
  int mkdir(const char* path, mode_t mode) override {
    return again_if_interrupted([&] { return ::mkdir(path, mode); });
  }
  int rmdir(const char* path) override {
    return again_if_interrupted([&] { return ::rmdir(path); });
  }
  int exchange(const char* a, const char* b) override {
#ifdef RENAME_EXCHANGE
    return again_if_interrupted(
        [&] { return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); });
#else
    // A C library without the atomic exchange (the web build's): callers take the fallback.
    (void)a;
    (void)b;
    errno = ENOSYS;
    return -1;
#endif
  }
  int list(const char* path, std::vector<std::string>* names) override {
    DIR* dir = ::opendir(path);
    if (dir == nullptr) return -1;
    names->clear();
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    const int err = errno;
    ::closedir(dir);
    errno = err;
    return err == 0 ? 0 : -1;
  }
};

}  // namespace

int write_refusal(FileSystem& fs, const char* path, const struct stat& st) {
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
  if (fs.access(path, W_OK) != 0) return errno != 0 ? errno : EACCES;
  return 0;
}

void sync_directory(FileSystem& fs, const std::string& dir) {
  const int fd = fs.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  fs.fsync(fd);
  fs.close(fd);
}

FileSystem& host_file_system() {
  static HostFileSystem fs;
  return fs;
}

}  // namespace host
