#include "host/safe_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>

#include "host/safe_output.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/scratch_files.h"

namespace {

using host::SafeDirectory;
using kx98::testing::entries;
using kx98::testing::FaultyFileSystem;
using kx98::testing::mode_of;
using kx98::testing::read_file;
using kx98::testing::write_file;

class SafeDirectoryTest : public ::testing::Test {
 public:  // the case tables make their targets through these
  std::string at(const std::string& name) const { return scratch_.at(name); }

  // An earlier dump at `frames`: its mark and a frame the new one will not have.
  void earlier_dump() {
    ASSERT_EQ(::mkdir(at("frames").c_str(), 0750), 0);
    write_file(at("frames/frames.json"), "old", 0644);
    write_file(at("frames/frame-0009.png"), "old frame", 0644);
  }

  // Writes a dump of two frames and its mark into `out` and commits it.
  static bool write_dump(SafeDirectory& out) {
    for (const char* name : {"frame-0001.png", "frame-0002.png", "frames.json"}) {
      host::SafeOutput file;
      if (!file.open(out.file_path(name), host::SafeOutput::Special::refuse) ||
          !file.write(name, 5) || !file.commit())
        return false;
    }
    return out.commit();
  }

  const std::set<std::string> kNewDump{"frame-0001.png", "frame-0002.png", "frames.json"};
  kx98::testing::ScratchDir scratch_{"safe_directory"};
  const std::string& dir_ = scratch_.path();
};

// What the target is decides: made, replaced whole, or refused and left as it was.
TEST_F(SafeDirectoryTest, WhatStandsAtTheNameDecidesWhetherItIsReplaced) {
  using Existing = SafeDirectory::Existing;
  struct Case {
    const char* name;
    void (*make)(SafeDirectoryTest&);
    Existing existing;
    const char* refusal;  // nullptr: the new dump is put in place
    mode_t mode;          // of the directory afterwards, when written
  };
  const auto earlier = [](SafeDirectoryTest& t) { t.earlier_dump(); };
  const Case cases[] = {
      {"missing", [](SafeDirectoryTest&) {}, Existing::empty, nullptr, 0755},
      {"empty, its mode kept",
       [](SafeDirectoryTest& t) { ASSERT_EQ(::mkdir(t.at("frames").c_str(), 0700), 0); },
       Existing::empty, nullptr, 0700},
      {"an earlier dump, files let go", earlier, Existing::files, nullptr, 0750},
      {"an earlier dump, only an empty one let go", earlier, Existing::empty, "it is not empty", 0},
      {"a directory with a directory in it",
       [](SafeDirectoryTest& t) {
         t.earlier_dump();
         ASSERT_EQ(::mkdir(t.at("frames/keep").c_str(), 0755), 0);
       },
       Existing::files, "it holds keep, which is not a file", 0},
      {"a file", [](SafeDirectoryTest& t) { write_file(t.at("frames"), "file", 0644); },
       Existing::files, "Not a directory", 0},
      {"a read-only directory",
       [](SafeDirectoryTest& t) {
         t.earlier_dump();
         ASSERT_EQ(::chmod(t.at("frames").c_str(), 0555), 0);
       },
       Existing::files, "Permission denied", 0},
      {"a link to a directory",
       [](SafeDirectoryTest& t) {
         ASSERT_EQ(::mkdir(t.at("elsewhere").c_str(), 0755), 0);
         ASSERT_EQ(::symlink("elsewhere", t.at("frames").c_str()), 0);
       },
       Existing::files, "it is a symbolic link", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::system(("rm -rf '" + dir_ + "'/*").c_str());
    c.make(*this);
    const std::set<std::string> before = entries(dir_);
    const std::set<std::string> inside_before = entries(at("frames"));
    SafeDirectory out;
    const bool opened = out.open(at("frames") + "/", c.existing);
    if (c.refusal != nullptr) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(out.error(), "cannot write " + at("frames") + ": " + c.refusal);
      EXPECT_EQ(entries(dir_), before);
      EXPECT_EQ(entries(at("frames")), inside_before);
      continue;
    }
    ASSERT_TRUE(opened) << out.error();
    EXPECT_EQ(entries(dir_).size(), before.size() + 1) << "the temporary, beside the target";
    EXPECT_EQ(entries(at("frames")), inside_before) << "the target untouched until commit";
    ASSERT_TRUE(write_dump(out)) << out.error();
    EXPECT_EQ(entries(at("frames")), kNewDump);
    EXPECT_EQ(read_file(at("frames/frames.json")), "frame");
    EXPECT_EQ(mode_of(at("frames")), c.mode);
    EXPECT_EQ(entries(dir_), std::set<std::string>{"frames"}) << "nothing else left";
  }
}

// Without an atomic exchange of names the earlier dump steps aside first; the result is the
// same.
TEST_F(SafeDirectoryTest, AFileSystemWithoutExchangeStillReplacesTheDump) {
  earlier_dump();
  FaultyFileSystem fs;
  fs.fail_exchange(EINVAL);
  SafeDirectory out(fs);
  ASSERT_TRUE(out.open(at("frames"), SafeDirectory::Existing::files)) << out.error();
  ASSERT_TRUE(write_dump(out)) << out.error();
  EXPECT_EQ(entries(at("frames")), kNewDump);
  EXPECT_EQ(entries(dir_), std::set<std::string>{"frames"});
}

// Without the exchange there is a moment when the earlier dump has stepped aside and the new
// one is not yet in: a fatal signal then puts the earlier one back instead of taking both.
TEST_F(SafeDirectoryTest, ASignalWhileTheEarlierDumpIsAsideBringsItBack) {
  earlier_dump();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    host::remove_outputs_on_fatal_signals();
    FaultyFileSystem fs;
    fs.fail_exchange(EINVAL);
    const std::string target = at("frames");
    // The first rename is the earlier dump's, aside: the signal comes right after it.
    fs.after_rename = [&target](const char* from, const char*) {
      if (target == from) ::raise(SIGTERM);
    };
    SafeDirectory out(fs);
    if (out.open(target, SafeDirectory::Existing::files)) write_dump(out);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(entries(dir_), std::set<std::string>{"frames"});
  EXPECT_EQ(entries(at("frames")), (std::set<std::string>{"frame-0009.png", "frames.json"}));
  EXPECT_EQ(read_file(at("frames/frames.json")), "old");
}

// The new dump in place, an earlier one that will not go is no failure of the output, but it
// is told, with where it now is.
TEST_F(SafeDirectoryTest, AnEarlierDumpThatCannotBeRemovedIsTold) {
  for (bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchanged" : "stepped aside");
    std::system(("rm -rf '" + dir_ + "'/*").c_str());
    earlier_dump();
    FaultyFileSystem fs;
    if (!exchange) fs.fail_exchange(EINVAL);
    SafeDirectory out(fs);
    ASSERT_TRUE(out.open(at("frames"), SafeDirectory::Existing::files));
    fs.fail_rmdir(EBUSY);
    ASSERT_TRUE(write_dump(out)) << out.error();
    EXPECT_EQ(entries(at("frames")), kNewDump);
    const std::set<std::string> names = entries(dir_);
    ASSERT_EQ(names.size(), 2u);
    const std::string left = *std::next(names.begin());  // "frames.tmp…" sorts after "frames"
    EXPECT_EQ(out.leftover(), "cannot remove the earlier " + at("frames") + ", now " + at(left) +
                                  ": Device or resource busy");
  }
}

// A failure, or no commit at all, leaves the target as it was and no temporary.
TEST_F(SafeDirectoryTest, AFailureOrADiscardLeavesTheEarlierDump) {
  struct Case {
    const char* name;
    void (*fault)(FaultyFileSystem&);
    bool commit;
    const char* error;
  };
  const Case cases[] = {
      {"the exchange fails", [](FaultyFileSystem& fs) { fs.fail_exchange(EIO); }, true,
       "Input/output error"},
      {"flushing fails", [](FaultyFileSystem& fs) { fs.fail_fsync(EIO); }, true,
       "Input/output error"},
      {"discarded", [](FaultyFileSystem&) {}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::system(("rm -rf '" + dir_ + "'/*").c_str());
    earlier_dump();
    FaultyFileSystem fs;
    {
      SafeDirectory out(fs);
      ASSERT_TRUE(out.open(at("frames"), SafeDirectory::Existing::files));
      write_file(out.file_path("frame-0001.png"), "new", 0644);
      c.fault(fs);
      if (c.commit) {
        EXPECT_FALSE(out.commit());
        EXPECT_EQ(out.error(), "cannot write " + at("frames") + ": " + c.error);
      }
    }
    EXPECT_EQ(entries(at("frames")), (std::set<std::string>{"frame-0009.png", "frames.json"}));
    EXPECT_EQ(entries(dir_), std::set<std::string>{"frames"});
  }
}

TEST_F(SafeDirectoryTest, AMissingParentIsNotMade) {
  SafeDirectory out;
  EXPECT_FALSE(out.open(at("no/frames"), SafeDirectory::Existing::empty));
  EXPECT_EQ(out.error(), "cannot write " + at("no/frames") + ": No such file or directory");
  EXPECT_TRUE(entries(dir_).empty());
}

// A fatal signal takes the temporary directory with the frames already in it.
TEST_F(SafeDirectoryTest, AFatalSignalRemovesTheTemporaryDirectoryAndItsFiles) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    std::system(("rm -rf '" + dir_ + "'/*").c_str());
    earlier_dump();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      host::remove_outputs_on_fatal_signals();
      SafeDirectory out;
      out.open(at("frames"), SafeDirectory::Existing::files);
      write_file(out.file_path("frame-0001.png"), "done", 0644);
      host::SafeOutput file;
      file.open(out.file_path("frame-0002.png"), host::SafeOutput::Special::refuse);
      file.write("half", 4);
      ::raise(sig);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
    EXPECT_EQ(entries(dir_), std::set<std::string>{"frames"});
    EXPECT_EQ(entries(at("frames")), (std::set<std::string>{"frame-0009.png", "frames.json"}));
  }
}

}  // namespace
