#include "frontend/app/arg_walk.h"

#include <gtest/gtest.h>

namespace kx98 {
namespace {

// A command with the flags --flag and -h and the options --file and -o, which take a value,
// and --each, which takes one each time it is given. What it read, one word a step: "name",
// "name=value", "[operand]"; "!why" for a refusal.
std::string walk(const std::vector<std::string>& args) {
  ArgWalk w(args, {"--each"});
  std::string read;
  try {
    while (!w.done()) {
      const std::optional<std::string> name = w.option();
      if (!name) {
        read += "[" + w.positional() + "] ";
      } else if (*name == "--file" || *name == "-o" || *name == "--each") {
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
        WalkCase{{"--file", "f", "--each=g", "-o", "h", "--each", "i"},
                 "--file=f --each=g -o=h --each=i "},
        WalkCase{{"--file=a=b", "--each="}, "--file=a=b --each= "},
        // A value is the next argument, whatever it starts with.
        WalkCase{{"--file", "-x", "-o", "--flag", "--each", "-"}, "--file=-x -o=--flag --each=- "},
        // Given twice: refused, whichever way the value came, and a flag too.
        WalkCase{{"--file", "a", "--file=b"}, "--file=a !--file given twice"},
        WalkCase{{"-o", "a", "x", "-o", "a"}, "-o=a [x] !-o given twice"},
        WalkCase{{"--flag", "--flag"}, "--flag !--flag given twice"},
        // A value that names an option is no option of its own.
        WalkCase{{"--file", "--file"}, "--file=--file "},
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

TEST(Walk, KeyPressesRepeatUnlessTheCommandSaysOtherwise) {
  const std::vector<std::string> args{"--key-at", "1", "--key-at", "2"};
  ArgWalk w(args);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(w.option(), "--key-at");
    w.value("--key-at");
  }
  EXPECT_TRUE(w.done());
  ArgWalk only_once(args, {});
  only_once.option();
  only_once.value("--key-at");
  EXPECT_THROW(only_once.option(), Failure);
}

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
