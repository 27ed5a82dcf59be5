#include "frontend/app/main_guard.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/session.h"
#include "machine/machine.h"

namespace kx98 {

namespace {

// Flushes and closes standard output; the reason it failed, or 0.
int close_stdout() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  int err = flushed ? 0 : errno;
  // An earlier write failed, and the stream dropped what it held.
  if (err == 0 && std::ferror(stdout))
    err = console_stdout_error() != 0 ? console_stdout_error() : EIO;
  errno = 0;
  if (std::fclose(stdout) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  return err;
}

// What names the command in guard_main's lines, while guard_main runs it.
const std::string* g_who = nullptr;

// The status for a command that returned status, once standard output is closed.
int with_stdout_closed(const std::string& who, int status) {
  if (const int err = close_stdout(); err != 0) {
    say_error(who, trf("cannot write standard output: {0}", error_text(err)));
    if (status == 0) status = kRuntimeStatus;
  }
  return status;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#elif defined(__has_feature)
constexpr bool kLeakChecked = __has_feature(address_sanitizer);
#else
constexpr bool kLeakChecked = false;
#endif

}  // namespace

bool answered_help_or_version(int argc, char** argv, const char* help, const char* version) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first != "--help" && first != "-h" && first != "--version") return false;
  std::fputs(first == "--version" ? version : help, stdout);
  return true;
}

void say_error(const std::string& who, const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", who.c_str(), line.c_str());
}

Failure current_failure() {
  try {
    throw;
  } catch (const Failure& e) {
    return e;
  } catch (const pc98::RunLimitReached& reached) {
    return {kRuntimeStatus, trf("stopped: past {0} s of machine time (see --max-machine-seconds)",
                                seconds_text(reached.limit_ns))};
  } catch (const std::bad_alloc&) {
    return {kRuntimeStatus, tr("out of memory")};
  } catch (const std::exception& e) {
    return {kRuntimeStatus, trf("failed: {0}", e.what())};
  } catch (...) {
    return {kRuntimeStatus, tr("failed for a reason it cannot name")};
  }
}

int guard_main(const std::string& who, const std::function<int()>& work) {
  int status = 0;
  g_who = &who;
  // Caught here, in main, so that the stack unwinds: every output still open removes its
  // temporary file as it goes.
  try {
    status = work();
  } catch (...) {
    g_who = nullptr;
    const Failure failure = current_failure();
    say_error(who, failure.message);
    return failure.status;
  }
  g_who = nullptr;
  return with_stdout_closed(who, status);
}

int end_command(int status) {
  if (kLeakChecked || g_who == nullptr) return status;
  status = with_stdout_closed(*g_who, status);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace kx98
