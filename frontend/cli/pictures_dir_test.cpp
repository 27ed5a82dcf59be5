/*
 * Tests the parsing and the search separately. The UserDirs cases pass text straight to
 * pictures_dir_from with a fixed home, so they touch neither files nor the environment. The
 * Desktop fixture gives pictures_dir a temporary home and a controlled environment, and its one
 * test adds sources step by step, each step relying on what the earlier ones left in place.
 */
#include "frontend/cli/pictures_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kx98 {
namespace {

struct DirsCase {
  const char* name;
  const char* text;
  const char* dir;
};

class UserDirs : public ::testing::TestWithParam<DirsCase> {};

TEST_P(UserDirs, GiveThePicturesDirectoryAsXdgUserDirReadsIt) {
  EXPECT_EQ(pictures_dir_from(GetParam().text, "/home/u"), GetParam().dir);
}

// Refused forms expect "", the same result as a text without the key. The command substitution is
// refused because its text starts with neither $HOME nor '/'.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserDirs,
    ::testing::Values(
        DirsCase{"under_home",
                 "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                 "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
                 "/home/u/Bilder"},
        DirsCase{"absolute", "XDG_PICTURES_DIR=\"/srv/pics\"", "/srv/pics"},
        DirsCase{"home_itself", "XDG_PICTURES_DIR=\"$HOME\"", "/home/u"},
        DirsCase{"escaped", "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"", "/home/u/My \"Pics\""},
        DirsCase{"the_last_counts",
                 "XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\r\n", "/home/u/b"},
        DirsCase{"not_run_by_a_shell", "XDG_PICTURES_DIR=\"$(rm -rf ~)\"", ""},
        DirsCase{"another_variable", "XDG_PICTURES_DIR=\"$HOMEX/p\"", ""},
        DirsCase{"relative", "XDG_PICTURES_DIR=\"Pictures\"", ""},
        DirsCase{"unquoted", "XDG_PICTURES_DIR=$HOME/Pictures", ""},
        DirsCase{"unclosed", "XDG_PICTURES_DIR=\"$HOME/Pictures", ""},
        DirsCase{"none", "XDG_MUSIC_DIR=\"$HOME/Music\"", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The environment of a desktop session in a directory of its own: HOME, XDG_CONFIG_HOME and
// XDG_PICTURES_DIR as given, put back afterwards.
class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array, not a
    // pointer to a literal.
    char name[] = "/tmp/kx98-pictures-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR"}) {
      const char* was = getenv(v);
      // nullopt records a variable that was unset, so that TearDown can tell it from one set to an
      // empty string.
      saved_.emplace_back(v, was != nullptr ? std::optional<std::string>(was) : std::nullopt);
      unsetenv(v);
    }
    setenv("HOME", root_.c_str(), 1);
    // An ofstream creates no directories, so user_dirs needs this one to exist.
    mkdir((root_ + "/.config").c_str(), 0700);
  }
  void TearDown() override {
    for (const auto& [v, was] : saved_) {
      if (was)
        setenv(v, was->c_str(), 1);
      else
        unsetenv(v);
    }
    std::filesystem::remove_all(root_);
  }
  void user_dirs(const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before pictures_dir reads it. Each call replaces the earlier contents.
    std::ofstream(root_ + "/.config/user-dirs.dirs") << text;
  }
  std::string root_;
  // The names are kept as bare pointers, which is enough because they point to string literals.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(Desktop, TheUserDirsFileFirstThenTheVariableThenHome) {
  mkdir((root_ + "/Bilder").c_str(), 0700);
  mkdir((root_ + "/env").c_str(), 0700);
  EXPECT_EQ(pictures_dir(), root_) << "nothing set";
  setenv("XDG_PICTURES_DIR", (root_ + "/env").c_str(), 1);
  EXPECT_EQ(pictures_dir(), root_ + "/env");
  user_dirs("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(pictures_dir(), root_ + "/Bilder");
  // A directory that is not there is no place for a screenshot: home instead.
  user_dirs("XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
  // XDG_PICTURES_DIR still names an existing directory here: a path found in the file is not
  // followed by a try of the variable.
  EXPECT_EQ(pictures_dir(), root_);
  // XDG_CONFIG_HOME holds the file when set.
  mkdir((root_ + "/conf").c_str(), 0700);
  // The file in .config still names the missing Pictures, so getting Bilder shows that this one
  // was read instead.
  std::ofstream(root_ + "/conf/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  setenv("XDG_CONFIG_HOME", (root_ + "/conf").c_str(), 1);
  EXPECT_EQ(pictures_dir(), root_ + "/Bilder");
}

}  // namespace
}  // namespace kx98
