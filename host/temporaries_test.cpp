#include "host/temporaries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>

#include "tests/support/scratch_files.h"

namespace {

using kx98::testing::entries;

void* idle(void*) {
  for (;;) ::pause();
}

// A signal sent to the process may be taken by any thread that does not hold it off: here
// only a helper can take it, while the main thread is between making a temporary and
// remembering it. The helper's clean-up must wait for that step, and so still remove it.
TEST(Temporaries, AFatalSignalOnAnotherThreadWaitsForATemporaryBeingMade) {
  kx98::testing::ScratchDir scratch{"temporaries"};
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string temp = scratch.at("out.gif.tmpAbCdEf");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      host::remove_outputs_on_fatal_signals();
      pthread_t helper;
      if (pthread_create(&helper, nullptr, idle, nullptr) != 0) ::_exit(3);
      {
        const host::FatalSignalsHeld held;
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) ::_exit(4);
        ::kill(::getpid(), sig);
        // Long enough for the helper to have taken the signal and begun.
        ::usleep(100'000);
        host::remember_temporary(temp, host::TemporaryKind::file);
        ::close(fd);
      }
      for (;;) ::pause();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "the process dies of it";
    EXPECT_EQ(entries(scratch.path()), std::set<std::string>{}) << "the temporary went with it";
  }
}

// An output moved aside goes back to its name, and a temporary directory goes with its files,
// when the process is ended before they are settled.
TEST(Temporaries, DiscardingPutsAnOutputMovedAsideBack) {
  kx98::testing::ScratchDir scratch{"temporaries"};
  const std::string target = scratch.at("frames"), aside = scratch.at("frames.tmpQwErTy");
  const std::string fresh = scratch.at("frames.tmpZxCvBn");
  ASSERT_EQ(::mkdir(aside.c_str(), 0755), 0);
  kx98::testing::write_file(aside + "/frames.json", "old", 0644);
  ASSERT_EQ(::mkdir(fresh.c_str(), 0755), 0);
  kx98::testing::write_file(fresh + "/frame-0001.png", "new", 0644);
  host::remember_moved_aside(aside, target);
  host::remember_temporary(fresh, host::TemporaryKind::directory);
  host::discard_open_outputs();
  EXPECT_EQ(entries(scratch.path()), std::set<std::string>{"frames"});
  EXPECT_EQ(kx98::testing::read_file(target + "/frames.json"), "old");
}

}  // namespace
