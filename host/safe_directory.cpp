#include "host/safe_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/temporaries.h"
#include "host/words.h"

namespace host {

namespace {

// "frames/" and "frames" are one target; "/" stays itself.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

void SafeDirectory::fail(int err, const std::string& reason) {
  if (!error_.empty()) return;  // only the first failure counts
  failed_errno_ = err;
  error_ = fill(say("cannot write {0}: {1}"), {path_, reason});
}

bool SafeDirectory::open(const std::string& path, Existing existing) {
  discard();
  path_ = without_trailing_slashes(path);
  replace_ = false;
  prepared_ = false;
  leftover_.clear();
  failed_errno_ = 0;
  error_.clear();
  if (path_.empty()) {
    failed_errno_ = ENOENT;
    error_ = say("cannot write the output: empty directory name");
    return false;
  }
  return check_target(existing) && make_temporary();
}

// A missing target is made; an existing one is replaced only when it holds what the caller
// lets go.
bool SafeDirectory::check_target(Existing existing) {
  struct stat st {};
  if (fs_.lstat(path_.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    fail(errno, reason_of(errno));
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    fail(ELOOP, say("it is a symbolic link"));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    fail(ENOTDIR, reason_of(ENOTDIR));
    return false;
  }
  // Read-only, the user keeps what is in it, as for a read-only file.
  if (const int err = write_refusal(fs_, path_.c_str(), st)) {
    fail(err, reason_of(err));
    return false;
  }
  std::vector<std::string> names;
  if (fs_.list(path_.c_str(), &names) != 0) {
    fail(errno, reason_of(errno));
    return false;
  }
  if (!names.empty() && existing == Existing::empty) {
    fail(ENOTEMPTY, say("it is not empty"));
    return false;
  }
  for (const std::string& name : names) {
    struct stat entry {};
    const std::string full = path_ + "/" + name;
    if (fs_.lstat(full.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) {
      fail(ENOTEMPTY, fill(say("it holds {0}, which is not a file"), {name}));
      return false;
    }
  }
  replace_ = true;
  mode_ = st.st_mode & 0777;
  return true;
}

bool SafeDirectory::make_temporary() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temporary_name(path_);
    FatalSignalsHeld held;
    if (fs_.mkdir(temp.c_str(), 0777) == 0) {
      remember_temporary(temp, TemporaryKind::directory);
      temp_ = std::move(temp);
      break;
    }
    if (errno != EEXIST) {
      fail(errno, reason_of(errno));
      return false;
    }
  }
  if (temp_.empty()) {
    fail(EEXIST, reason_of(EEXIST));
    return false;
  }
  if (replace_) {
    // The replacement keeps the permissions the user gave the directory.
    const int fd = fs_.open(temp_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
      fs_.fchmod(fd, mode_);
      fs_.close(fd);
    }
  }
  return true;
}

bool SafeDirectory::prepare() {
  if (prepared_) return error_.empty();
  if (temp_.empty()) {
    if (error_.empty()) fail(EBADF, say("not open"));
    return false;
  }
  // The files are each on disk already; this makes their names durable.
  const int fd = fs_.open(temp_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0 || fs_.fsync(fd) != 0) fail(errno, reason_of(errno));
  if (fd >= 0) fs_.close(fd);
  if (!error_.empty()) {
    discard();
    return false;
  }
  prepared_ = true;
  return true;
}

bool SafeDirectory::commit() {
  if (!prepare()) return false;
  prepared_ = false;
  if (!put_in_place()) {
    discard();
    return false;
  }
  sync_directory(fs_, directory_of(path_));
  return true;
}

// After it the temporary name holds what is to go: nothing, or the earlier output.
bool SafeDirectory::put_in_place() {
  if (!replace_) {
    FatalSignalsHeld held;
    if (fs_.rename(temp_.c_str(), path_.c_str()) != 0) {
      fail(errno, reason_of(errno));
      return false;
    }
    forget_temporary(temp_);
    temp_.clear();
    return true;
  }
  int exchange_errno = 0;
  {
    // Once exchanged, the temporary name holds the earlier output, which is then what a signal
    // may take; a clean-up must not be halfway through the temporary meanwhile.
    FatalSignalsHeld held;
    if (fs_.exchange(temp_.c_str(), path_.c_str()) != 0) exchange_errno = errno;
  }
  if (exchange_errno == 0) {
    remove_earlier(temp_);
    return true;
  }
  if (exchange_errno != EINVAL && exchange_errno != ENOSYS) {
    fail(exchange_errno, reason_of(exchange_errno));
    return false;
  }
  // A file system without the exchange: the earlier output steps aside first, so for a moment
  // neither is at the target's name. Until the new one is in, a signal puts the earlier one
  // back rather than removing it.
  const std::string old = temporary_name(path_);
  {
    FatalSignalsHeld held;
    if (fs_.rename(path_.c_str(), old.c_str()) != 0) {
      fail(errno, reason_of(errno));
      return false;
    }
    remember_moved_aside(old, path_);
  }
  {
    FatalSignalsHeld held;
    if (fs_.rename(temp_.c_str(), path_.c_str()) != 0) {
      const int err = errno;
      forget_temporary(old);
      if (fs_.rename(old.c_str(), path_.c_str()) == 0) {
        fail(err, reason_of(err));
      } else {
        // Not lost, but no longer at its name: say where it is.
        fail(err, fill(say("{0} (the earlier directory is now {1})"), {reason_of(err), old}));
      }
      return false;
    }
    // The new one is in: from here the earlier one is what a signal may take.
    forget_temporary(temp_);
    forget_temporary(old);
    remember_temporary(old, TemporaryKind::directory);
    temp_.clear();
  }
  remove_earlier(old);
  return true;
}

// The new output is in place; the earlier one, at `old` (a copy: it may be temp_), goes. A
// failure to remove it is not the output's: it is told apart (leftover()), the new directory
// staying.
void SafeDirectory::remove_earlier(std::string old) {
  temp_.clear();
  const int err = remove_tree(old);
  forget_temporary(old);
  if (err != 0) {
    leftover_ =
        fill(say("cannot remove the earlier {0}, now {1}: {2}"), {path_, old, reason_of(err)});
  }
}

int SafeDirectory::remove_tree(const std::string& dir) {
  std::vector<std::string> names;
  int err = 0;
  if (fs_.list(dir.c_str(), &names) != 0) err = errno;
  for (const std::string& name : names) {
    if (fs_.unlink((dir + "/" + name).c_str()) != 0 && err == 0) err = errno;
  }
  if (fs_.rmdir(dir.c_str()) != 0 && err == 0) err = errno;
  return err;
}

void SafeDirectory::discard() {
  prepared_ = false;
  if (temp_.empty()) return;
  remove_tree(temp_);
  forget_temporary(temp_);
  temp_.clear();
}

}  // namespace host
