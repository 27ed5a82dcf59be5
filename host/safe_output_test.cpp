/*
 * Drives SafeOutput through open, write or stream, prepare, commit and discard on real files in a
 * scratch directory, then looks at what is left there: names, contents, modes, inodes. Faults that
 * a real disk rarely gives come from a FaultyFileSystem handed to the constructor, and two tests
 * derive from it to act at the moment the temporary file is created. The signal test runs its
 * output in a forked child, since the process has to die of the signal. The last part is driven by
 * a table that pairs what stands at the target's name with the expected refusal or way of writing.
 */
#include "host/safe_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "tests/support/faulty_file_system.h"
#include "tests/support/scratch_files.h"

namespace {

using host::SafeOutput;
using kx98::testing::entries;
using kx98::testing::FaultyFileSystem;
using kx98::testing::make_socket;
using kx98::testing::mode_of;
using kx98::testing::read_file;
using kx98::testing::write_file;

// For a regular or missing target the choice between these two makes no difference: open consults
// it only for links and for targets that are not regular files. That is why most tests simply pass
// kWriteInto.
constexpr SafeOutput::Special kWriteInto = SafeOutput::Special::write_into;
constexpr SafeOutput::Special kRefuse = SafeOutput::Special::refuse;

// Accepts base, then ".tmp", then six letters or digits, hence the 10 extra characters: for
// "out.bin" (7) a name of 17, such as "out.bin.tmpA1b2C3". The size is checked first, so the later
// comparisons stay inside the name.
bool is_temporary_of(const std::string& name, const std::string& base) {
  if (name.size() != base.size() + 10 || name.compare(0, base.size(), base) != 0) return false;
  if (name.compare(base.size(), 4, ".tmp") != 0) return false;
  // Starts behind ".tmp". The cast matters because isalnum is undefined for a negative char.
  for (std::size_t i = base.size() + 4; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// A named pipe at path, opened for reading so that a writer does not wait; the read end.
int make_fifo_with_reader(const std::string& path) {
  EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
  // O_NONBLOCK lets this open return although no writer exists yet. It also stays set on the
  // descriptor, which drain relies on to stop at an empty pipe.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  return fd;
}

// Reads until read gives 0 (no writer left) or an error, which on a non-blocking descriptor
// includes an empty pipe whose writer is still open. A blocking descriptor would hang here in that
// second case.
std::string drain(int fd) {
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

class SafeOutputTest : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return scratch_.at(name); }

  // Must stay declared before dir_, which is bound to its path: members are initialised in the
  // order of declaration.
  kx98::testing::ScratchDir scratch_{"safe_output"};
  const std::string& dir_ = scratch_.path();
};

TEST_F(SafeOutputTest, TheTargetAppearsOnlyAtCommitAndNothingElseRemains) {
  SafeOutput out;
  ASSERT_TRUE(out.open(at("out.bin"), kWriteInto)) << out.error();
  ASSERT_TRUE(out.write("abc", 3));
  // These bytes wait in the stream's buffer while "abc" has already gone to the descriptor, so the
  // order "abcdef" holds only because the direct write came first. Commit closes the stream, which
  // sends "def" on through write().
  std::fputs("def", out.stream());
  EXPECT_EQ(entries(dir_).count("out.bin"), 0u) << "no reader may see a half-written file";
  const std::set<std::string> during = entries(dir_);
  ASSERT_EQ(during.size(), 1u);
  EXPECT_TRUE(is_temporary_of(*during.begin(), "out.bin")) << *during.begin();
  EXPECT_FALSE(out.writes_directly());
  ASSERT_TRUE(out.commit()) << out.error();
  EXPECT_EQ(read_file(at("out.bin")), "abcdef");
  EXPECT_EQ(entries(dir_), std::set<std::string>{"out.bin"});
  EXPECT_EQ(out.error(), "");
}

TEST_F(SafeOutputTest, ANewFileGetsTheArchiveModeUnderTheUmask) {
  // The mask acts when the temporary is created with 0666: 022 gives 0644, 077 gives 0600, 0 gives
  // 0666. The file of the previous round is removed first, because an existing target would hand
  // its own mode on to the new one.
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    ::umask(mask);
    ::unlink(at("new").c_str());
    SafeOutput out;
    // Nothing is written in between, so this also shows that an output of zero bytes is put in
    // place.
    ASSERT_TRUE(out.open(at("new"), kWriteInto) && out.commit()) << out.error();
    EXPECT_EQ(mode_of(at("new")), 0666 & ~mask) << "umask " << std::oct << mask;
  }
}

// Set-user-ID, set-group-ID and sticky were granted to the old contents, not to the new ones.
TEST_F(SafeOutputTest, AReplacedFileKeepsItsPermissionBits) {
  // The expected mode is the old one masked with 0777, as copy_target_attributes does it: 04755
  // becomes 0755, 02750 becomes 0750 and 01644 becomes 0644.
  const struct {
    mode_t before, after;
  } cases[] = {{0600, 0600},  {0640, 0640},  {0755, 0755}, {0200, 0200},
               {04755, 0755}, {02750, 0750}, {01644, 0644}};
  for (const auto& c : cases) {
    write_file(at("old"), "old", c.before);
    SafeOutput out;
    ASSERT_TRUE(out.open(at("old"), kWriteInto) && out.write("new", 3) && out.commit())
        << out.error();
    EXPECT_EQ(read_file(at("old")), "new");
    EXPECT_EQ(mode_of(at("old")), c.after) << std::oct << c.before;
  }
}

// A file without a write permission bit is kept as it is, whoever asks (root included, whom the
// system itself would let through); one with a bit set is replaced.
TEST_F(SafeOutputTest, AReadOnlyTargetIsRefusedAndLeftAsItWas) {
  // One write bit is enough to allow replacement, so 0200 passes although nobody may read the
  // file, while 0555 is refused.
  const struct {
    mode_t mode;
    bool refused;
  } cases[] = {{0444, true}, {0400, true},  {0000, true},
               {0555, true}, {0644, false}, {0200, false}};
  for (const auto& c : cases) {
    // The trace shows the mode in decimal: 0444 appears as 292.
    SCOPED_TRACE(std::to_string(c.mode));
    ::unlink(at("kept").c_str());
    write_file(at("kept"), "old", c.mode);
    SafeOutput out;
    const bool written = out.open(at("kept"), kWriteInto) && out.write("new", 3) && out.commit();
    EXPECT_EQ(written, !c.refused) << out.error();
    if (c.refused) {
      EXPECT_EQ(out.error(), "cannot write " + at("kept") + ": Permission denied");
      // The refusal comes from open, before a temporary exists, hence the create step.
      EXPECT_EQ(out.failed_step(), SafeOutput::Step::create);
    }
    ::chmod(at("kept").c_str(), 0600);
    // The chmod just before restores the owner's read permission; without it an ordinary user
    // could not read back a file of mode 0000.
    EXPECT_EQ(read_file(at("kept")), c.refused ? "old" : "new");
    EXPECT_EQ(entries(dir_), std::set<std::string>{"kept"}) << "no temporary";
  }
}

// Several outputs are made complete first and put in place last: a prepared file is on disk
// under its temporary name, the target untouched, until commit.
TEST_F(SafeOutputTest, APreparedFileReplacesItsTargetOnlyAtCommit) {
  write_file(at("out.bin"), "old", 0644);
  // No fault is injected here; the object serves to count renames.
  FaultyFileSystem fs;
  SafeOutput out(fs);
  ASSERT_TRUE(out.open(at("out.bin"), kWriteInto));
  std::fputs("buffered", out.stream());
  ASSERT_TRUE(out.prepare()) << out.error();
  // The descriptor is already closed at this point; is_open still answers true because of the
  // prepared state.
  EXPECT_TRUE(out.is_open());
  // The write is turned away because no descriptor is open, and that is not recorded as a failure.
  // Otherwise the commit below would report it and fail.
  EXPECT_FALSE(out.write("more", 4)) << "a prepared file takes no more bytes";
  EXPECT_EQ(read_file(at("out.bin")), "old");
  EXPECT_EQ(fs.renames(), 0);
  EXPECT_EQ(entries(dir_).size(), 2u) << "the complete temporary beside the target";
  // Commit calls prepare again, which returns at once for an output already prepared, so what
  // remains is the rename and the flush of the directory.
  ASSERT_TRUE(out.commit()) << out.error();
  EXPECT_EQ(read_file(at("out.bin")), "buffered");
  EXPECT_EQ(entries(dir_), std::set<std::string>{"out.bin"});
}

// Only root may give a file to another user; the test needs that to see the owner kept.
TEST_F(SafeOutputTest, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  write_file(at("old"), "old", 0640);
  // Neither number is root's own, so the temporary, created as root, needs the fchown to match.
  ASSERT_EQ(::chown(at("old").c_str(), 4242, 4343), 0);
  SafeOutput out;
  ASSERT_TRUE(out.open(at("old"), kWriteInto) && out.write("new", 3) && out.commit())
      << out.error();
  struct stat st;
  ASSERT_EQ(::stat(at("old").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  // The mask 07777 takes in the set-ID and sticky bits, so a stray one would show. The mode is set
  // after the owner, whose change may clear bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(at("old")), "new");
}

// Each step that can fail: the old file stays exactly as it was and no temporary remains.
TEST_F(SafeOutputTest, AFailureAtAnyStepLeavesTheOldFileAndNoTemporary) {
  // One fault, the step that must be blamed for it, and the text expected behind the path in
  // error().
  struct Case {
    const char* name;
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
  // Twice the 5000 bytes of the part-way case, so that fault strikes inside the first direct
  // write.
  const std::string data(10000, 'n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(at("out.bin"), "old contents", 0640);
    FaultyFileSystem fs;
    c.inject(fs);
    SafeOutput out(fs);
    // As a caller does: every step is tried, and the first failure is what commit reports.
    out.open(at("out.bin"), kWriteInto);
    // The result is ignored on purpose: the steps after a failure must neither hide it nor replace
    // its reason.
    out.write(data.data(), data.size());
    // stream() gives nullptr when the temporary could not be created. After a failed write it
    // still gives a stream, but write() refuses what that stream flushes, so nothing more reaches
    // the file.
    if (std::FILE* f = out.stream()) std::fwrite(data.data(), 1, data.size(), f);
    // In the case without a temporary, prepare finds no open descriptor but keeps the recorded
    // create failure instead of reporting "not open".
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
  // 31 is odd, so the low byte runs through all 256 values, zero and newline among them, before it
  // repeats. A piece of 7 bytes lost, doubled or moved therefore changes the data.
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 31);
  FaultyFileSystem fs;
  fs.short_writes(7);
  fs.interrupt_writes();
  SafeOutput out(fs);
  ASSERT_TRUE(out.open(at("out.bin"), kWriteInto) && out.write(data.data(), data.size()) &&
              out.commit())
      << out.error();
  EXPECT_TRUE(read_file(at("out.bin")) == data);
  // Rounded up: (3000 + 6) / 7 = 429, which is 428 pieces of 7 bytes and a last one of 4.
  // Interrupted attempts must not add to the count.
  EXPECT_EQ(fs.writes().size(), (data.size() + 6) / 7);
}

TEST_F(SafeOutputTest, ADirectoryIsNotReplaced) {
  ASSERT_EQ(::mkdir(at("d").c_str(), 0755), 0);
  SafeOutput out;
  // A directory is refused even with kWriteInto, which opens the way only to character devices and
  // pipes.
  EXPECT_FALSE(out.open(at("d"), kWriteInto));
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
      // Acts on the first creating open alone. Once planted_ is set, the next attempt meets a free
      // name and can succeed.
      if ((flags & O_CREAT) != 0 && planted_.empty()) {
        planted_ = path;
        EXPECT_EQ(::symlink(victim_.c_str(), path), 0);
      }
      // The forwarded call now finds the link and fails with EEXIST because of O_EXCL, which sends
      // create_temporary round its loop for another name.
      return FaultyFileSystem::open(path, flags, mode);
    }
    std::string victim_, planted_;
  };
  write_file(at("victim"), "victim", 0644);
  Planting fs(at("victim"));
  SafeOutput out(fs);
  ASSERT_TRUE(out.open(at("out.bin"), kWriteInto) && out.write("new", 3) && out.commit())
      << out.error();
  EXPECT_EQ(read_file(at("out.bin")), "new");
  EXPECT_EQ(read_file(at("victim")), "victim");
  struct stat st;
  // lstat, since stat would follow the link and report on the victim instead.
  ASSERT_EQ(::lstat(fs.planted_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The temporary's name is cut to fit beside the longest name a directory holds.
TEST_F(SafeOutputTest, TakesTheLongestNameADirectoryHolds) {
  // With ten more characters the temporary's name would exceed the limit. Where NAME_MAX is 255,
  // the base is cut to 245, and 245 + 10 fits exactly.
  const std::string name(NAME_MAX, 'n');
  SafeOutput out;
  ASSERT_TRUE(out.open(at(name), kWriteInto) && out.write("x", 1)) << out.error();
  const std::set<std::string> during = entries(dir_);
  ASSERT_EQ(during.size(), 1u);
  EXPECT_TRUE(is_temporary_of(*during.begin(), name.substr(0, NAME_MAX - 10))) << *during.begin();
  ASSERT_TRUE(out.commit()) << out.error();
  EXPECT_EQ(entries(dir_), std::set<std::string>{name});
  EXPECT_EQ(read_file(at(name)), "x");
}

// Why a file could not be started: a missing directory, or one that is there but takes no new
// names, which the system reports alike.
TEST_F(SafeOutputTest, ACreationFailureSaysWhatRefusedIt) {
  struct Case {
    std::string path;
    const char* reason;
  };
  // Both creations fail with ENOENT. create_temporary tells them apart by looking at the
  // directory: "missing" is not there, so the system's text stands, while /proc/self is, so the
  // special reason is given.
  const Case cases[] = {
      {at("missing/out.bin"), "No such file or directory"},
      {"/proc/self/kx98-out.bin", "its directory takes no new files"},
  };
  for (const Case& c : cases) {
    SafeOutput out;
    EXPECT_FALSE(out.open(c.path, kWriteInto));
    EXPECT_EQ(out.error(), "cannot write " + c.path + ": " + c.reason);
  }
}

TEST_F(SafeOutputTest, DiscardAndDestructionLeaveTheTargetAlone) {
  write_file(at("out.bin"), "old", 0644);
  {
    SafeOutput out;
    ASSERT_TRUE(out.open(at("out.bin"), kWriteInto));
    // Still in the stream's buffer when the block ends. The destructor calls discard, which purges
    // the buffer before closing the stream.
    std::fputs("unwanted", out.stream());
  }
  SafeOutput out;
  ASSERT_TRUE(out.open(at("out.bin"), kWriteInto));
  out.write("unwanted", 8);
  out.discard();
  // After discard there is no descriptor and nothing prepared, so commit fails as "not open"
  // before it gets to a rename.
  EXPECT_FALSE(out.commit());
  EXPECT_EQ(read_file(at("out.bin")), "old");
  EXPECT_EQ(entries(dir_), std::set<std::string>{"out.bin"});
}

// A fatal signal removes the temporary, even one that arrives while the temporary is being
// created: the file system here raises the signal the moment the file exists.
TEST_F(SafeOutputTest, AFatalSignalRemovesTheTemporaryWhenEverItComes) {
  class Raising : public FaultyFileSystem {
   public:
    int on_open = 0;
    int open(const char* path, int flags, mode_t mode) override {
      const int fd = FaultyFileSystem::open(path, flags, mode);
      // The file exists by now, but create_temporary has neither its descriptor nor its name on
      // record. A FatalSignalsHeld is in scope there from before this call until after
      // remember_temporary.
      if (on_open != 0) ::raise(on_open);
      return fd;
    }
  };
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) {
    for (bool during_open : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(sig)) +
                   (during_open ? ", while the temporary is created" : ", while it is written"));
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Called in the child alone, so the test process keeps its own signal handling.
        host::remove_outputs_on_fatal_signals();
        Raising fs;
        fs.on_open = during_open ? sig : 0;
        SafeOutput out(fs);
        // Results are ignored: when the signal is raised during open, the child is expected to be
        // dead before it gets to the write.
        out.open(at("out.bin"), kWriteInto);
        out.write("partial", 7);
        ::raise(sig);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // The child's _exit(0) is reached only if the signal did not kill it, so a swallowed signal
      // shows here as a normal exit.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "the process dies of it";
      // No target existed beforehand, so even one remaining name would be a leftover temporary.
      EXPECT_TRUE(entries(dir_).empty());
    }
  }
}

// What stands at the target's name decides how it is written: a regular file is replaced; a
// device or a named pipe, itself or behind a link, is written into where the caller allows it
// and never replaced; anything else is refused and left exactly as it was.
struct TargetCase {
  const char* name;
  // Makes what stands at the returned path; *reader: the read end of a pipe there, or -1.
  std::string (*make)(const std::string& dir, FaultyFileSystem& fs, int* reader);
  SafeOutput::Special special;
  const char* refusal;  // nullptr: written
  bool direct;          // written into rather than replaced
};

// Each refusal must match the end of error() exactly. Where it is set, direct is not looked at.
const TargetCase kTargets[] = {
    {"regular file",
     [](const std::string& d, FaultyFileSystem&, int*) {
       write_file(d + "/out", "old", 0644);
       return d + "/out";
     },
     kWriteInto, nullptr, false},
    {"regular file, devices refused",
     [](const std::string& d, FaultyFileSystem&, int*) {
       write_file(d + "/out", "old", 0644);
       return d + "/out";
     },
     kRefuse, nullptr, false},
    {"named pipe with a reader",
     [](const std::string& d, FaultyFileSystem&, int* reader) {
       *reader = make_fifo_with_reader(d + "/out");
       return d + "/out";
     },
     kWriteInto, nullptr, true},
    {"named pipe, devices refused",
     [](const std::string& d, FaultyFileSystem&, int* reader) {
       *reader = make_fifo_with_reader(d + "/out");
       return d + "/out";
     },
     kRefuse, "it is a named pipe", false},
    {"named pipe nobody reads",
     [](const std::string& d, FaultyFileSystem&, int*) {
       // Without a reader the non-blocking open for writing fails with ENXIO; a blocking one would
       // wait here for ever.
       EXPECT_EQ(::mkfifo((d + "/out").c_str(), 0644), 0);
       return d + "/out";
     },
     kWriteInto, "nothing reads from the named pipe", false},
    {"link to a named pipe with a reader",
     [](const std::string& d, FaultyFileSystem&, int* reader) {
       *reader = make_fifo_with_reader(d + "/pipe");
       // A relative link is resolved from its own directory, so "pipe" means d + "/pipe".
       EXPECT_EQ(::symlink("pipe", (d + "/out").c_str()), 0);
       return d + "/out";
     },
     kWriteInto, nullptr, true},
    {"/dev/null",
     [](const std::string&, FaultyFileSystem&, int*) { return std::string("/dev/null"); },
     kWriteInto, nullptr, true},
    {"/dev/null, devices refused",
     [](const std::string&, FaultyFileSystem&, int*) { return std::string("/dev/null"); }, kRefuse,
     "it is a character device", false},
    {"link to /dev/null",
     [](const std::string& d, FaultyFileSystem&, int*) {
       EXPECT_EQ(::symlink("/dev/null", (d + "/out").c_str()), 0);
       return d + "/out";
     },
     kWriteInto, nullptr, true},
    {"link to /dev/null, devices refused",
     [](const std::string& d, FaultyFileSystem&, int*) {
       // With kRefuse the link is not looked behind at all, so the reason names the link and not
       // the device.
       EXPECT_EQ(::symlink("/dev/null", (d + "/out").c_str()), 0);
       return d + "/out";
     },
     kRefuse, "it is a symbolic link", false},
    {"link to a regular file",
     [](const std::string& d, FaultyFileSystem&, int*) {
       write_file(d + "/victim", "victim", 0644);
       EXPECT_EQ(::symlink("victim", (d + "/out").c_str()), 0);
       return d + "/out";
     },
     kWriteInto, "it is a symbolic link", false},
    {"dangling link",
     [](const std::string& d, FaultyFileSystem&, int*) {
       // The look behind the link fails, which leads to the same refusal; the name "none" must not
       // come into being either.
       EXPECT_EQ(::symlink("none", (d + "/out").c_str()), 0);
       return d + "/out";
     },
     kWriteInto, "it is a symbolic link", false},
    {"link to a directory",
     [](const std::string& d, FaultyFileSystem&, int*) {
       EXPECT_EQ(::mkdir((d + "/sub").c_str(), 0755), 0);
       EXPECT_EQ(::symlink("sub", (d + "/out").c_str()), 0);
       return d + "/out";
     },
     kWriteInto, "it is a symbolic link", false},
    {"socket",
     [](const std::string& d, FaultyFileSystem&, int*) {
       make_socket(d + "/out");
       return d + "/out";
     },
     kWriteInto, "it is a socket", false},
    {"block device",
     [](const std::string& d, FaultyFileSystem& fs, int*) {
       write_file(d + "/out", "disk", 0644);
       // The entry remains a regular file on disk, so no real block device is needed, and its
       // bytes can be compared afterwards.
       fs.pretend_type(d + "/out", S_IFBLK);
       return d + "/out";
     },
     kWriteInto, "it is a block device", false},
    {"device that is a file by the time it is opened",
     [](const std::string& d, FaultyFileSystem& fs, int*) {
       write_file(d + "/out", "old", 0644);
       // The look at the name reports a character device, so the file is opened for direct
       // writing; the fstat of the descriptor then has to see the regular file. "old" survives
       // because that open does not truncate.
       fs.pretend_type(d + "/out", S_IFCHR);
       return d + "/out";
     },
     kWriteInto, "it changed while it was opened", false},
};

struct Entry {
  bool exists = false;
  ino_t ino = 0;
  mode_t mode = 0;
  std::string contents;  // of a regular file
};

// Uses lstat, so for a link it is the link itself that is recorded. Contents are read for regular
// files only: reading a pipe could block or take its bytes away.
Entry entry_at(const std::string& path) {
  Entry e;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return e;
  e.exists = true;
  e.ino = st.st_ino;
  // The whole st_mode, file type included, so that a comparison also notices a change of kind.
  e.mode = st.st_mode;
  if (S_ISREG(st.st_mode)) e.contents = read_file(path);
  return e;
}

TEST_F(SafeOutputTest, WhatStandsAtTheNameDecidesHowItIsWritten) {
  const std::string payload = "payload";
  for (const TargetCase& c : kTargets) {
    SCOPED_TRACE(c.name);
    // The cases share the names "out" and "victim", so each begins with an emptied directory. The
    // star stands outside the quotes for the shell to expand it.
    std::system(("rm -rf '" + dir_ + "'/*").c_str());
    FaultyFileSystem fs;
    int reader = -1;
    const std::string path = c.make(dir_, fs, &reader);
    const Entry before = entry_at(path);
    // Taken once the target is in place. Replacing it adds no name, so the same listing must come
    // back whether the output was written or refused.
    const std::set<std::string> listing = entries(dir_);
    const std::string victim = read_file(at("victim"));

    SafeOutput out(fs);
    const bool opened = out.open(path, c.special);
    if (c.refusal != nullptr) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(out.error(), "cannot write " + path + ": " + c.refusal);
      EXPECT_EQ(out.failed_step(), SafeOutput::Step::create);
      // A refused open leaves no descriptor, so the later calls fail too and cannot touch the
      // target.
      EXPECT_FALSE(out.write(payload.data(), payload.size()));
      EXPECT_FALSE(out.commit());
    } else {
      ASSERT_TRUE(opened) << out.error();
      EXPECT_EQ(out.writes_directly(), c.direct);
      ASSERT_TRUE(out.write(payload.data(), payload.size()));
      ASSERT_TRUE(out.commit()) << out.error();
    }

    const Entry after = entry_at(path);
    if (c.refusal == nullptr && !c.direct) {
      EXPECT_EQ(after.contents, payload);
      // The rename is what tells replacement from writing in place, since the contents alone would
      // look the same.
      EXPECT_EQ(fs.renames(), 1);
    } else {
      // Not replaced: the same entry, the same kind, the same bytes.
      EXPECT_TRUE(after.exists);
      EXPECT_EQ(after.ino, before.ino);
      EXPECT_EQ(after.mode, before.mode);
      EXPECT_EQ(after.contents, before.contents);
      EXPECT_EQ(fs.renames(), 0);
    }
    if (reader >= 0) {
      // Commit has closed the write end, or a refusal never opened it, so the drain ends at end of
      // file.
      EXPECT_EQ(drain(reader), c.refusal == nullptr ? payload : "");
      ::close(reader);
    }
    EXPECT_EQ(entries(dir_), listing) << "no temporary may be left";
    EXPECT_EQ(read_file(at("victim")), victim);
  }
}

// A device is only written into: there is nothing to flush to disk and nothing to rename, so
// neither failing can touch it.
TEST_F(SafeOutputTest, ADeviceIsNeitherFlushedNorRenamed) {
  FaultyFileSystem fs;
  // Both faults stay armed but must not be met: prepare skips the flush and commit skips the
  // rename for a direct output.
  fs.fail_fsync(EIO);
  fs.fail_rename(EXDEV);
  SafeOutput out(fs);
  ASSERT_TRUE(out.open("/dev/null", kWriteInto)) << out.error();
  std::fputs("trace line\n", out.stream());
  EXPECT_TRUE(out.commit()) << out.error();
  EXPECT_EQ(fs.renames(), 0);
}

// A device that fails a write says why, in the system's words, through the stream as well.
TEST_F(SafeOutputTest, AFailingDeviceWriteIsReportedWithTheSystemsReason) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (bool through_stream : {false, true}) {
    SCOPED_TRACE(through_stream ? "through the stream" : "through write");
    SafeOutput out;
    ASSERT_TRUE(out.open("/dev/full", kWriteInto)) << out.error();
    if (through_stream) {
      // Only fills the buffer. The device refuses the bytes when commit closes the stream: write()
      // records ENOSPC first, so the general EIO for a failed close does not take its place.
      std::fputs("bytes", out.stream());
    } else {
      EXPECT_FALSE(out.write("bytes", 5));
    }
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(out.error(), "cannot write /dev/full: No space left on device");
  }
}

}  // namespace
