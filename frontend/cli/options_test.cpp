/*
 * Feeds argument lists to the subcommand parsers and compares the filled option structs, or the
 * text of the thrown Failure, with what is expected. No machine is started and no output file is
 * written. Accepted lines are asserted to return true before any field is read, because a false
 * return means help was asked for and the struct was not filled. Most parses get a newly made
 * struct, so values left by an earlier parse cannot satisfy a later check. Families of similar
 * command lines sit in tables that pair the arguments with a result or a piece of the message.
 */
#include "frontend/cli/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace kx98 {
namespace {

// Options are written both as two arguments and as one joined by =, and every value differs from
// the default wherever the next test pins one, so an option that is parsed but never stored shows
// up.
TEST(MachineOptions, EveryOptionReachesTheProfile) {
  RecordOptions o;
  ASSERT_TRUE(parse_record({"out.gif",
                            "--ems",
                            "0",
                            "--lines=20",
                            "--text-ext",
                            "5454",
                            "--fkey-line",
                            "off",
                            "--clock",
                            "23:59:58",
                            "--key-at",
                            "2.5",
                            "--key-at",
                            ".25",
                            "--op-cost-us",
                            "40",
                            "--trace",
                            "t.jsonl",
                            "--max-machine-seconds",
                            "90.5"},
                           o));
  const pc98::Config& c = o.machine.config;
  EXPECT_EQ(o.out, "out.gif");
  EXPECT_EQ(c.ems_kb, 0u);
  EXPECT_EQ(c.text_lines, 20);
  EXPECT_EQ(c.text_ext, pc98::TextExtension::ext5454);
  EXPECT_FALSE(c.fkey_line);
  EXPECT_EQ(c.clock_h, 23);
  EXPECT_EQ(c.clock_m, 59);
  EXPECT_EQ(c.clock_s, 58);
  EXPECT_EQ(c.op_cost_us, 40u);
  // A repeated --key-at adds a time instead of being refused like other repeats. The list keeps
  // the order given and is not sorted: 2.5 stays ahead of .25, which needs no leading zero.
  EXPECT_EQ(o.machine.key_at_ns, (std::vector<uint64_t>{2'500'000'000ull, 250'000'000ull}));
  EXPECT_EQ(o.machine.trace_path, "t.jsonl");
  EXPECT_EQ(o.machine.max_machine_ns, 90'500'000'000u);
}

TEST(MachineOptions, DefaultsAreTheTypicalMachine) {
  PlayOptions o;
  ASSERT_TRUE(parse_play({}, o));
  EXPECT_EQ(o.machine.config.ems_kb, 1024u);
  EXPECT_EQ(o.machine.config.text_lines, 25);
  EXPECT_TRUE(o.machine.config.fkey_line);
  EXPECT_EQ(o.scale, 2);
  EXPECT_TRUE(o.machine.key_at_ns.empty());
  // 3600 seconds times 1'000'000'000. The refusal of --to 3601 further down names no limit of its
  // own and so depends on this default.
  EXPECT_EQ(o.machine.max_machine_ns, 3600'000'000'000u) << "an hour of machine time";
}

// Each bad command line is refused with a message naming the fault and the help to see.
struct Refusal {
  std::vector<std::string> args;
  // Matched as a substring, so the wording around it may change without breaking the case.
  const char* expected;  // part of the message
};

class RecordRefusal : public ::testing::TestWithParam<Refusal> {};

// A refusal has three parts: the usage status, the fault named somewhere in the message, and the
// pointer to the help at its very end.
TEST_P(RecordRefusal, NamesTheFault) {
  RecordOptions o;
  try {
    parse_record(GetParam().args, o);
    // Reached only when the parse did not throw. FAIL is fatal and leaves the test here.
    FAIL() << "accepted";
  } catch (const Failure& e) {
    const std::string& msg = e.message;
    EXPECT_EQ(e.status, kUsageStatus);
    const std::string help = " (see kx98 record --help)";
    // Must come before the substr below: sizes are unsigned, so a shorter message would wrap the
    // subtraction to a huge offset and substr would throw std::out_of_range instead of giving a
    // readable failure.
    ASSERT_GE(msg.size(), help.size()) << msg;
    EXPECT_EQ(msg.substr(msg.size() - help.size()), help) << msg;
    EXPECT_NE(msg.find(GetParam().expected), std::string::npos) << msg;
  }
}

// Many rows sit just past a boundary: 24:00:00 is one second beyond the last valid clock time,
// 1:00:00 lacks the second hour digit, and scales 0 and 9 flank the range 1 to 8. Times are
// compared by value, so --from 2 with --to 2.0 is an empty stretch and refused. Rows about clashes
// between options need each option to be valid alone, or another message would come first.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordRefusal,
    ::testing::Values(
        Refusal{{"a.gif", "--bogus"}, "unknown option --bogus"},
        Refusal{{"a.gif", "--ems", "12x"}, "--ems: '12x' is not a whole number"},
        Refusal{{"a.gif", "--ems", "-1"}, "--ems: '-1' is not a whole number"},
        Refusal{{"a.gif", "--ems", "99999"}, "from 0 to 32768"},
        Refusal{{"a.gif", "--ems"}, "--ems needs a value"},
        Refusal{{"a.gif", "--lines", "24"}, "not 20 or 25"},
        Refusal{{"a.gif", "--text-ext", "c0a4"}, "not one of none, c0a3, 5454"},
        Refusal{{"a.gif", "--fkey-line", "yes"}, "not on or off"},
        Refusal{{"a.gif", "--clock", "24:00:00"}, "not a time HH:MM:SS"},
        Refusal{{"a.gif", "--clock", "1:00:00"}, "not a time HH:MM:SS"},
        Refusal{{"a.gif", "--key-at", "1e3"}, "not a number of seconds"},
        Refusal{{"a.gif", "--key-at", "2."}, "not a number of seconds"},
        Refusal{{"a.gif", "--op-cost-us", ""}, "not a whole number"},
        Refusal{{"a.gif", "--once=yes"}, "--once takes no value"},
        Refusal{{"a.gif", "--max-machine-seconds", "0"}, "must be more than 0"},
        Refusal{{"a.gif", "--max-machine-seconds", "86401"}, "not a number"},
        Refusal{{"a.gif", "b.gif"}, "unexpected argument 'b.gif'"},
        Refusal{{}, "missing the output file"},
        Refusal{{"a.gif", "--trace", "a.gif"}, "OUT.gif and --trace are the same"},
        Refusal{{"f/a.gif", "--png-dir", "f"}, "is inside --png-dir f"},
        // A repeat is never taken silently, a machine option's nor a flag.
        Refusal{{"a.gif", "--ems", "0", "--ems=64"}, "--ems given twice"},
        Refusal{{"a.gif", "--once", "--once"}, "--once given twice"},
        Refusal{{"a.gif", "--scale", "2", "--scale", "3"}, "--scale given twice"},
        Refusal{{"a.gif", "--from", "2", "--to", "1"}, "--from 2 is not before --to 1"},
        Refusal{{"a.gif", "--from", "2", "--to", "2.0"}, "is not before --to 2"},
        Refusal{{"a.gif", "--to", "0"}, "--to 0 leaves nothing to record"},
        Refusal{{"a.gif", "--from", "5", "--max-machine-seconds", "4"},
                "--from 5 is past the machine-time limit, --max-machine-seconds 4"},
        Refusal{{"a.gif", "--to", "3601"}, "--to 3601 is past the machine-time"},
        Refusal{{"a.gif", "--scale", "0"}, "--scale: '0' is not a whole number from 1 to 8"},
        Refusal{{"a.gif", "--scale", "9"}, "from 1 to 8"}));

// Both spellings fill the same field, and an empty directory is refused under either one.
TEST(Play, ScreenshotDirByEitherName) {
  for (const char* name : {"--screenshot-dir", "--shot-dir"}) {
    PlayOptions o;
    ASSERT_TRUE(parse_play({name, "shots"}, o)) << name;
    EXPECT_EQ(o.screenshot_dir, "shots") << name;
    PlayOptions empty;
    EXPECT_THROW(parse_play({name, ""}, empty), Failure) << name;
  }
  PlayOptions o;
  ASSERT_TRUE(parse_play({}, o));
  EXPECT_EQ(o.screenshot_dir, ".");
}

TEST(Play, WindowOrTerminalAndTheTerminalsOwnOptions) {
  PlayOptions o;
  ASSERT_TRUE(parse_play({"--terminal", "--terminal-mode", "sixel", "--colors", "256"}, o));
  EXPECT_EQ(o.screen, PlayOptions::Screen::terminal);
  EXPECT_EQ(o.terminal_mode, "sixel");
  EXPECT_EQ(o.colors, "256");
  PlayOptions w;
  ASSERT_TRUE(parse_play({"--window"}, w));
  EXPECT_EQ(w.screen, PlayOptions::Screen::window);
  PlayOptions a;
  ASSERT_TRUE(parse_play({"--terminal-mode", "symbols"}, a));
  // A terminal option alone does not force the terminal: the screen stays automatic.
  EXPECT_EQ(a.screen, PlayOptions::Screen::automatic);
  // Refused: both screens, the terminal's options for the window, names that are none.
  const std::vector<std::vector<std::string>> refused = {
      {"--window", "--terminal"},   {"--terminal", "--window"}, {"--window", "--colors", "16"},
      {"--terminal-mode", "ascii"}, {"--colors", "8"},          {"--terminal-mode"},
  };
  for (const auto& args : refused) {
    PlayOptions r;
    // The modulo keeps the failure message in bounds for the one-argument row: 1 % 1 is 0, so its
    // only argument is printed twice, while longer rows print their second.
    EXPECT_THROW(parse_play(args, r), Failure) << args[0] << " " << args[1 % args.size()];
  }
}

// The limit itself is accepted, 10 out of 10, but 10.5 is not. Nine decimals are one nanosecond,
// the finest step; a tenth is refused rather than rounded away. A lone point has no digits and is
// no number.
TEST(Seconds, DecimalsAreExactNanoseconds) {
  EXPECT_EQ(parse_seconds("0", 10, "t"), 0u);
  EXPECT_EQ(parse_seconds("1.000000001", 10, "t"), 1'000'000'001u);
  EXPECT_EQ(parse_seconds("10", 10, "t"), 10'000'000'000u);
  EXPECT_THROW(parse_seconds("10.5", 10, "t"), Failure);
  EXPECT_THROW(parse_seconds(".", 10, "t"), Failure);
  EXPECT_THROW(parse_seconds("0.0000000001", 10, "t"), Failure);
}

TEST(Shot, NeedsTheTime) {
  ShotOptions o;
  EXPECT_THROW(parse_shot({"a.png"}, o), Failure);
  ShotOptions p;
  ASSERT_TRUE(parse_shot({"a.png", "--at", "3.5"}, p));
  ASSERT_EQ(p.shots.size(), 1u);
  EXPECT_EQ(p.shots[0].at_ns, 3'500'000'000u);
  EXPECT_EQ(p.shots[0].path, "a.png") << "one time: OUT as given";
  EXPECT_EQ(p.scale, 1);
}

// Several times, repeated or listed, in the order given: each its own file, named by its time
// to as many decimals as it was given with.
TEST(Shot, SeveralTimesNameTheirFilesByTheTime) {
  using Paths = std::vector<std::string>;
  // The time goes before the extension, whose case is kept, or at the end when there is none.
  // Decimals are padded to at least three and longer ones kept: 1 becomes 1.000, .25 becomes
  // 0.250, 0.0175 stays. The second row also puts --at ahead of OUT.
  const struct {
    std::vector<std::string> args;
    Paths paths;
  } cases[] = {
      {{"s.png", "--at", "1", "--at", "2.5"}, {"s-1.000s.png", "s-2.500s.png"}},
      {{"--at=4,0.0175,.25", "d.x/S.PNG", "--scale", "3"},
       {"d.x/S-4.000s.PNG", "d.x/S-0.0175s.PNG", "d.x/S-0.250s.PNG"}},
      {{"shots/s", "--at", "0,1.000000001"}, {"shots/s-0.000s", "shots/s-1.000000001s"}},
  };
  for (const auto& c : cases) {
    ShotOptions o;
    ASSERT_TRUE(parse_shot(c.args, o)) << c.args[0];
    Paths paths;
    for (const ShotOptions::Shot& shot : o.shots) paths.push_back(shot.path);
    // Comparing whole lists checks the number of shots and their order along with the names.
    EXPECT_EQ(paths, c.paths);
  }
}

TEST(Shot, RefusesWhatCannotBeShot) {
  std::vector<std::string> hundred_and_one{"s.png", "--at", "0"};
  // Grows the single --at value to 0,1,...,100. These are 101 different times, one more than
  // kMaxShots, and all lie within the default machine-time limit, so only the count can be at
  // fault.
  for (int k = 1; k <= 100; ++k) hundred_and_one.back() += "," + std::to_string(k);
  // Duplicates are found by value, so 1 and 1.0 clash, and the message quotes the later one as
  // typed. A trailing comma leaves an empty last time. The --trace row clashes with a name derived
  // from the time 2, not with OUT as given.
  const Refusal cases[] = {
      {{"s.png", "--at", "1,1.0"}, "--at 1.0 is a time given twice"},
      {{"s.png", "--at", "2", "--at", "2"}, "--at 2 is a time given twice"},
      {{"s.png", "--at", "1,"}, "--at: '' is not a number of seconds"},
      {{"-", "--at", "1,2"}, "several times are several files: OUT.png cannot be -"},
      {{"s.png", "--at", "1,2", "--trace", "s-2.000s.png"}, "are the same file"},
      {{"s.png", "--at", "1", "--at", "5", "--max-machine-seconds", "4"},
       "--at 5 is past the machine-time limit"},
      {{"s.png", "--at", "1", "--scale", "9"}, "--scale: '9' is not a whole number from 1 to 8"},
      {{"s.png", "--at", "1", "--lines", "20", "--lines", "25"}, "--lines given twice"},
      {hundred_and_one, "--at: at most 100 times"},
  };
  for (const Refusal& c : cases) {
    ShotOptions o;
    try {
      parse_shot(c.args, o);
      // Not fatal, unlike FAIL, so the remaining rows still run.
      ADD_FAILURE() << "accepted " << c.expected;
    } catch (const Failure& e) {
      EXPECT_EQ(e.status, kUsageStatus);
      EXPECT_NE(e.message.find(c.expected), std::string::npos) << e.message;
    }
  }
}

TEST(Run, EverythingAfterTheProgramBelongsToIt) {
  RunOptions o;
  // Parsing of kx98's options stops at the first plain word. The x after --ems would be refused as
  // a number before the program; here it passes through unread.
  ASSERT_TRUE(parse_run({"--lines", "20", "opening", "--marker", "--ems", "x"}, o));
  EXPECT_EQ(o.program, "opening");
  EXPECT_EQ(o.args, (std::vector<std::string>{"--marker", "--ems", "x"}));
  EXPECT_EQ(o.machine.config.text_lines, 20);
  RunOptions none;
  EXPECT_THROW(parse_run({"--window"}, none), Failure);
}

// kx98's own options after PROGRAM go to the program as they are, and are named for a warning.
TEST(Run, OwnOptionsAfterTheProgramAreNamed) {
  using Args = std::vector<std::string>;
  // The second list holds bare names in the order met, with any =value cut off. Names must match
  // whole: --tracer is not reported although it begins with --trace.
  const struct {
    Args args;
    Args misplaced;
  } cases[] = {
      {{"opening", "--trace", "t.jsonl"}, {"--trace"}},
      {{"opening", "--marker", "--trace=t.jsonl"}, {"--trace"}},
      // Refused values too: the option is still kx98's.
      {{"opening", "--lines", "30", "--scale=x"}, {"--lines", "--scale"}},
      {{"definit", "--window", "--realtime", "--aspect", "--ems", "0"},
       {"--window", "--realtime", "--aspect", "--ems"}},
      {{"definit", "-h", "--help"}, {"-h", "--help"}},
      {{"opening", "--marker", "-x", "--bogus", "hello", "-", "--", "--tracer"}, {}},
      // -- before PROGRAM: everything after it is meant for the program.
      {{"--", "opening", "--trace", "t.jsonl"}, {}},
      {{"--ems", "0", "--", "opening", "--window"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    RunOptions o;
    ASSERT_TRUE(parse_run(c.args, o));
    EXPECT_EQ(o.misplaced, c.misplaced);
    // The program gets them all the same.
    const auto program = std::find(c.args.begin(), c.args.end(), o.program);
    // The program's arguments start right after its name in the original list, so a reported
    // option is still passed on, value included.
    EXPECT_EQ(o.args, Args(program + 1, c.args.end()));
    // Being reported must not also apply the option: neither --trace nor --window may take effect
    // for kx98 here.
    EXPECT_TRUE(o.machine.trace_path.empty());
    EXPECT_FALSE(o.window);
  }
}

// Every option run's help names, after PROGRAM, is warned of: none is left out of the check.
TEST(Run, EveryOptionOfTheHelpIsWarnedOfAfterTheProgram) {
  // The help text serves as the list of options, so one newly added there is covered without
  // touching this test.
  const std::string help = run_help();
  std::vector<std::string> named;
  for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    size_t end = at + 2;
    while (end < help.size() &&
           (std::islower(static_cast<unsigned char>(help[end])) != 0 || help[end] == '-'))
      ++end;
    const std::string name = help.substr(at, end - at);
    // --marker is the program's argument, "--" the end of kx98's options.
    if (name != "--" && name != "--marker") named.push_back(name);
  }
  // Guards against a scan that finds nothing, which would let the loop below pass without checking
  // anything.
  for (const char* sure : {"--window", "--trace", "--max-machine-seconds"})
    ASSERT_NE(std::find(named.begin(), named.end(), sure), named.end()) << sure;
  for (const std::string& name : named) {
    RunOptions o;
    // Names that need a value, such as --trace, come without one and must still parse, since
    // nothing after the program is interpreted.
    ASSERT_TRUE(parse_run({"opening", name}, o));
    EXPECT_EQ(o.misplaced, std::vector<std::string>{name}) << name;
  }
}

// Help makes the parse return false instead of throwing, even with a program named after it.
TEST(Help, IsAskedForNotParsed) {
  RunOptions o;
  EXPECT_FALSE(parse_run({"--help", "opening"}, o));
  MarkerOptions m;
  EXPECT_FALSE(parse_marker({"-h"}, m));
}

TEST(RecordOptions, TheExtensionOrFormatChoosesTheRecordingAndItsVideoOptions) {
  // A crf of -1 and an fps of 0 stand for options that were not given.
  struct Case {
    std::vector<std::string> args;
    RecordingFormat format;
    int crf;
    bool lossless;
    uint32_t fps;
  };
  // The extension is matched without regard to case, so a.PNG gives apng. Standard output as - has
  // no extension and falls back to gif unless --format says otherwise.
  const Case cases[] = {
      {{"a.gif"}, RecordingFormat::gif, -1, false, 0},
      {{"-"}, RecordingFormat::gif, -1, false, 0},
      {{"a.PNG"}, RecordingFormat::apng, -1, false, 0},
      {{"-", "--format", "webp"}, RecordingFormat::webp, -1, false, 0},
      {{"a.apng", "--format=apng"}, RecordingFormat::apng, -1, false, 0},
      {{"a.mp4", "--crf", "23", "--fps", "30"}, RecordingFormat::mp4, 23, false, 30},
      {{"/dev/stdout", "--format", "webm", "--lossless"}, RecordingFormat::webm, -1, true, 0},
  };
  for (const Case& c : cases) {
    RecordOptions o;
    ASSERT_TRUE(parse_record(c.args, o)) << c.args[0];
    EXPECT_EQ(o.format, c.format) << c.args[0];
    EXPECT_EQ(o.video.crf, c.crf) << c.args[0];
    EXPECT_EQ(o.video.lossless, c.lossless) << c.args[0];
    EXPECT_EQ(o.video.fps, c.fps) << c.args[0];
  }
}

TEST(RecordOptions, AStretchAndAScale) {
  RecordOptions o;
  ASSERT_TRUE(parse_record({"a.webp", "--from", "1.5", "--to=3", "--scale", "4"}, o));
  EXPECT_EQ(o.from_ns, 1'500'000'000u);
  EXPECT_EQ(o.to_ns, 3'000'000'000u);
  EXPECT_EQ(o.scale, 4);
  RecordOptions whole;
  ASSERT_TRUE(parse_record({"a.gif"}, whole));
  EXPECT_EQ(whole.from_ns, 0u);
  // Without --to there is no end time. It cannot be confused with an end at zero, because --to 0
  // is refused.
  EXPECT_FALSE(whole.to_ns);
  EXPECT_EQ(whole.scale, 1);
}

}  // namespace

}  // namespace kx98
