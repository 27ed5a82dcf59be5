/*
 * Runs FileWriter against real files in a scratch directory, then checks how err_print places the
 * host's prefix. The fixture hangs a FaultyFileSystem on the machine as its drive, and each test
 * body runs as a program, so the global file_writer starts out reset and sends its output through
 * that file system. Tests lend a buffer or stay unbuffered, go through create, put_byte and close,
 * then compare the return values and error text with what the directory holds. The err_print tests
 * need no machine, but share the prefix and the line-start flag, which outlive a test.
 */
#include "platform/file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/kit_state.h"
#include "platform/kit_testing.h"
#include "platform/runtime.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/scratch_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

using kx98::testing::entries;
using kx98::testing::FaultyFileSystem;
using kx98::testing::make_socket;
using kx98::testing::mode_of;
using kx98::testing::read_file;
using kx98::testing::write_file;

// Neighbouring bytes differ and the sequence repeats only after 256 bytes, so a lost, doubled or
// swapped byte shows in a comparison. It starts 3, 10, 17, and index 37 gives 262, which wraps to
// 6.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

// Built from the iterator range, so zero bytes are kept; pattern has its first one at index 219
// (219 * 7 + 3 = 1536).
std::string as_string(const Bytes& b) {
  return {b.begin(), b.end()};
}

// Each test runs in a fresh directory of its own as the current directory, as a program on a
// machine whose drive is a file system the test can make fail.
class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kx98_file_writer_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    // The current directory belongs to the whole process; the old one is saved first so that
    // TearDown can go back to it.
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    // A fixed umask makes the expected file modes independent of the environment the tests are
    // started from.
    old_umask_ = ::umask(022);
    // The machine keeps a pointer, so tests that want a fault-free file system assign a new value
    // to fs_ in place and the drive stays connected.
    machine_.drive = &fs_;
  }

  void TearDown() override {
    ::umask(old_umask_);
    // Leave the scratch directory before it is deleted, or later tests would start in a directory
    // that no longer exists.
    ASSERT_EQ(::chdir(old_cwd_.c_str()), 0);
    // Write permission comes back first because a test may leave a directory without it, and its
    // entries could then not be removed.
    std::system(("chmod -R u+w '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'").c_str());
  }

  // Creates `name`, puts the bytes, closes; returns close's result.
  int write_through(const char* name, const Bytes& bytes) {
    // The results of create and put_byte can be ignored here: after a failure in either, close
    // returns 0 and error() still holds the first message.
    file_writer.create(name);
    for (uint8_t b : bytes) file_writer.put_byte(b);
    return file_writer.close();
  }

  // Runs body as a program, so that the kit is bound to the machine and starts afresh.
  void as_program(const std::function<void()>& body) {
    kx98::testing::run_as_program(machine_, body);
  }

  pc98::Machine machine_;
  FaultyFileSystem fs_;
  std::string dir_, old_cwd_;
  mode_t old_umask_ = 0;
  // Larger than the longest pattern used (4076 bytes), so when lent at full size it never fills
  // and all writing happens in close. It starts zeroed, which the unbuffered test relies on.
  uint8_t buffer_[4096] = {};
};

TEST_F(FileWriterTest, BufferedBytesWaitAndReachTheFileInOneWriteAtClose) {
  as_program([&] {
    file_writer.buffer = buffer_;
    file_writer.buffer_size = sizeof buffer_;
    const Bytes data = pattern(4076);

    ASSERT_EQ(file_writer.create("out.bin"), 1);
    for (uint8_t b : data) ASSERT_EQ(file_writer.put_byte(b), 1);
    EXPECT_TRUE(fs_.writes().empty()) << "nothing may reach the system early";
    // Until close the bytes belong to a file under another name, so only the final name is checked
    // for absence.
    EXPECT_FALSE(entries(".").count("out.bin")) << "the file appears only when complete";

    ASSERT_EQ(file_writer.close(), 1) << file_writer.error();
    EXPECT_EQ(fs_.writes(), std::vector<std::size_t>{4076});
    EXPECT_EQ(read_file("out.bin"), as_string(data));
    // The exact set also proves that the working file beside the target is gone.
    EXPECT_EQ(entries("."), std::set<std::string>{"out.bin"});
    EXPECT_STREQ(file_writer.error(), "");
  });
}

// The buffer is emptied by the put that finds it full, not by the one that fills it: put 17 writes
// 16 bytes, put 33 another 16, and close the remaining 8.
TEST_F(FileWriterTest, AFullBufferGoesOutBeforeTheNextByte) {
  as_program([&] {
    file_writer.buffer = buffer_;
    file_writer.buffer_size = 16;
    const Bytes data = pattern(40);
    ASSERT_EQ(write_through("out.bin", data), 1) << file_writer.error();
    EXPECT_EQ(fs_.writes(), (std::vector<std::size_t>{16, 16, 8}));
    EXPECT_EQ(read_file("out.bin"), as_string(data));
  });
}

TEST_F(FileWriterTest, UnbufferedWritesEveryByteThrough) {
  as_program([&] {
    file_writer.buffer = buffer_;  // lent but not used with size 0
    file_writer.buffer_size = 0;
    const Bytes data = pattern(5);
    ASSERT_EQ(file_writer.create("out.bin"), 1);
    for (std::size_t i = 0; i < data.size(); ++i) {
      file_writer.put_byte(data[i]);
      EXPECT_EQ(fs_.writes().size(), i + 1);
    }
    // The first byte of pattern is 3, so a byte stored in the buffer by mistake would show here.
    EXPECT_EQ(buffer_[0], 0) << "the buffer is untouched in unbuffered mode";
    ASSERT_EQ(file_writer.close(), 1) << file_writer.error();
    EXPECT_EQ(read_file("out.bin"), as_string(data));
  });
}

TEST_F(FileWriterTest, SwitchingToUnbufferedKeepsTheOrderOfBytes) {
  as_program([&] {
    file_writer.buffer = buffer_;
    file_writer.buffer_size = sizeof buffer_;
    ASSERT_EQ(file_writer.create("out.bin"), 1);
    file_writer.put_byte('a');
    file_writer.put_byte('b');
    file_writer.buffer_size = 0;
    // This put finds two bytes pending and a size of 0, so it writes "ab" from the buffer before
    // 'c'. The buffer pointer must therefore stay valid after the switch.
    file_writer.put_byte('c');
    ASSERT_EQ(file_writer.close(), 1) << file_writer.error();
    EXPECT_EQ(read_file("out.bin"), "abc");
  });
}

TEST_F(FileWriterTest, ReplacesAnExistingFileWhateverItsLength) {
  as_program([&] {
    // With 100000 old bytes and 10 new ones, overwriting in place without truncating would leave
    // an old tail behind.
    for (std::size_t old_size : {std::size_t{0}, std::size_t{3}, std::size_t{100000}}) {
      write_file("out.bin", std::string(old_size, 'x'), 0644);
      ASSERT_EQ(write_through("out.bin", pattern(10)), 1) << file_writer.error();
      EXPECT_EQ(read_file("out.bin"), as_string(pattern(10))) << "old size " << old_size;
      EXPECT_EQ(entries("."), std::set<std::string>{"out.bin"});
    }
  });
}

TEST_F(FileWriterTest, NewFileHasTheModeOfAnArchiveFileUnderTheUmask) {
  as_program([&] {
    // The expected modes are 0644, 0600 and 0666. The file is removed in each round so that a new
    // one is made and no earlier mode can play a part.
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
      ::umask(mask);
      ::unlink("out.bin");
      ASSERT_EQ(write_through("out.bin", pattern(3)), 1) << file_writer.error();
      EXPECT_EQ(mode_of("out.bin"), 0666 & ~mask) << "umask " << std::oct << mask;
    }
  });
}

TEST_F(FileWriterTest, WritesBesideTheNamedFileInItsOwnDirectory) {
  as_program([&] {
    ASSERT_EQ(::mkdir("sub", 0755), 0);
    ASSERT_EQ(write_through("sub/out.bin", pattern(4)), 1) << file_writer.error();
    EXPECT_EQ(read_file("sub/out.bin"), as_string(pattern(4)));
    // The working file must be in the target's directory, not the current one, since a rename
    // cannot cross file systems.
    EXPECT_EQ(entries("."), std::set<std::string>{"sub"});
    EXPECT_EQ(entries("sub"), std::set<std::string>{"out.bin"});
  });
}

// A failing write, flush or rename leaves the old file and no trace of the new one.
struct FaultCase {
  const char* name;
  void (*inject)(FaultyFileSystem&);
  // Passed on as the writer's buffer_size; 0 makes the fault strike in put_byte, while 4096 delays
  // it until close.
  int buffer_size;
  const char* message;
};

// The limits are chosen against the 4076 bytes each case writes: 4075 lets all but the last byte
// through. A failed flush reads "cannot write" because fail_output has separate words only for the
// create and replace steps.
const FaultCase kFaultCases[] = {
    {"disk full part-way, buffered",
     [](FaultyFileSystem& fs) { fs.fail_writes_after(1000, ENOSPC); }, 4096,
     "cannot write out.bin: No space left on device"},
    {"disk full part-way, unbuffered",
     [](FaultyFileSystem& fs) { fs.fail_writes_after(1000, ENOSPC); }, 0,
     "cannot write out.bin: No space left on device"},
    {"disk full at once", [](FaultyFileSystem& fs) { fs.fail_writes_after(0, ENOSPC); }, 4096,
     "cannot write out.bin: No space left on device"},
    {"i/o error on the last byte", [](FaultyFileSystem& fs) { fs.fail_writes_after(4075, EIO); },
     4096, "cannot write out.bin: Input/output error"},
    {"flush to disk", [](FaultyFileSystem& fs) { fs.fail_fsync(EIO); }, 4096,
     "cannot write out.bin: Input/output error"},
    {"rename", [](FaultyFileSystem& fs) { fs.fail_rename(EXDEV); }, 4096,
     "cannot replace out.bin: Invalid cross-device link"},
};

TEST_F(FileWriterTest, AFailureLeavesTheOldFileAndNoNewOne) {
  as_program([&] {
    for (const FaultCase& c : kFaultCases) {
      SCOPED_TRACE(c.name);
      write_file("out.bin", "old contents", 0640);
      // Clears the previous case's fault, and has to come before inject, which would otherwise be
      // undone.
      fs_ = FaultyFileSystem{};
      c.inject(fs_);
      file_writer.buffer = buffer_;
      file_writer.buffer_size = static_cast<uint16_t>(c.buffer_size);

      EXPECT_EQ(write_through("out.bin", pattern(4076)), 0);
      EXPECT_STREQ(file_writer.error(), c.message);
      EXPECT_EQ(read_file("out.bin"), "old contents");
      // A newly made file would have mode 0644 under the fixture's umask, so 0640 shows that the
      // old file itself is still there.
      EXPECT_EQ(mode_of("out.bin"), 0640);
      EXPECT_EQ(entries("."), std::set<std::string>{"out.bin"});
    }
  });
}

TEST_F(FileWriterTest, AWriteFaultLetsTheBytesBeforeItThroughFirst) {
  as_program([&] {
    fs_.fail_writes_after(1000, ENOSPC);
    file_writer.buffer = buffer_;
    file_writer.buffer_size = sizeof buffer_;
    EXPECT_EQ(write_through("out.bin", pattern(4076)), 0);
    // The single 4076-byte write is cut short at the mark; the attempt that then fails is not
    // logged.
    EXPECT_EQ(fs_.writes(), std::vector<std::size_t>{1000});
  });
}

TEST_F(FileWriterTest, AFailureWithNoOldFileLeavesNothing) {
  as_program([&] {
    fs_.fail_writes_after(10, ENOSPC);
    EXPECT_EQ(write_through("out.bin", pattern(100)), 0);
    EXPECT_TRUE(entries(".").empty());
  });
}

TEST_F(FileWriterTest, APutAfterAFailureIsRefused) {
  as_program([&] {
    fs_.fail_writes_after(2, ENOSPC);
    ASSERT_EQ(file_writer.create("out.bin"), 1);
    EXPECT_EQ(file_writer.put_byte(1), 1);
    EXPECT_EQ(file_writer.put_byte(2), 1);
    EXPECT_EQ(file_writer.put_byte(3), 0);
    // The third put has set the failed flag, so this one returns before reaching the file system,
    // and the log below stays at two writes.
    EXPECT_EQ(file_writer.put_byte(4), 0);
    EXPECT_EQ(fs_.writes(), (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(file_writer.close(), 0);
  });
}

// Targets that may not be replaced: create refuses before anything is made.
TEST_F(FileWriterTest, RefusesATargetThatMayNotBeReplaced) {
  as_program([&] {
    ASSERT_EQ(::mkdir("outside", 0755), 0);
    // The link cases point here; a create that followed the link would change this file instead of
    // out.bin.
    write_file("outside/victim", "victim", 0644);

    struct Case {
      const char* name;
      void (*make)(FaultyFileSystem& fs);
      const char* message;
    };
    const Case cases[] = {
        {"read-only file", [](FaultyFileSystem&) { write_file("out.bin", "old", 0444); },
         "cannot write out.bin: Permission denied"},
        {"file without any write bit", [](FaultyFileSystem&) { write_file("out.bin", "old", 0); },
         "cannot write out.bin: Permission denied"},
        {"symbolic link to a file",
         [](FaultyFileSystem&) { ASSERT_EQ(::symlink("outside/victim", "out.bin"), 0); },
         "cannot write out.bin: it is a symbolic link"},
        {"dangling symbolic link",
         [](FaultyFileSystem&) { ASSERT_EQ(::symlink("outside/none", "out.bin"), 0); },
         "cannot write out.bin: it is a symbolic link"},
        {"symbolic link to /dev/null",
         [](FaultyFileSystem&) { ASSERT_EQ(::symlink("/dev/null", "out.bin"), 0); },
         "cannot write out.bin: it is a symbolic link"},
        {"directory", [](FaultyFileSystem&) { ASSERT_EQ(::mkdir("out.bin", 0755), 0); },
         "cannot write out.bin: Is a directory"},
        // Nobody reads it: opening it for writing would wait for ever.
        {"named pipe", [](FaultyFileSystem&) { ASSERT_EQ(::mkfifo("out.bin", 0644), 0); },
         "cannot write out.bin: it is a named pipe"},
        {"socket", [](FaultyFileSystem&) { make_socket("out.bin"); },
         "cannot write out.bin: it is a socket"},
        {"character device",
         [](FaultyFileSystem& fs) {
           // Making a real device node needs privileges, so a regular file is reported as a device
           // by the test file system alone. The plain ::lstat below still sees a regular file.
           write_file("out.bin", "old", 0644);
           fs.pretend_type("out.bin", S_IFCHR);
         },
         "cannot write out.bin: it is a device"},
        {"block device",
         [](FaultyFileSystem& fs) {
           write_file("out.bin", "old", 0644);
           fs.pretend_type("out.bin", S_IFBLK);
         },
         "cannot write out.bin: it is a device"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::system("rm -rf out.bin");
      fs_ = FaultyFileSystem{};
      c.make(fs_);
      struct stat before;
      // lstat describes the link itself, so a link replaced by a file would be noticed.
      ASSERT_EQ(::lstat("out.bin", &before), 0);

      EXPECT_EQ(file_writer.create("out.bin"), 0);
      EXPECT_EQ(file_writer.put_byte('n'), 0);
      // close finds no open output but a failure already recorded, so it keeps create's message.
      EXPECT_EQ(file_writer.close(), 0);
      EXPECT_STREQ(file_writer.error(), c.message);

      struct stat after;
      ASSERT_EQ(::lstat("out.bin", &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode);
      // The inode number tells an untouched file from a new one with the same mode and size.
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_size, before.st_size);
      if (S_ISREG(after.st_mode)) {
        EXPECT_EQ(read_file("out.bin"), "old");
      }
      EXPECT_EQ(entries("."), (std::set<std::string>{"out.bin", "outside"}));
      EXPECT_EQ(read_file("outside/victim"), "victim");
      EXPECT_EQ(entries("outside"), std::set<std::string>{"victim"});
    }
  });
}

// The directory's write bits are checked directly, so the refusal holds for root as well.
TEST_F(FileWriterTest, RefusesADirectoryWithoutWriteBits) {
  as_program([&] {
    ASSERT_EQ(::mkdir("ro", 0755), 0);
    write_file("ro/out.bin", "old", 0644);
    // Write bits go last, since the old file has to be put in the directory first. The file itself
    // stays writable, so the refusal comes from directory_writable and reads "cannot create".
    ASSERT_EQ(::chmod("ro", 0555), 0);

    EXPECT_EQ(write_through("ro/out.bin", pattern(10)), 0);
    EXPECT_STREQ(file_writer.error(), "cannot create ro/out.bin: Permission denied");
    EXPECT_EQ(read_file("ro/out.bin"), "old");
    EXPECT_EQ(entries("ro"), std::set<std::string>{"out.bin"});
  });
}

TEST_F(FileWriterTest, ReportsAMissingDirectoryInTheSystemsWords) {
  as_program([&] {
    // lstat on the target gives ENOENT, which target_writable accepts as a new file; the stat of
    // "none" in directory_writable then fails and supplies the message.
    EXPECT_EQ(file_writer.create("none/out.bin"), 0);
    EXPECT_STREQ(file_writer.error(), "cannot create none/out.bin: No such file or directory");
    EXPECT_TRUE(entries(".").empty());
  });
}

TEST_F(FileWriterTest, CloseWithoutCreateFails) {
  as_program([&] {
    // close makes an empty File when there is none, so that the error text has somewhere to live.
    EXPECT_EQ(file_writer.close(), 0);
    EXPECT_STRNE(file_writer.error(), "");
  });
}

// The writer is part of the kit's state: the next program starts without the last one's
// unfinished file or lent buffer, whether the kit's state is reset directly or by the start.
TEST_F(FileWriterTest, AProgramStartDropsAnUnfinishedFileAndTheLentBuffer) {
  const auto leave_unfinished = [&] {
    file_writer.buffer = buffer_;
    file_writer.buffer_size = sizeof buffer_;
    ASSERT_EQ(file_writer.create("out.bin"), 1);
    file_writer.put_byte('x');
  };
  const auto expect_fresh = [&] {
    // Checked first, before the calls below touch the writer: dropping the unfinished file must
    // also remove its working file.
    EXPECT_TRUE(entries(".").empty());
    EXPECT_EQ(file_writer.buffer, nullptr);
    EXPECT_EQ(file_writer.buffer_size, 0);
    EXPECT_EQ(file_writer.put_byte('y'), 0);
    EXPECT_EQ(file_writer.close(), 0);
  };
  as_program([&] {
    leave_unfinished();
    kx98::kit::reset_kit_state();
    expect_fresh();
  });
  // Two separate programs: the first ends with its file still open, and the start of the second
  // has to clear it.
  as_program(leave_unfinished);
  as_program(expect_fresh);
}

TEST_F(FileWriterTest, ASecondCreateDropsTheUnfinishedFirst) {
  as_program([&] {
    ASSERT_EQ(file_writer.create("first.bin"), 1);
    file_writer.put_byte('1');
    ASSERT_EQ(write_through("second.bin", pattern(2)), 1) << file_writer.error();
    EXPECT_EQ(entries("."), std::set<std::string>{"second.bin"});
  });
}

// Both ErrPrint tests end their output with a line end, which leaves the shared line-start flag
// set for whichever runs next.
TEST(ErrPrint, PrintsOnStandardErrorAsItStands) {
  ::testing::internal::CaptureStderr();
  err_print("cannot write x: y");
  err_print("\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "cannot write x: y\n");
}

TEST(ErrPrint, EveryLineStartsWithTheHostsPrefix) {
  struct Case {
    // Printed one after another; an empty string prints nothing and leaves the line-start flag as
    // it was.
    std::vector<const char*> prints;
    const char* expected;
  };
  const Case cases[] = {
      {{"cannot write x: y", "\n"}, "run: cannot write x: y\n"},
      // A line printed in pieces gets one prefix, and each line of one print its own.
      {{"cannot ", "", "write x", ": y\n"}, "run: cannot write x: y\n"},
      {{"one\ntwo\n", "three\n"}, "run: one\nrun: two\nrun: three\n"},
      {{"\n\n"}, "run: \nrun: \n"},
  };
  for (const Case& c : cases) {
    kx98::set_error_prefix("run: ");
    ::testing::internal::CaptureStderr();
    for (const char* s : c.prints) err_print(s);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // The prefix is global, so it is emptied again for tests that expect bare output.
    kx98::set_error_prefix("");
    EXPECT_EQ(printed, c.expected) << c.prints.front();
  }
}

}  // namespace
