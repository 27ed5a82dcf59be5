#include "frontend/app/distinct_outputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "frontend/app/failure.h"
#include "tests/support/scratch_files.h"

namespace kx98 {
namespace {

class DistinctOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(at("a.gif")) << "a";
    ASSERT_EQ(::link(at("a.gif").c_str(), at("hard.gif").c_str()), 0);
    ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("sub", at("via").c_str()), 0);
  }
  std::string at(const std::string& name) const { return scratch_.at(name); }

  kx98::testing::ScratchDir scratch_{"distinct"};
  const std::string& dir_ = scratch_.path();
};

// One file under two names is refused however it is named; different files and one device
// under two names are not.
TEST_F(DistinctOutputs, OneFileUnderTwoNamesIsRefused) {
  struct Case {
    std::string a, b;
    bool b_is_directory;
    const char* refusal;  // part of the message; nullptr: accepted
  };
  const Case cases[] = {
      {at("a.gif"), at("a.gif"), false, "OUT and --other are the same file"},
      {at("a.gif"), dir_ + "/./sub/../a.gif", false, "are the same file"},
      {at("a.gif"), at("hard.gif"), false, "are the same file"},           // a hard link
      {at("sub/t.jsonl"), at("via/t.jsonl"), false, "are the same file"},  // not there yet
      {at("sub/x.gif"), at("sub"), true, "is inside --other"},
      {at("via/x.gif"), at("sub/"), true, "is inside --other"},
      {at("subx.gif"), at("sub"), true, nullptr},  // a name that only starts the same
      {at("a.gif"), at("b.gif"), false, nullptr},
      {at("a.gif"), "", false, nullptr},
      {"/dev/null", "/dev/null", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    const std::vector<NamedOutput> outputs{{"OUT", c.a}, {"--other", c.b, c.b_is_directory}};
    if (c.refusal == nullptr) {
      EXPECT_NO_THROW(refuse_shared_outputs(outputs));
      continue;
    }
    try {
      refuse_shared_outputs(outputs);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& e) {
      EXPECT_EQ(e.status, kUsageStatus);
      EXPECT_NE(e.message.find(c.refusal), std::string::npos) << e.message;
    }
  }
}

}  // namespace
}  // namespace kx98
