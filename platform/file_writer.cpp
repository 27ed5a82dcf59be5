// The FileWriter on the host. Writing goes to a new file beside the target, created exclusively
// and never through a link; only a file whose every byte reached the disk is renamed over the
// target, so a failure at any point leaves an existing target as it was.
#include "platform/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_writer_host.h"
#include "platform/kit_state.h"

FileWriter file_writer;

namespace {

struct Fault {
  bool on = false;
  int err = 0;
};

struct WriteFault : Fault {
  std::size_t after = 0;
};

struct State {
  int fd = -1;              // the new file while one is being written
  std::string target;       // the name given to create
  std::string temp;         // the new file's path, empty when there is none
  std::size_t pending = 0;  // bytes waiting in the lent buffer
  std::size_t written = 0;  // bytes of this file that reached the system
  bool failed = false;
  char error[512] = "";
  kx98::kit::FileWriteLog log;
};

State state;
WriteFault write_fault;
Fault sync_fault, rename_fault;

// Records the first failure only: later steps fail as a consequence of it.
void fail(const char* what, const char* why) {
  if (!state.failed) {
    std::snprintf(state.error, sizeof state.error, "%s %s: %s", what, state.target.c_str(), why);
  }
  state.failed = true;
}

void fail_errno(const char* what, int err) {
  fail(what, std::strerror(err));
}

void discard_temp() {
  if (state.fd >= 0) {
    ::close(state.fd);
    state.fd = -1;
  }
  if (!state.temp.empty()) {
    ::unlink(state.temp.c_str());
    state.temp.clear();
  }
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool no_write_bit(mode_t mode) {
  return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The checks a DOS create would make of an existing file, in the host's terms. The write bits
// are looked at directly because access() lets root through a read-only file.
bool target_writable() {
  struct stat st;
  if (::lstat(state.target.c_str(), &st) != 0) {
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
  if (no_write_bit(st.st_mode)) {
    fail_errno("cannot write", EACCES);
    return false;
  }
  if (::faccessat(AT_FDCWD, state.target.c_str(), W_OK, AT_EACCESS) != 0) {
    fail_errno("cannot write", errno);
    return false;
  }
  return true;
}

bool directory_writable(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    fail_errno("cannot create", errno);
    return false;
  }
  if (no_write_bit(st.st_mode)) {
    fail_errno("cannot create", EACCES);
    return false;
  }
  return true;
}

bool open_temp() {
  // The mode a DOS file with the archive attribute has on the host: 0666 less the umask.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  // Named by process and attempt; O_EXCL makes any clash, link or not, just the next attempt.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%ld.%d", static_cast<long>(::getpid()), attempt);
    std::string path = state.target + suffix;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0) {
      state.fd = fd;
      state.temp = std::move(path);
      return true;
    }
    if (errno != EEXIST) {
      fail_errno("cannot create", errno);
      return false;
    }
  }
  fail_errno("cannot create", EEXIST);
  return false;
}

void write_all(const uint8_t* p, std::size_t n) {
  while (n > 0 && !state.failed) {
    std::size_t chunk = n;
    if (write_fault.on) {
      if (state.written >= write_fault.after) {
        fail_errno("cannot write", write_fault.err);
        return;
      }
      chunk = std::min(chunk, write_fault.after - state.written);
    }
    const ssize_t r = ::write(state.fd, p, chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail_errno("cannot write", errno);
      return;
    }
    state.log.writes.push_back(static_cast<std::size_t>(r));
    if (r == 0) {  // a regular file takes nothing only when there is no room
      fail_errno("cannot write", ENOSPC);
      return;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
    state.written += static_cast<std::size_t>(r);
  }
}

void flush_pending() {
  if (state.pending > 0) {
    write_all(file_writer.buffer, state.pending);
    state.pending = 0;
  }
}

// Makes the rename itself durable; the file is in place already, so a failure here changes
// nothing the user could act on.
void sync_directory() {
  const int dfd = ::open(directory_of(state.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

int FileWriter::create(const char* name) {
  discard_temp();  // an earlier file that was never closed is not put in place
  state.target = name;
  state.pending = 0;
  state.written = 0;
  state.failed = false;
  state.error[0] = '\0';
  state.log = {};
  if (!target_writable() || !directory_writable(directory_of(state.target)) || !open_temp()) {
    return 0;
  }
  return 1;
}

int FileWriter::put_byte(uint8_t b) {
  if (state.fd < 0 || state.failed) return 0;
  if (buffer_size == 0 || buffer == nullptr) {
    flush_pending();  // bytes kept from before the switch to unbuffered go first
    write_all(&b, 1);
  } else {
    if (state.pending >= buffer_size) flush_pending();
    if (state.failed) return 0;
    buffer[state.pending++] = b;
  }
  return state.failed ? 0 : 1;
}

int FileWriter::close() {
  if (state.fd < 0) {
    if (!state.failed) {
      std::snprintf(state.error, sizeof state.error, "cannot close: no file was created");
      state.failed = true;
    }
    return 0;
  }
  flush_pending();
  if (!state.failed) {
    if (sync_fault.on) {
      fail_errno("cannot write", sync_fault.err);
    } else if (::fsync(state.fd) != 0) {
      fail_errno("cannot write", errno);
    }
  }
  const int fd = state.fd;
  state.fd = -1;
  if (::close(fd) != 0) fail_errno("cannot write", errno);
  if (!state.failed) {
    if (rename_fault.on) {
      fail_errno("cannot replace", rename_fault.err);
    } else if (::rename(state.temp.c_str(), state.target.c_str()) != 0) {
      fail_errno("cannot replace", errno);
    } else {
      state.temp.clear();
      sync_directory();
      return 1;
    }
  }
  discard_temp();
  return 0;
}

const char* FileWriter::error() const {
  return state.error;
}

void err_print(const char* s) {
  std::fputs(s, stderr);
  std::fflush(stderr);
}

namespace kx98::kit {

void reset_file_state() {
  discard_temp();
  state = State{};
  file_writer.buffer = nullptr;
  file_writer.buffer_size = 0;
}

const FileWriteLog& file_write_log() {
  return state.log;
}

void inject_write_fault(std::size_t after_n_bytes, int err) {
  write_fault.on = true;
  write_fault.after = after_n_bytes;
  write_fault.err = err;
}

void inject_sync_fault(int err) {
  sync_fault = {true, err};
}
void inject_rename_fault(int err) {
  rename_fault = {true, err};
}

void clear_file_faults() {
  write_fault = {};
  sync_fault = {};
  rename_fault = {};
}

}  // namespace kx98::kit
