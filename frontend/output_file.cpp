#include "frontend/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

namespace kx98 {

namespace {

// The temporary names of the outputs still open, in fixed slots that a signal handler can
// read without locking: a slot's name is only written while the slot is marked unused.
// Outputs past the last slot are still removed on every ordinary path, just not on a signal.
constexpr size_t kSlots = 16;
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
Slot g_slots[kSlots];
std::mutex g_open_mutex;  // between the threads that open and close outputs

void remember(const std::string& temp) {
  std::lock_guard<std::mutex> lock(g_open_mutex);
  if (temp.size() >= PATH_MAX) return;
  for (Slot& s : g_slots) {
    if (s.used.load(std::memory_order_relaxed)) continue;
    std::memcpy(s.path, temp.c_str(), temp.size() + 1);
    s.used.store(true, std::memory_order_release);
    return;
  }
}

void forget(const std::string& temp) {
  std::lock_guard<std::mutex> lock(g_open_mutex);
  for (Slot& s : g_slots) {
    if (s.used.load(std::memory_order_relaxed) && temp == s.path) {
      s.used.store(false, std::memory_order_release);
      return;
    }
  }
}

// Only async-signal-safe calls from here on.
void unlink_remembered() {
  for (Slot& s : g_slots)
    if (s.used.load(std::memory_order_acquire)) ::unlink(s.path);
}

extern "C" void on_fatal_signal(int sig) {
  unlink_remembered();
  // Die of the signal as if it had not been caught, so that the parent sees it.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

std::string failure(const std::string& path, int err) {
  return "cannot write " + path + ": " + std::strerror(err);
}

}  // namespace

bool OutputFile::open(const std::string& path, std::string* error) {
  discard();
  if (path.empty()) {
    *error = "cannot write the output: empty file name";
    return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = failure(path, EISDIR);
    return false;
  }
  std::string temp = path + ".tmpXXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = failure(path, errno);
    return false;
  }
  ::fchmod(fd, 0644);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    *error = failure(path, errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  path_ = path;
  temp_ = temp;
  remember(temp_);
  return true;
}

bool OutputFile::commit(std::string* error) {
  if (file_ == nullptr) {
    *error = "cannot write " + path_ + ": not open";
    return false;
  }
  int err = 0;
  if (std::ferror(file_) != 0) err = errno != 0 ? errno : EIO;
  if (err == 0 && std::fflush(file_) != 0) err = errno;
  if (err == 0 && ::fsync(::fileno(file_)) != 0) err = errno;
  if (std::fclose(file_) != 0 && err == 0) err = errno;
  file_ = nullptr;
  if (err == 0 && std::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
  if (err != 0) {
    *error = failure(path_, err);
    ::unlink(temp_.c_str());
  }
  forget(temp_);
  temp_.clear();
  return err == 0;
}

void OutputFile::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    forget(temp_);
    temp_.clear();
  }
}

void discard_open_outputs() {
  std::lock_guard<std::mutex> lock(g_open_mutex);
  unlink_remembered();
  for (Slot& s : g_slots) s.used.store(false, std::memory_order_release);
}

void remove_outputs_on_fatal_signals() {
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, nullptr, &old);
    // A signal the caller chose to ignore (nohup, a shell's background job) stays ignored.
    if (old.sa_handler == SIG_DFL) sigaction(sig, &sa, nullptr);
  }
}

}  // namespace kx98
