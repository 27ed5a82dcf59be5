/*
 * Exercises pc98::SafeOutput on real files in a scratch directory that the fixture makes for each
 * test and removes afterwards. The usual path is open, then write or stream, then commit; until
 * commit succeeds the target must be absent or keep its old contents. Where a test needs an error,
 * a short write or a race, it hands SafeOutput a FaultyFileSystem, or a subclass that acts inside
 * open. Many tests end by listing the directory, because a leftover temporary shows up there as an
 * extra entry.
 */
#include "machine/safe_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <set>
#include <string>

#include "tests/support/faulty_file_system.h"
#include "tests/support/scratch_files.h"

namespace {

using kx98::testing::entries;
using kx98::testing::FaultyFileSystem;
using kx98::testing::mode_of;
using kx98::testing::read_file;
using kx98::testing::write_file;
using pc98::SafeOutput;

class SafeOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/kx98_safe_output_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The umask belongs to the whole process; fixing it keeps the expected modes independent of
    // the shell that runs the tests, and TearDown puts the old one back.
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  mode_t old_umask_ = 0;
};

TEST_F(SafeOutputTest, TheTargetAppearsOnlyAtCommitAndNothingElseRemains) {
  SafeOutput out;
  ASSERT_TRUE(out.open(at("out.bin"))) << out.error();
  ASSERT_TRUE(out.write("abc", 3));
  // Mixes both ways of writing: the stream's text may still sit in its stdio buffer here, so
  // commit has to flush it, after the three bytes already written.
  std::fputs("def", out.stream());
  EXPECT_EQ(entries(dir_).count("out.bin"), 0u) << "no reader may see a half-written file";
  ASSERT_TRUE(out.commit()) << out.error();
  EXPECT_EQ(read_file(at("out.bin")), "abcdef");
  EXPECT_EQ(entries(dir_), std::set<std::string>{"out.bin"});
  EXPECT_EQ(out.error(), "");
}

TEST_F(SafeOutputTest, ANewFileGetsTheArchiveModeUnderTheUmask) {
  // For example, mask 077 gives 0666 & ~077 = 0600. The unlink in each round matters, since a file
  // left from the round before would pass on its own mode.
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    ::umask(mask);
    ::unlink(at("new").c_str());
    SafeOutput out;
    ASSERT_TRUE(out.open(at("new")) && out.commit()) << out.error();
    EXPECT_EQ(mode_of(at("new")), 0666 & ~mask) << "umask " << std::oct << mask;
  }
}

TEST_F(SafeOutputTest, AReplacedFileKeepsItsPermissionBits) {
  // 0444 shows that the old file need not be writable: replacing a name takes write permission on
  // the directory, not on the file.
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}, mode_t{0444}}) {
    write_file(at("old"), "old", mode);
    SafeOutput out;
    ASSERT_TRUE(out.open(at("old")) && out.write("new", 3) && out.commit()) << out.error();
    EXPECT_EQ(read_file(at("old")), "new");
    EXPECT_EQ(mode_of(at("old")), mode) << std::oct << mode;
  }
}

// Each step that can fail: the old file stays exactly as it was and no temporary remains.
TEST_F(SafeOutputTest, AFailureAtAnyStepLeavesTheOldFileAndNoTemporary) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each case applies
    // its fault to a new file system, so faults don't add up.
    void (*inject)(FaultyFileSystem&);
    SafeOutput::Step step;
    const char* reason;
  };
  const Case cases[] = {
      {"temporary file", [](FaultyFileSystem& fs) { fs.fail_open(EACCES); },
       SafeOutput::Step::create, "Permission denied"},
      {"disk full at once", [](FaultyFileSystem& fs) { fs.fail_writes_after(0, ENOSPC); },
       SafeOutput::Step::write, "No space left on device"},
      {"disk full part-way", [](FaultyFileSystem& fs) { fs.fail_writes_after(5000, EFBIG); },
       SafeOutput::Step::write, "File too large"},
      {"flush to disk", [](FaultyFileSystem& fs) { fs.fail_fsync(EIO); }, SafeOutput::Step::write,
       "Input/output error"},
      {"rename", [](FaultyFileSystem& fs) { fs.fail_rename(EXDEV); }, SafeOutput::Step::replace,
       "Invalid cross-device link"},
  };
  // Larger than the 5000 of the part-way case, so that fault strikes after some of the data has
  // been accepted.
  const std::string data(10000, 'n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(at("out.bin"), "old contents", 0640);
    FaultyFileSystem fs;
    c.inject(fs);
    SafeOutput out(fs);
    // As a caller does: every step is tried, and the first failure is what commit reports.
    out.open(at("out.bin"));
    out.write(data.data(), data.size());
    // The stream may be null once open has failed, so it is tested before use.
    if (std::FILE* f = out.stream()) std::fwrite(data.data(), 1, data.size(), f);
    const bool ok = out.commit();
    EXPECT_FALSE(ok);
    EXPECT_EQ(out.failed_step(), c.step);
    EXPECT_EQ(out.error(), "cannot write " + at("out.bin") + ": " + c.reason);
    EXPECT_EQ(read_file(at("out.bin")), "old contents");
    EXPECT_EQ(mode_of(at("out.bin")), 0640);
    EXPECT_EQ(entries(dir_), std::set<std::string>{"out.bin"});
  }
}

TEST_F(SafeOutputTest, ShortAndInterruptedWritesStillDeliverEveryByte) {
  std::string data;
  // 31 is odd, so the bytes run through all 256 values before repeating, zero and newline among
  // them; a lost or repeated piece of 7 bytes would shift the pattern and show.
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 31);
  FaultyFileSystem fs;
  fs.short_writes(7);
  fs.interrupt_writes();
  SafeOutput out(fs);
  ASSERT_TRUE(out.open(at("out.bin")) && out.write(data.data(), data.size()) && out.commit())
      << out.error();
  EXPECT_TRUE(read_file(at("out.bin")) == data);
  // Rounds up: 3000 bytes in pieces of 7 are 428 full writes and one of 4 bytes, (3000 + 6) / 7 =
  // 429. Interrupted attempts must not add to the count.
  EXPECT_EQ(fs.writes().size(), (data.size() + 6) / 7);
}

TEST_F(SafeOutputTest, ADirectoryIsNotReplaced) {
  ASSERT_EQ(::mkdir(at("d").c_str(), 0755), 0);
  SafeOutput out;
  // The refusal comes from open already, before any data is produced.
  EXPECT_FALSE(out.open(at("d")));
  EXPECT_EQ(out.error(), "cannot write " + at("d") + ": Is a directory");
  EXPECT_EQ(entries(dir_), std::set<std::string>{"d"});
}

// Something planted at the temporary's name between the choice of the name and its creation
// is neither followed, nor overwritten, nor removed: the output takes another name.
TEST_F(SafeOutputTest, NeverWritesThroughWhatStandsAtTheTemporaryName) {
  class Planting : public FaultyFileSystem {
   public:
    explicit Planting(std::string victim) : victim_(std::move(victim)) {}
    int open(const char* path, int flags, mode_t mode) override {
      // Plants only at the first creating open; the retry under another name finds planted_ set
      // and goes through undisturbed.
      if ((flags & O_CREAT) != 0 && planted_.empty()) {
        planted_ = path;
        EXPECT_EQ(::symlink(victim_.c_str(), path), 0);
      }
      return FaultyFileSystem::open(path, flags, mode);
    }
    std::string victim_, planted_;
  };
  write_file(at("victim"), "victim", 0644);
  Planting fs(at("victim"));
  SafeOutput out(fs);
  ASSERT_TRUE(out.open(at("out.bin")) && out.write("new", 3) && out.commit()) << out.error();
  EXPECT_EQ(read_file(at("out.bin")), "new");
  EXPECT_EQ(read_file(at("victim")), "victim");
  // lstat looks at the link itself; stat would follow it to the victim and miss whether the link
  // survived.
  struct stat st;
  ASSERT_EQ(::lstat(fs.planted_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(SafeOutputTest, TakesTheLongestNameADirectoryHolds) {
  // A temporary named by adding to the target's name would exceed NAME_MAX here and fail to open.
  const std::string name(NAME_MAX, 'n');
  SafeOutput out;
  ASSERT_TRUE(out.open(at(name)) && out.write("x", 1) && out.commit()) << out.error();
  EXPECT_EQ(entries(dir_), std::set<std::string>{name});
}

TEST_F(SafeOutputTest, DiscardAndDestructionLeaveTheTargetAlone) {
  write_file(at("out.bin"), "old", 0644);
  {
    // Leaves scope without commit, with text possibly still buffered in the stream; the destructor
    // must drop it.
    SafeOutput out;
    ASSERT_TRUE(out.open(at("out.bin")));
    std::fputs("unwanted", out.stream());
  }
  SafeOutput out;
  ASSERT_TRUE(out.open(at("out.bin")));
  out.write("unwanted", 8);
  out.discard();
  EXPECT_FALSE(out.commit());
  EXPECT_EQ(read_file(at("out.bin")), "old");
  EXPECT_EQ(entries(dir_), std::set<std::string>{"out.bin"});
}

// A fatal signal removes the temporary, even one that arrives while the temporary is being
// created: the file system here raises SIGTERM the moment the file exists.
TEST_F(SafeOutputTest, AFatalSignalRemovesTheTemporaryWhenEverItComes) {
  class Raising : public FaultyFileSystem {
   public:
    bool on_open = false;
    int open(const char* path, int flags, mode_t mode) override {
      // The file is created first and the signal raised before the descriptor is returned, so
      // SafeOutput has to be able to clean up without having seen open's result.
      const int fd = FaultyFileSystem::open(path, flags, mode);
      if (on_open) ::raise(SIGTERM);
      return fd;
    }
  };
  for (bool during_open : {false, true}) {
    SCOPED_TRACE(during_open ? "while the temporary is created" : "while it is written");
    // The signal has to kill a process, so a child takes it and the parent inspects the result.
    // Should the child survive, _exit(0) ends it as a normal exit, which fails the WIFSIGNALED
    // check, and keeps it from running the rest of the tests.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      pc98::remove_outputs_on_fatal_signals();
      Raising fs;
      fs.on_open = during_open;
      SafeOutput out(fs);
      out.open(at("out.bin"));
      out.write("partial", 7);
      ::raise(SIGTERM);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the process dies of it";
    // No out.bin existed beforehand and none was committed, so the directory must be completely
    // empty.
    EXPECT_TRUE(entries(dir_).empty());
  }
}

}  // namespace
