#include "host/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <mutex>

namespace host {

namespace {

constexpr int kFatalSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE};

// The temporaries still there, in fixed slots that a signal handler can read without locking:
// a slot's name is only written while the slot is marked unused. Temporaries past the last
// slot are still removed on every ordinary path, just not on a signal.
constexpr std::size_t kSlots = 16;
enum class SlotKind { file, directory, moved_aside };
struct Slot {
  std::atomic<bool> used{false};
  SlotKind kind = SlotKind::file;
  char path[PATH_MAX] = {};
  char target[PATH_MAX] = {};  // where a moved-aside output goes back to
};
Slot g_slots[kSlots];
std::mutex g_slots_mutex;  // between the threads that open and close outputs

// Sections under FatalSignalsHeld, process-wide, and whether a fatal signal's clean-up has
// begun. Sequentially consistent: a section that has counted itself in sees the clean-up
// begun, or the clean-up sees the section and waits for it.
std::atomic<int> g_holding{0};
std::atomic<bool> g_dying{false};
thread_local int t_depth = 0;  // this thread's sections, nested ones included

// How long a clean-up waits for the sections to end: they make, rename or forget one name, so
// anything near this means a system call that hangs, and the process must still die.
constexpr long kHoldingWaitMs = 5000;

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

// Files first: a file being written may be in a temporary directory. An output moved aside
// goes back last, once its replacement's temporary has left the name free.
void remove_remembered() {
  for (Slot& s : g_slots)
    if (s.used.load(std::memory_order_acquire) && s.kind == SlotKind::file) ::unlink(s.path);
  for (Slot& s : g_slots)
    if (s.used.load(std::memory_order_acquire) && s.kind == SlotKind::directory) {
      remove_directory(s.path);
    }
  for (Slot& s : g_slots)
    if (s.used.load(std::memory_order_acquire) && s.kind == SlotKind::moved_aside) {
      ::rename(s.path, s.target);
    }
}

void sleep_ms(long ms) {
  struct timespec ts {
    ms / 1000, (ms % 1000) * 1'000'000
  };
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Never returns: for a thread that must not go on while another one ends the process.
[[noreturn]] void wait_for_the_end() {
  for (;;) sleep_ms(1000);
}

extern "C" void on_fatal_signal(int sig) {
  // One clean-up: a second signal, on this thread or another, waits for the first to end it.
  if (g_dying.exchange(true)) wait_for_the_end();
  // This thread holds no section (they hold the signals off it); others may, and their names
  // are in step only once they end.
  for (long waited = 0; g_holding.load() > 0 && waited < kHoldingWaitMs; ++waited) sleep_ms(1);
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

namespace {

// The slots change only inside a section, so that a clean-up never sees one half written, and
// never while a thread the signal interrupted holds the lock the section waits for.
void remember(const std::string& path, SlotKind kind, const std::string& target) {
  const FatalSignalsHeld held;
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  if (path.size() >= PATH_MAX || target.size() >= PATH_MAX) return;
  for (Slot& s : g_slots) {
    if (s.used.load(std::memory_order_relaxed)) continue;
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    std::memcpy(s.target, target.c_str(), target.size() + 1);
    s.kind = kind;
    s.used.store(true, std::memory_order_release);
    return;
  }
}

}  // namespace

void remember_temporary(const std::string& path, TemporaryKind kind) {
  remember(path, kind == TemporaryKind::file ? SlotKind::file : SlotKind::directory, "");
}

void remember_moved_aside(const std::string& path, const std::string& target) {
  remember(path, SlotKind::moved_aside, target);
}

void forget_temporary(const std::string& path) {
  const FatalSignalsHeld held;
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  for (Slot& s : g_slots) {
    if (s.used.load(std::memory_order_relaxed) && path == s.path) {
      s.used.store(false, std::memory_order_release);
      return;
    }
  }
}

// The signals are held off this thread before it counts itself in, and let through only after
// it counts itself out: a clean-up on this very thread would wait for itself.
FatalSignalsHeld::FatalSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kFatalSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
  g_holding.fetch_add(1);
  // A nested section belongs to one the clean-up already waits for, and must let it end.
  if (t_depth++ == 0 && g_dying.load()) {
    g_holding.fetch_sub(1);
    wait_for_the_end();
  }
}

FatalSignalsHeld::~FatalSignalsHeld() {
  --t_depth;
  g_holding.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

void discard_open_outputs() {
  const FatalSignalsHeld held;
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  remove_remembered();
  for (Slot& s : g_slots) s.used.store(false, std::memory_order_release);
}

void remove_outputs_on_fatal_signals() {
  for (int sig : kFatalSignals) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = on_fatal_signal;
    // Another fatal signal waits while the clean-up runs: on this thread it would wait for it.
    sigemptyset(&sa.sa_mask);
    for (int other : kFatalSignals) sigaddset(&sa.sa_mask, other);
    sigaction(sig, nullptr, &old);
    // A signal the caller chose to ignore (nohup, a shell's background job) stays ignored.
    if (old.sa_handler == SIG_DFL) sigaction(sig, &sa, nullptr);
  }
}

}  // namespace host
