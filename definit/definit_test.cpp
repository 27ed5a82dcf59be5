// The whole run of definit on the emulated machine, in a directory of its own on the real file
// system.
#include "definit/definit.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "definit/test_def_image.h"
#include "machine/machine.h"
#include "platform/file_writer.h"
#include "platform/kit_state.h"
#include "platform/runtime.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/scratch_files.h"

namespace {

// Has no line end, because the completion text or the failure's reason follows on the same line.
const std::string kStart = "Kelmo Filer DEF file initalize...";
const std::string kSuccessLine = kStart + "Completed!   Kelmo Soft Works \r\n";

using kx98::testing::entries;
using kx98::testing::FaultyFileSystem;
using kx98::testing::make_socket;
using kx98::testing::mode_of;
using kx98::testing::read_file;
using kx98::testing::write_file;

std::string expected_file() {
  const std::vector<uint8_t> image = definit::testing::expected_def_image();
  return {image.begin(), image.end()};
}

// Runs definit in a fresh directory `work` (the current directory) beneath a scratch directory
// that also holds what lies "outside".
class DefinitRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kx98_definit_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    work_ = root_ + "/work";
    ASSERT_EQ(::mkdir(work_.c_str(), 0755), 0);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(::chdir(work_.c_str()), 0);
    // A fixed umask keeps the file modes checked below from depending on the one the tests were
    // started with.
    old_umask_ = ::umask(022);
    // The machine keeps a pointer to fs_, so a test that wants a fresh file system assigns to fs_
    // in place and the pointer stays good.
    machine_.drive = &fs_;
    machine_.set_console_sink([this](std::string_view s) { on_console(s); });
  }

  void TearDown() override {
    ::umask(old_umask_);
    // Leaves the work directory before it is unmounted and deleted. old_cwd_ is an absolute path
    // from getcwd, so it works from anywhere.
    ASSERT_EQ(::chdir(old_cwd_.c_str()), 0);
    // mount_ is set only after a successful mount, so the other tests skip this. The lazy unmount
    // succeeds even if something still holds the file system open, and it must come before the
    // removal of root_.
    if (!mount_.empty()) ::umount2(mount_.c_str(), MNT_DETACH);
    // The write bits come back first because a test may have left the work directory at 0555,
    // where rm could not delete the entries.
    std::system(("chmod -R u+w '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'").c_str());
  }

  int run(const std::vector<std::string>& args = {}) {
    // What the previous run left is dropped, so a test may call run several times and check each
    // run's output by itself. An empty console_ is also how on_console recognises the first byte.
    console_.clear();
    kx_def_at_start_.clear();
    kx_def_at_completion_.clear();
    ::testing::internal::CaptureStderr();
    const int status = kx98::run_program(machine_, definit::program, args);
    stderr_ = ::testing::internal::GetCapturedStderr();
    return status;
  }

  // What "kx.def" holds when the console gets its first byte, and when it gets the first byte
  // after the start text: the file must be written between the two.
  void on_console(std::string_view s) {
    if (console_.empty()) kx_def_at_start_ = snapshot();
    // Taken before the new text is added, so that the completion snapshot is made once, in the
    // call that carries the total past kStart. If the 33 bytes of kStart arrive in one piece, the
    // size is then 33 and the next byte triggers it; the text may equally come byte by byte.
    const bool before = console_.size() <= kStart.size();
    console_ += s;
    if (before && console_.size() > kStart.size()) kx_def_at_completion_ = snapshot();
  }

  static std::string snapshot() {
    struct stat st;
    // lstat reports a symbolic link itself, so a link is given as "(not a file)" and its target is
    // not read.
    if (::lstat("kx.def", &st) != 0) return "(absent)";
    if (!S_ISREG(st.st_mode)) return "(not a file)";
    return read_file("kx.def");
  }

  // Mounts a small tmpfs as the work directory; false when the host does not allow it.
  bool mount_tmpfs(const char* options) {
    // Mounting needs privileges that an ordinary user lacks, so the callers skip their test on
    // false and do not fail it.
    if (::mount("tmpfs", work_.c_str(), "tmpfs", 0, options) != 0) return false;
    mount_ = work_;
    return true;
  }

  pc98::Machine machine_;
  FaultyFileSystem fs_;
  std::string root_, work_, old_cwd_, mount_;
  mode_t old_umask_ = 0;
  std::string console_, stderr_;
  std::string kx_def_at_start_, kx_def_at_completion_;
};

TEST_F(DefinitRun, WritesTheDefaultFileAndReportsCompletionOnOneLine) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(console_, kSuccessLine);
  EXPECT_EQ(stderr_, "");

  const std::string got = read_file("kx.def");
  ASSERT_EQ(got.size(), 4076u);
  EXPECT_TRUE(got == expected_file()) << "kx.def differs from the expected image";
  // The comparison above only tells that the files differ; the stretches name the part that does.
  for (const definit::testing::Stretch& s : definit::testing::edge_stretches()) {
    EXPECT_EQ(got.substr(s.offset, s.bytes.size()), s.bytes) << s.what;
  }
  EXPECT_EQ(mode_of("kx.def"), 0644);
  // The listing must hold this one name, which also shows that no temporary file was left behind.
  EXPECT_EQ(entries("."), std::set<std::string>{"kx.def"});
}

TEST_F(DefinitRun, PrintsTheStartTextBeforeWritingAndCompletionAfter) {
  EXPECT_EQ(run(), 0);
  // The first snapshot is taken as the start text begins to appear. A file already there would
  // mean that the program wrote before it announced itself.
  EXPECT_EQ(kx_def_at_start_, "(absent)");
  EXPECT_TRUE(kx_def_at_completion_ == expected_file());
}

TEST_F(DefinitRun, TheRecordReachesTheFileInOneSystemWriteAndTheBufferIsHandedBack) {
  EXPECT_EQ(run(), 0);
  // The braces make a vector with the single element 4076, not one of 4076 elements. A record
  // written in pieces would show up as several sizes.
  EXPECT_EQ(fs_.writes(), std::vector<std::size_t>{4076});
  EXPECT_EQ(file_writer.buffer_size, 0) << "the writer must be back in unbuffered mode";
}

TEST_F(DefinitRun, TwoRunsLeaveByteIdenticalFiles) {
  ASSERT_EQ(run(), 0);
  const std::string first = read_file("kx.def");
  // The first run creates the file and the second one meets it, so both ways must end in the same
  // bytes.
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(console_, kSuccessLine);
  EXPECT_TRUE(read_file("kx.def") == first);
  EXPECT_EQ(first.size(), 4076u);
}

TEST_F(DefinitRun, ReplacesAnExistingFileOfAnyContentAndLength) {
  // The old contents are shorter than the record, exactly as long with other bytes, and far
  // longer. With 100000 bytes, a program that only wrote over the start would leave a tail behind.
  const std::vector<std::string> olds = {"", "short", std::string(4076, '\xff'),
                                         std::string(100000, 'x'), std::string(4075, '\0') + "z"};
  for (const std::string& old : olds) {
    SCOPED_TRACE("old size " + std::to_string(old.size()));
    write_file("kx.def", old, 0600);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(console_, kSuccessLine);
    EXPECT_TRUE(read_file("kx.def") == expected_file());
    EXPECT_EQ(entries("."), std::set<std::string>{"kx.def"});
  }
}

TEST_F(DefinitRun, ArgumentsChangeNothing) {
  // Options, another file name, bytes outside ASCII and an empty argument. The listing checked
  // below would show a second file if "other.def" were taken as the name to write.
  const std::vector<std::vector<std::string>> arg_lists = {
      {"/?"}, {"-h", "--force"}, {"other.def"}, {"\x82\xa0\x82\xa2"}, {""}};
  for (const auto& args : arg_lists) {
    SCOPED_TRACE(args[0]);
    ::unlink("kx.def");
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(console_, kSuccessLine);
    EXPECT_EQ(stderr_, "");
    EXPECT_TRUE(read_file("kx.def") == expected_file());
    EXPECT_EQ(entries("."), std::set<std::string>{"kx.def"});
  }
}

// Each way the file cannot be written: the existing kx.def (or what the name stands for) stays
// as it was, nothing else appears, and the line ends with the reason instead of completion.
struct FailureCase {
  const char* name;
  // Runs with the work directory as the current one, so "kx.def" is relative while files outside
  // need root. An ASSERT that fails in it returns from this function only, not from the test that
  // called it.
  void (*prepare)(const std::string& root, FaultyFileSystem& fs);
  const char* message;
};

const FailureCase kFailures[] = {
    {"read-only kx.def",
     [](const std::string&, FaultyFileSystem&) { write_file("kx.def", "user's own defs", 0444); },
     "cannot write kx.def: Permission denied"},
    {"kx.def without any permission",
     [](const std::string&, FaultyFileSystem&) { write_file("kx.def", "user's own defs", 0); },
     "cannot write kx.def: Permission denied"},
    {"kx.def a symbolic link to a file outside",
     [](const std::string& root, FaultyFileSystem&) {
       // The target is an ordinary file with mode 0644, so the refusal has to come from the link
       // and not from the target's permissions.
       write_file(root + "/outside.def", "outside", 0644);
       ASSERT_EQ(::symlink((root + "/outside.def").c_str(), "kx.def"), 0);
     },
     "cannot write kx.def: it is a symbolic link"},
    {"kx.def a directory",
     [](const std::string&, FaultyFileSystem&) {
       ASSERT_EQ(::mkdir("kx.def", 0755), 0);
       // A file inside gives the directory contents that the snapshots can compare.
       write_file("kx.def/inside", "inside", 0644);
     },
     "cannot write kx.def: Is a directory"},
    {"kx.def a symbolic link to /dev/null",
     [](const std::string&, FaultyFileSystem&) { ASSERT_EQ(::symlink("/dev/null", "kx.def"), 0); },
     "cannot write kx.def: it is a symbolic link"},
    // Nobody reads the pipe: a program that opened it for writing would wait for ever.
    {"kx.def a named pipe",
     [](const std::string&, FaultyFileSystem&) { ASSERT_EQ(::mkfifo("kx.def", 0644), 0); },
     "cannot write kx.def: it is a named pipe"},
    {"kx.def a socket", [](const std::string&, FaultyFileSystem&) { make_socket("kx.def"); },
     "cannot write kx.def: it is a socket"},
    {"kx.def a character device",
     [](const std::string&, FaultyFileSystem& fs) {
       write_file("kx.def", "user's own defs", 0644);
       // The file on disk stays a regular one and only the faulty file system reports a device, so
       // no real device node is needed. The snapshots call lstat directly and therefore still
       // compare its bytes.
       fs.pretend_type("kx.def", S_IFCHR);
     },
     "cannot write kx.def: it is a device"},
    {"kx.def a block device",
     [](const std::string&, FaultyFileSystem& fs) {
       write_file("kx.def", "user's own defs", 0644);
       fs.pretend_type("kx.def", S_IFBLK);
     },
     "cannot write kx.def: it is a device"},
    {"disk full part-way through the write",
     [](const std::string&, FaultyFileSystem& fs) {
       write_file("kx.def", "user's own defs", 0640);
       // The limit falls inside the 4076-byte record, so about half of it is accepted before the
       // error. The old file must survive that too.
       fs.fail_writes_after(2048, ENOSPC);
     },
     "cannot write kx.def: No space left on device"},
    {"i/o error on the first byte",
     [](const std::string&, FaultyFileSystem& fs) {
       write_file("kx.def", "user's own defs", 0640);
       fs.fail_writes_after(0, EIO);
     },
     "cannot write kx.def: Input/output error"},
    {"flush to disk failing",
     [](const std::string&, FaultyFileSystem& fs) {
       write_file("kx.def", "user's own defs", 0640);
       // Here the writes themselves go through and the failure comes only at the flush, so success
       // may not be reported before the flush has returned.
       fs.fail_fsync(EIO);
     },
     "cannot write kx.def: Input/output error"},
};

struct Snapshot {
  bool exists = false;
  ino_t ino = 0;
  // Holds the type bits as well as the permissions, so a link turned into a regular file would be
  // noticed.
  mode_t mode = 0;
  std::string bytes;    // file contents, link target or directory listing
  std::string outside;  // the file a link points at
};

Snapshot take_snapshot(const std::string& root) {
  Snapshot s;
  struct stat st;
  if (::lstat("kx.def", &st) != 0) return s;
  s.exists = true;
  s.ino = st.st_ino;
  s.mode = st.st_mode;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    // readlink adds no terminating zero, so the length comes from its result; a failure (-1) gives
    // an empty string.
    const ssize_t n = ::readlink("kx.def", target, sizeof target);
    s.bytes.assign(target, n > 0 ? std::size_t(n) : 0);
  } else if (S_ISDIR(st.st_mode)) {
    // The names come from a sorted set, so the joined text does not depend on the order in which
    // the directory is read.
    for (const std::string& e : entries("kx.def")) s.bytes += e + "=" + read_file("kx.def/" + e);
  } else if (S_ISREG(st.st_mode)) {
    s.bytes = read_file("kx.def");
  }  // a pipe or a socket is not opened: it has no bytes to keep, and a pipe would not open
  s.outside = read_file(root + "/outside.def");
  return s;
}

TEST_F(DefinitRun, AFailureLeavesKxDefAsItWasAndSaysWhy) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    // An earlier case may have left a directory with a file in it, which unlink could not remove.
    std::system("rm -rf kx.def");
    ::unlink((root_ + "/outside.def").c_str());
    // Clears the faults and pretended types of the case before, which would otherwise act on this
    // one too.
    fs_ = FaultyFileSystem{};
    c.prepare(root_, fs_);
    // The listings and the snapshot are taken after prepare, so what the case itself sets up
    // counts as the state to be kept.
    const std::set<std::string> listing = entries(".");
    const std::set<std::string> outside_listing = entries(root_);
    const Snapshot before = take_snapshot(root_);

    EXPECT_EQ(run(), 1);
    EXPECT_EQ(console_, kStart + c.message + "\r\n");
    // The reason goes out twice: on the console after the start text, ended by CR LF, and alone on
    // stderr, ended by LF.
    EXPECT_EQ(stderr_, std::string(c.message) + "\n");

    const Snapshot after = take_snapshot(root_);
    EXPECT_TRUE(after.exists);
    // The inode number tells a file rewritten under the same name from the old one, even if the
    // bytes and the mode are equal.
    EXPECT_EQ(after.ino, before.ino) << "kx.def may not be replaced";
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.outside, before.outside);
    EXPECT_EQ(entries("."), listing) << "no temporary file may be left";
    EXPECT_EQ(entries(root_), outside_listing);
    EXPECT_EQ(file_writer.buffer_size, 0);
  }
}

// A directory without write bits refuses the file even to root; checked on the bits themselves.
TEST_F(DefinitRun, AnUnwritableDirectoryIsLeftAlone) {
  for (bool with_old_file : {true, false}) {
    SCOPED_TRACE(with_old_file ? "with an old kx.def" : "without kx.def");
    // The round before left the directory at 0555, and neither the unlink nor the new file below
    // would work without the write bits.
    ASSERT_EQ(::chmod(".", 0755), 0);
    ::unlink("kx.def");
    if (with_old_file) write_file("kx.def", "user's own defs", 0644);
    ASSERT_EQ(::chmod(".", 0555), 0);

    EXPECT_EQ(run(), 1);
    // The wording is "create", not "write", even when an old kx.def with mode 0644 is there: it is
    // the directory that refuses.
    EXPECT_EQ(console_, kStart + "cannot create kx.def: Permission denied\r\n");
    EXPECT_EQ(stderr_, "cannot create kx.def: Permission denied\n");
    EXPECT_EQ(entries("."),
              with_old_file ? std::set<std::string>{"kx.def"} : std::set<std::string>{});
    if (with_old_file) {
      EXPECT_EQ(read_file("kx.def"), "user's own defs");
      EXPECT_EQ(mode_of("kx.def"), 0644);
    }
  }
}

// The same failures on a real small file system, where the host lets the test mount one.
TEST_F(DefinitRun, AReadOnlyFileSystemIsReportedInItsOwnWords) {
  if (!mount_tmpfs("size=64k")) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  ASSERT_EQ(::chdir(work_.c_str()), 0);  // into the mounted file system
  write_file("kx.def", "user's own defs", 0644);
  // The old file has to be in place before this remount, since nothing can be created afterwards.
  ASSERT_EQ(::mount("tmpfs", work_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);

  EXPECT_EQ(run(), 1);
  EXPECT_EQ(console_, kStart + "cannot write kx.def: Read-only file system\r\n");
  EXPECT_EQ(stderr_, "cannot write kx.def: Read-only file system\n");
  EXPECT_EQ(read_file("kx.def"), "user's own defs");
  EXPECT_EQ(entries("."), std::set<std::string>{"kx.def"});
}

TEST_F(DefinitRun, AFullDiskLeavesTheOldFile) {
  // One page of room, taken by the old file: the new one cannot get a block.
  if (!mount_tmpfs("size=4k")) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  // The directory entered in SetUp now lies hidden beneath the mount; entering the path again
  // leads to the small file system.
  ASSERT_EQ(::chdir(work_.c_str()), 0);
  write_file("kx.def", "user's own defs", 0640);

  EXPECT_EQ(run(), 1);
  EXPECT_EQ(console_, kStart + "cannot write kx.def: No space left on device\r\n");
  EXPECT_EQ(stderr_, "cannot write kx.def: No space left on device\n");
  EXPECT_EQ(read_file("kx.def"), "user's own defs");
  // A newly made file has 0644 in the first test, so 0640 here shows that the old one's mode was
  // kept.
  EXPECT_EQ(mode_of("kx.def"), 0640);
  EXPECT_EQ(entries("."), std::set<std::string>{"kx.def"});
}

}  // namespace
