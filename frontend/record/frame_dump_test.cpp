#include "frontend/record/frame_dump.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <numeric>
#include <set>
#include <string>

#include "frontend/app/failure.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/scratch_files.h"

namespace kx98 {
namespace {

using kx98::testing::entries;

std::size_t bytes_written(const kx98::testing::FaultyFileSystem& disk) {
  return std::accumulate(disk.writes().begin(), disk.writes().end(), std::size_t{0});
}

// A frame that cannot be written while the program runs ends the dump without stopping the
// run; the recording's end tells the first such failure, and nothing of the dump is left.
TEST(FrameDump, TheFirstFrameThatCannotBeWrittenFailsTheDumpAtTheEnd) {
  const kx98::testing::ScratchDir scratch("frame_dump");
  const std::string target = scratch.at("frames");
  kx98::testing::FaultyFileSystem disk;
  FrameDump dump(target, false, disk);
  const pc98::IndexedScreen screen;
  dump.write(screen, 0);
  disk.fail_writes_after(bytes_written(disk), ENOSPC);  // the disk full from frame 1 on
  dump.write(screen, 1);
  dump.write(screen, 2);
  try {
    dump.throw_if_failed();
    FAIL() << "a frame was lost and the dump went on";
  } catch (const Failure& e) {
    EXPECT_EQ(e.status, kRuntimeStatus);
    EXPECT_EQ(e.message, "cannot write " + target + "/frame-0001.png: " + std::strerror(ENOSPC));
  }
  EXPECT_EQ(entries(scratch.path()), std::set<std::string>{});
}

TEST(FrameDump, AnIndexThatCannotBeWrittenFailsThePreparationAndLeavesNothing) {
  const kx98::testing::ScratchDir scratch("frame_dump");
  const std::string target = scratch.at("frames");
  kx98::testing::FaultyFileSystem disk;
  FrameDump dump(target, false, disk);
  dump.write(pc98::IndexedScreen{}, 0);
  dump.throw_if_failed();  // every frame written
  disk.fail_writes_after(bytes_written(disk), EIO);
  try {
    dump.prepare({{0}, {100}, 100'000'000});
    FAIL() << "prepared without its index";
  } catch (const Failure& e) {
    EXPECT_EQ(e.message, "cannot write " + target + "/frames.json: " + std::strerror(EIO));
  }
  EXPECT_EQ(entries(scratch.path()), std::set<std::string>{});
}

}  // namespace
}  // namespace kx98
