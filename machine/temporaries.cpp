#include "machine/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace pc98 {

namespace {

constexpr int kFatalSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE};

// The temporaries still there, in fixed slots that a signal handler can read without locking:
// a slot's name is only written while the slot is marked unused. Temporaries past the last
// slot are still removed on every ordinary path, just not on a signal.
constexpr std::size_t kSlots = 16;
struct Slot {
  std::atomic<bool> used{false};
  TemporaryKind kind = TemporaryKind::file;
  char path[PATH_MAX] = {};
};
Slot g_slots[kSlots];
std::mutex g_slots_mutex;  // between the threads that open and close outputs

unsigned long long next_seed() {
  static std::atomic<unsigned long long> counter{0};
  unsigned long long x =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<unsigned long long>(::getpid()) << 32) ^
      (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  // splitmix64's finaliser spreads the bits over every letter.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Only async-signal-safe calls from here on.

// The files in a temporary directory, then the directory: getdents64 and unlinkat, as
// readdir may allocate.
void remove_directory(const char* path) {
#ifdef __EMSCRIPTEN__
  // The web build has no raw system calls and no fatal signals to be safe from.
  if (DIR* dir = ::opendir(path)) {
    while (const dirent* e = ::readdir(dir)) {
      const bool dot = e->d_name[0] == '.' &&
                       (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0'));
      if (!dot) ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
  }
#else
  const int dfd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd >= 0) {
    alignas(8) char buf[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dfd, buf, sizeof buf);
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        struct Entry {
          ino64_t ino;
          off64_t next;
          unsigned short reclen;
          unsigned char type;
          char name[1];
        };
        const auto* e = reinterpret_cast<const Entry*>(buf + off);
        const bool dot =
            e->name[0] == '.' && (e->name[1] == '\0' || (e->name[1] == '.' && e->name[2] == '\0'));
        if (!dot) ::unlinkat(dfd, e->name, 0);
        off += e->reclen;
      }
    }
    ::close(dfd);
  }
#endif
  ::rmdir(path);
}

// Files first: a file being written may be in a temporary directory.
void remove_remembered() {
  for (Slot& s : g_slots)
    if (s.used.load(std::memory_order_acquire) && s.kind == TemporaryKind::file) ::unlink(s.path);
  for (Slot& s : g_slots)
    if (s.used.load(std::memory_order_acquire) && s.kind == TemporaryKind::directory) {
      remove_directory(s.path);
    }
}

extern "C" void on_fatal_signal(int sig) {
  remove_remembered();
  // Die of the signal as if it had not been caught, so that the parent sees it.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string temporary_name(const std::string& target) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static constexpr std::size_t kSuffix = 10;  // ".tmp" + six letters
  const std::size_t slash = target.rfind('/');
  const std::size_t base_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t base_len = target.size() - base_start;
  std::string name = target.substr(0, base_start + std::min(base_len, NAME_MAX - kSuffix));
  name += ".tmp";
  unsigned long long seed = next_seed();
  for (int i = 0; i < 6; ++i) {
    name += kLetters[seed % (sizeof kLetters - 1)];
    seed /= sizeof kLetters - 1;
  }
  return name;
}

void remember_temporary(const std::string& path, TemporaryKind kind) {
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  if (path.size() >= PATH_MAX) return;
  for (Slot& s : g_slots) {
    if (s.used.load(std::memory_order_relaxed)) continue;
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    s.kind = kind;
    s.used.store(true, std::memory_order_release);
    return;
  }
}

void forget_temporary(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  for (Slot& s : g_slots) {
    if (s.used.load(std::memory_order_relaxed) && path == s.path) {
      s.used.store(false, std::memory_order_release);
      return;
    }
  }
}

FatalSignalsHeld::FatalSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kFatalSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

FatalSignalsHeld::~FatalSignalsHeld() {
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

void discard_open_outputs() {
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  remove_remembered();
  for (Slot& s : g_slots) s.used.store(false, std::memory_order_release);
}

void remove_outputs_on_fatal_signals() {
  for (int sig : kFatalSignals) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, nullptr, &old);
    // A signal the caller chose to ignore (nohup, a shell's background job) stays ignored.
    if (old.sa_handler == SIG_DFL) sigaction(sig, &sa, nullptr);
  }
}

}  // namespace pc98
