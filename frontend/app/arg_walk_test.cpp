#include "frontend/app/arg_walk.h"

#include <gtest/gtest.h>

namespace kx98 {
namespace {

// A command with the flags --flag and -h and the options --file and -o, which take a value.
// What it read, one word a step: "name", "name=value", "[operand]"; "!why" for a refusal.
std::string walk(const std::vector<std::string>& args) {
  ArgWalk w(args);
  std::string read;
  try {
    while (!w.done()) {
      const std::optional<std::string> name = w.option();
      if (!name) {
        read += "[" + w.positional() + "] ";
      } else if (*name == "--file" || *name == "-o") {
        read += *name + "=" + w.value(*name) + " ";
      } else if (*name == "--flag" || *name == "-h") {
        w.no_value(*name);
        read += *name + " ";
      } else if (*name == "--") {
        read += "-- ";
      } else {
        throw unknown_option(*name);
      }
    }
  } catch (const Failure& refused) {
    EXPECT_EQ(refused.status, kUsageStatus);
    read += "!" + refused.message;
  }
  return read;
}

struct WalkCase {
  std::vector<std::string> args;
  std::string read;
};

class Walk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walk, ReadsByTheOneRule) {
  EXPECT_EQ(walk(GetParam().args), GetParam().read);
}

const char kAfterDashes[] = "; an operand that starts with '-' goes after --";

INSTANTIATE_TEST_SUITE_P(
    Cases, Walk,
    ::testing::Values(
        // Options and operands in any order.
        WalkCase{{"a", "--flag", "b", "-h"}, "[a] --flag [b] -h "},
        WalkCase{{"--file", "f", "--file=g", "-o", "h"}, "--file=f --file=g -o=h "},
        WalkCase{{"--file=a=b", "--file="}, "--file=a=b --file= "},
        // A value is the next argument, whatever it starts with.
        WalkCase{{"--file", "-x", "-o", "--flag", "-o", "-"}, "--file=-x -o=--flag -o=- "},
        // "-" alone: standard input or output, an operand.
        WalkCase{{"-", "--flag", "-"}, "[-] --flag [-] "},
        // "--" ends the options, once.
        WalkCase{{"--", "--flag", "-x", "--", "-"}, "-- [--flag] [-x] [--] [-] "},
        WalkCase{{"a", "--", "-h"}, "[a] -- [-h] "},
        // Negative numbers are operands; a word that only starts like one is not.
        WalkCase{{"-5", "-128", "-0.25", "-.5"}, "[-5] [-128] [-0.25] [-.5] "},
        WalkCase{{"-5x"}, std::string("!unknown option -5x") + kAfterDashes},
        WalkCase{{"-1."}, std::string("!unknown option -1.") + kAfterDashes},
        WalkCase{{"-1.2.3"}, std::string("!unknown option -1.2.3") + kAfterDashes},
        // One dash and a letter the command does not know.
        WalkCase{{"a", "-x"}, "[a] !unknown option -x"},
        // A file named "-foo" is not taken for an operand: the refusal says how to give it.
        WalkCase{{"-foo"}, std::string("!unknown option -foo") + kAfterDashes},
        // Short options are not joined to their value nor bundled.
        WalkCase{{"-ofile"}, std::string("!unknown option -ofile") + kAfterDashes},
        WalkCase{{"-o=file"}, "!unknown option -o=file"},
        WalkCase{{"-hh"}, std::string("!unknown option -hh") + kAfterDashes},
        // Only "--name" splits at '='.
        WalkCase{{"--fl=ag"}, "!unknown option --fl"},
        WalkCase{{"--frob"}, "!unknown option --frob"},
        WalkCase{{"---flag"}, "!unknown option ---flag"},
        // Values missing or given to flags.
        WalkCase{{"a", "--file"}, "[a] !--file needs a value"},
        WalkCase{{"-o"}, "!-o needs a value"}, WalkCase{{"--flag=1"}, "!--flag takes no value"},
        WalkCase{{"--flag="}, "!--flag takes no value"}, WalkCase{{}, ""}));

TEST(Walk, RestIsLeftAsItIs) {
  const std::vector<std::string> args{"--flag", "prog", "--flag", "-x", "--"};
  ArgWalk w(args);
  EXPECT_EQ(w.option(), "--flag");
  EXPECT_EQ(w.option(), std::nullopt);
  EXPECT_EQ(w.positional(), "prog");
  EXPECT_EQ(w.rest(), (std::vector<std::string>{"--flag", "-x", "--"}));
  EXPECT_TRUE(w.done());
}

}  // namespace
}  // namespace kx98
