// kx98 def: reading, checking, comparing and building kx.def, against the default file laid
// down byte by byte and against files damaged or changed in known places.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "definit/test_def_image.h"
#include "frontend/app/failure.h"
#include "frontend/deftool/def_command.h"
#include "frontend/deftool/def_json.h"
#include "frontend/deftool/def_layout.h"
#include "frontend/deftool/def_report.h"
#include "frontend/deftool/def_set.h"
#include "tests/support/scratch_files.h"

namespace kx98 {
namespace {

using def::Image;
using ::testing::HasSubstr;
using File = std::vector<uint8_t>;

// The expected bytes come from definit's test helper and not from def::default_image(), so the
// code under test is not measured by its own output.
File default_file() {
  return definit::testing::expected_def_image();
}

// A wrong size fails the test but does not end it: as many bytes as fit are copied and the rest
// stay zero.
Image image_of(const File& f) {
  Image image{};
  EXPECT_EQ(f.size(), image.size());
  std::copy(f.begin(), f.begin() + static_cast<long>(std::min(f.size(), image.size())),
            image.begin());
  return image;
}

// A plain literal passed as bytes ends at its first zero, so a caller that lays down zeros must
// give a string with its length.
void put(File& f, std::size_t at, const std::string& bytes) {
  definit::testing::lay(f, at, bytes);
}

// The path of each line of a report: what lies between the parentheses.
std::set<std::string> paths(const std::vector<def::Finding>& findings) {
  // Cuts between the first " (" and the first "): " of a line and holds the result against the
  // finding's path member. The line about a file's size has no path in it, so callers leave that
  // finding out.
  std::set<std::string> out;
  for (const def::Finding& f : findings) {
    const std::size_t open = f.line.find(" ("), close = f.line.find("): ");
    out.insert(f.line.substr(open + 2, close - open - 2));
    EXPECT_EQ(f.path, f.line.substr(open + 2, close - open - 2)) << f.line;
  }
  return out;
}

// Entry 40 is blank but has group 31, so it is listed as (blank), while 50-127 are blank with
// group '0' and fall into one run. Names lose their padding, and an empty text reads as two
// quotes.
TEST(DefShow, ListsTheDefaultFile) {
  const std::string text = def::show_text(image_of(default_file()));
  EXPECT_THAT(text, HasSubstr("group 8:  0 EXE  1 COM\n"));
  EXPECT_THAT(text, HasSubstr("group 31:  40 (blank)\n"));
  EXPECT_THAT(text, HasSubstr("unset (\"   0\"): 50-127\n"));
  EXPECT_THAT(text, HasSubstr("group 0:  3 DOC  4 MAN  5 TXT\n"));
  EXPECT_THAT(text, HasSubstr("PairTable:  0 (18, 31)  1 (17, 30)  2 (0, 0)"));
  EXPECT_THAT(text, HasSubstr("slot 0: a 2  b 1  c 0  pair (28, 8)\n  area: all zero\n"));
  EXPECT_THAT(text, HasSubstr("  text 4: \"\"\n"));
  EXPECT_THAT(text, HasSubstr("  text 8: \"*クローズしてください*\"\n"));
  EXPECT_THAT(text, HasSubstr("slot 11: a 0  b 0  c 11  pair (11, 5)\n"));
}

// Slot 1's pair bytes ff 80 read as -1 and -128, and a 7 in byte 3 of its area turns "all zero"
// into lines of values. The bad text keeps the default's bytes after the first two, so its hex
// goes on beyond 83ff. The lower-case "doc" is no valid extension and appears as 646f63.
TEST(DefShow, ShowsSignedPairsAndDamagedFieldsInHex) {
  File f = default_file();
  put(f, def::kSlotPairsAt + 2, "\xff\x80");
  put(f, def::text_at(0, 2), "\x83\xff");
  put(f, def::extension_at(3), "doc");
  put(f, def::area_at(1) + 3, "\x07");
  const std::string text = def::show_text(image_of(f));
  EXPECT_THAT(text, HasSubstr("slot 1: a 0  b 0  c 1  pair (-1, -128)\n  area:\n    0 0 0 7 0"));
  EXPECT_THAT(text, HasSubstr("text 2: <83ff6f6d69782061637469766520737973"));
  EXPECT_THAT(text, HasSubstr("(invalid Shift_JIS: bytes 83 ff)"));
  EXPECT_THAT(text, HasSubstr("3 <646f63>"));
}

TEST(DefCheck, FindsNothingInTheDefaultFile) {
  EXPECT_THAT(def::check(default_file()), ::testing::IsEmpty());
  EXPECT_EQ(def::problem_count(default_file()), 0u);
}

// One way to damage a good file, with the offset of the single finding it must give and a part of
// that finding's line.
struct Damage {
  const char* name;
  std::function<void(File&)> damage;
  std::size_t offset;
  const char* says;
};

// The literal offsets follow from the layout: SlotTexts starts at 1308 and a text has 24 bytes, so
// slot 0 text 2 is at 1356 and its byte 3 at 1359. Entry 9 is at 36, which puts the blank in "C P"
// at 37. A cut at 4000 falls in TailBytes, past the extensions and texts, so the size is the only
// finding.
TEST(DefCheck, FindsEachFaultAtItsOffset) {
  const std::vector<Damage> cases = {
      {"truncated", [](File& f) { f.resize(4000); }, 4000, "4000 bytes, 76 short of 4076"},
      {"empty", [](File& f) { f.clear(); }, 0, "offset 0: the file is empty (4076 bytes expected)"},
      {"over-long", [](File& f) { f.resize(4100, 0); }, 4076, "24 more than 4076"},
      {"missing terminator", [](File& f) { put(f, 1308, std::string(24, 'A')); }, 1308,
       "SlotTexts slot 0 text 0 (slot.0.text.0): no zero terminator"},
      {"garbage after the terminator", [](File& f) { put(f, 1308 + 20, "Z"); }, 1328,
       "(slot.0.text.0): byte 5ah 'Z' after the terminator at 14 is not zero"},
      {"invalid Shift_JIS", [](File& f) { put(f, 1356 + 3, "\x83\xff"); }, 1359,
       "(slot.0.text.2): invalid Shift_JIS: bytes 83 ff"},
      {"lead byte cut off by the terminator", [](File& f) { put(f, def::text_at(5, 8), "a\x88"); },
       def::text_at(5, 8) + 1, "(slot.5.text.8): invalid Shift_JIS: lead byte 88h"},
      {"lower-case extension", [](File& f) { put(f, def::extension_at(1) + 1, "o"); }, 5,
       "ExtensionTable entry 1 extension (ext.1.extension): byte 6fh 'o' is lower case"},
      {"blank inside an extension", [](File& f) { put(f, def::extension_at(9), "C P"); }, 37,
       "(ext.9.extension): a blank before the last character"},
      {"symbol not in DOS names", [](File& f) { put(f, def::extension_at(127), "*  "); }, 508,
       "(ext.127.extension): byte 2ah '*' is not allowed"},
      {"control byte in an unset entry", [](File& f) { put(f, def::extension_at(60), "\t"); }, 240,
       "(ext.60.extension): byte 09h is not allowed"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    File f = default_file();
    c.damage(f);
    const std::vector<def::Finding> found = def::check(f);
    // One damage must not set off a second complaint. It is an ASSERT because the lines below
    // index found[0].
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(def::problem_count(f), 1u);
    EXPECT_EQ(found[0].offset, c.offset);
    EXPECT_THAT(found[0].line, HasSubstr("offset " + std::to_string(c.offset) + ": "));
    EXPECT_THAT(found[0].line, HasSubstr(c.says));
  }
}

// Three bad bytes in entry 0, one text without a terminator and the size make five. The 24 bytes
// 81 pair up into valid characters, so the text at 2028 has that one flaw alone. The cut at 3000
// goes through slot 7 text 7, which is then not checked.
TEST(DefCheck, ReportsEveryProblemOfAFile) {
  File f = default_file();
  put(f, 0, "e*e");
  put(f, def::text_at(3, 3), std::string(24, '\x81'));
  f.resize(3000);
  const std::vector<def::Finding> found = def::check(f);
  std::vector<std::size_t> offsets;
  for (const def::Finding& x : found) offsets.push_back(x.offset);
  // The text of slot 3 lies inside; the blocks from 3000 on are missing.
  EXPECT_THAT(offsets, ::testing::ElementsAre(0, 1, 2, def::text_at(3, 3), 3000));
  EXPECT_EQ(def::problem_count(f), 5u);
  // Each field's finding names its path; the file's size is no field's.
  EXPECT_EQ(paths({found.begin(), found.end() - 1}),
            (std::set<std::string>{"ext.0.extension", "slot.3.text.3"}));
  EXPECT_EQ(found.back().path, "");
}

// Each put changes one field except the first, whose four bytes cover both the extension and the
// group of entry 50: ten changes, eleven paths. Entry 0 comes first in the report although it was
// put second, as findings follow the file.
TEST(DefDiff, ReportsExactlyTheChangedFields) {
  const Image a = image_of(default_file());
  EXPECT_THAT(def::differences(a, a), ::testing::IsEmpty());

  File f = default_file();
  put(f, def::extension_at(50), "XLS\x01");
  put(f, def::extension_at(0) + 3, "\x09");
  put(f, def::kPairTableAt + 15, "\x01");
  put(f, def::area_at(11) + 63, "\x01");
  put(f, def::text_at(0, 8) + 21, "!");  // the last byte of the text alone
  put(f, def::kSlotPairsAt + 23, "\xfb");
  put(f, def::kSlotBytesAAt + 1, "\x05");
  put(f, def::kSlotBytesBAt + 11, "\x05");
  put(f, def::kSlotBytesCAt, "\x05");
  put(f, def::kTailBytesAt + 127, "\x05");
  const std::vector<def::Finding> found = def::differences(a, image_of(f));
  EXPECT_EQ(paths(found), (std::set<std::string>{"ext.50.extension", "ext.50.group", "ext.0.group",
                                                 "pair.7.second", "slot.11.area.63",
                                                 "slot.0.text.8", "slot.11.pair.second", "slot.1.a",
                                                 "slot.11.b", "slot.0.c", "tail.127"}));
  EXPECT_THAT(found[0].line,
              ::testing::StrEq("offset 3: ExtensionTable entry 0 group (ext.0.group): 8 -> 9"));
  EXPECT_THAT(found[1].line, ::testing::StrEq("offset 200: ExtensionTable entry 50 extension "
                                              "(ext.50.extension): \"   \" -> \"XLS\""));
  EXPECT_THAT(found.back().line, HasSubstr("offset 4075: "));
  // The text changed only in its byte 21, yet its finding stands at byte 0 of the field. The byte
  // fb, read as signed, is -5.
  for (const def::Finding& x : found) {
    if (x.line.find("slot.0.text.8") != std::string::npos) {
      EXPECT_THAT(x.line, HasSubstr("\"*クローズしてください*\" -> \"*クローズしてください!\""));
      EXPECT_EQ(x.offset, def::text_at(0, 8));
    }
    if (x.line.find("slot.11.pair.second") != std::string::npos) {
      EXPECT_THAT(x.line, HasSubstr(": 5 -> -5"));
    }
  }
}

// A record in which every field differs from the defaults, some damaged.
Image every_field_changed() {
  Image image = image_of(default_file());
  // Adding one changes each byte whatever its value, as 255 wraps to 0. That settles the number
  // fields; the extensions and texts are then overwritten with values of their own kind.
  for (uint8_t& b : image) b = static_cast<uint8_t>(b + 1);
  const char* const kExtensions[] = {"Z9_", "A  ", "$~!", "{}-", "-  "};
  for (int e = 0; e < definit::kExtensions; ++e) {
    // Entry 127 gets bytes that do not make a valid extension, and entry 0 gets blanks, which
    // differ from its default EXE. The rest take the five valid ones in turn.
    const std::string ext = e == 127 ? std::string("a\x01\xff")
                            : e == 0 ? "   "
                                     : kExtensions[e % 5];
    std::copy(ext.begin(), ext.end(), image.begin() + static_cast<long>(def::extension_at(e)));
  }
  const std::vector<std::string> texts = {
      "x", "漢字とカナ", "\xb1\xb2", "a\\b\"c", std::string(23, 'q'), "\t", "\x87\x40",
      // damaged: no terminator, garbage after it, a lone lead byte
      std::string(24, 'n'), std::string("ok\0!", 4), "\x83"};
  for (int s = 0; s < definit::kSlots; ++s) {
    for (int t = 0; t < definit::kTextsPerSlot; ++t) {
      // The sum s + t runs from 0 to 19, so each of the ten texts lands in some field, the three
      // damaged ones too. The resize fills up with zeros; the 24 n's get none and stay without a
      // terminator.
      std::string text = texts[static_cast<std::size_t>(s + t) % texts.size()];
      text.resize(definit::kTextBytes, '\0');
      std::copy(text.begin(), text.end(), image.begin() + static_cast<long>(def::text_at(s, t)));
    }
  }
  return image;
}

TEST(DefJson, RoundTripsByteForByte) {
  const Image defaults = image_of(default_file());
  const Image changed = every_field_changed();
  // Since the two images differ in every field, no field is zero in both, so one left out of the
  // document would show against the zero base in at least one round.
  ASSERT_EQ(def::differences(defaults, changed).size(), def::fields().size());
  for (const Image& image : {defaults, changed}) {
    // Nothing comes from the base: the document gives every byte.
    EXPECT_EQ(def::from_json(def::to_json(image), Image{}), image);
  }
}

// Group 48 is the character '0' of an unset entry, written as a number like any other group. A
// text that cannot be given as a string appears as the hex of its 24 bytes with the reason beside
// it.
TEST(DefJson, WritesTheFieldsAsTheyRead) {
  const std::string json = def::to_json(image_of(default_file()));
  EXPECT_THAT(json, HasSubstr("{\"index\": 0, \"extension\": \"EXE\", \"group\": 8}"));
  EXPECT_THAT(json, HasSubstr("{\"index\": 127, \"extension\": \"   \", \"group\": 48}"));
  EXPECT_THAT(json, HasSubstr("\"*クローズしてください*\""));
  EXPECT_THAT(json, HasSubstr("\"pair\": {\"first\": 28, \"second\": 8}"));
  File f = default_file();
  put(f, def::text_at(0, 2), "\x83\xff");
  EXPECT_THAT(def::to_json(image_of(f)),
              HasSubstr("{\"hex\": \"83ff6f6d6978206163746976652073797374656d20000000\", "
                        "\"problem\": \"invalid Shift_JIS: bytes 83 ff\"}"));
}

// A null in the text array and a missing key both keep the base's value, so only text 1 of slot 3
// and the second byte of its pair change there. That byte is 3 * 2 + 1 = 7 into SlotPairs, and -7
// is stored as f9.
TEST(DefJson, APartialDocumentChangesOnlyWhatItGives) {
  const Image defaults = image_of(default_file());
  const Image built = def::from_json(
      R"({"ext": [{"index": 50, "extension": "XLS", "group": 1}],
          "slot": [{"index": 3, "pair": {"second": -7},
                    "text": [null, "テスト", null, null, null, null, null, null, null]}]})",
      defaults);
  EXPECT_EQ(paths(def::differences(defaults, built)),
            (std::set<std::string>{"ext.50.extension", "ext.50.group", "slot.3.pair.second",
                                   "slot.3.text.1"}));
  EXPECT_EQ(built[def::kSlotPairsAt + 7], 0xf9);
  EXPECT_EQ(def::from_json("{}", defaults), defaults);
}

// Each refusal must be a Failure with kRuntimeStatus whose message contains the given part;
// another kind of exception would pass the catch and fail the test. Thirteen kana make 26 bytes,
// over the 23 that leave room for the terminator, and the hex "41" is one byte where an extension
// needs three.
TEST(DefJson, RefusesWhatItCannotBuild) {
  const struct {
    const char* json;
    const char* says;
  } cases[] = {
      {"{\"ext\": [", "not JSON: parse error at line 1, column 10: syntax error"},
      {"", "not JSON: "},
      // A number too large for a double is the library's one error that is not a parse error.
      {"{\"tail\": [1e999]}", "not JSON: number overflow parsing '1e999'"},
      {"[]", "the document: is not an object"},
      {"{\"exts\": []}", "unknown key \"exts\""},
      {"{\"ext\": {}}", "ext: is not an array"},
      {"{\"ext\": [{\"extension\": \"A\"}]}", "an entry that is not an object with an \"index\""},
      {"{\"ext\": [{\"index\": 128}]}", "ext.index: 128 is not a whole number from 0 to 127"},
      {"{\"ext\": [{\"index\": 1}, {\"index\": 1}]}", "ext: gives index 1 twice"},
      {"{\"ext\": [{\"index\": 1, \"group\": 256}]}", "ext.1.group: 256 is not"},
      {"{\"ext\": [{\"index\": 1, \"group\": 1.5}]}", "ext.1.group: is not a whole number"},
      {"{\"ext\": [{\"index\": 1, \"extension\": \"exe\"}]}", "ext.1.extension: \"exe\": byte 65h"},
      {"{\"ext\": [{\"index\": 1, \"extension\": \"EXEC\"}]}", "longer than 3 characters"},
      {"{\"ext\": [{\"index\": 1, \"extension\": {\"hex\": \"41\"}}]}", "is not 3 bytes in hex"},
      {"{\"pair\": [{\"index\": 0, \"first\": -1}]}", "pair.0.first: -1 is not"},
      {"{\"slot\": [{\"index\": 0, \"pair\": {\"first\": 128}}]}", "slot.0.pair.first: 128"},
      {"{\"slot\": [{\"index\": 0, \"area\": [1, 2]}]}", "slot.0.area: is not an array of 64"},
      {"{\"slot\": [{\"index\": 0, \"text\": [\"a\"]}]}", "slot.0.text: is not an array of 9"},
      {"{\"slot\": [{\"index\": 0, \"text\": [\"😀\",null,null,null,null,null,null,null,null]}]}",
       "slot.0.text.0: the character \"😀\" has no Shift_JIS code"},
      {"{\"slot\": [{\"index\": 2, \"text\": "
       "[null,\"あいうえおかきくけこさしす\",null,null,null,null,"
       "null,null,null]}]}",
       "slot.2.text.1: \"あいうえおかきくけこさしす\" is 26 bytes in Shift_JIS, more than 23"},
      {"{\"slot\": [{\"index\": 0, \"text\": [\"a\\u0000b\",null,null,null,null,null,null,null,"
       "null]}]}",
       "a zero character would end the text early"},
      {"{\"tail\": [0]}", "tail: is not an array of 128 numbers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      def::from_json(c.json, def::default_image());
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.status, kRuntimeStatus);
      EXPECT_THAT(f.message, HasSubstr(c.says));
    }
  }
}

// The commands on files in a scratch directory.
class DefCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name over the X's, so the template must be an array that can be changed,
    // not a pointer to a literal. A new directory for each test lets a test compare its whole
    // contents.
    char tmpl[] = "/tmp/kx98_def_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const File& f) {
    testing::write_file(path(name), std::string(f.begin(), f.end()), 0644);
  }
  void write(const std::string& name, const std::string& s) {
    testing::write_file(path(name), s, 0644);
  }
  std::string read(const std::string& name) const { return testing::read_file(path(name)); }

  // The status, or the Failure's status with its message kept in error_.
  int run(const std::vector<std::string>& args) {
    // The command writes to a temporary stream, so its output can be compared byte for byte. After
    // a Failure the stream still holds what was written before it.
    std::FILE* out = std::tmpfile();
    int status;
    error_.clear();
    try {
      status = def_command(args, out);
    } catch (const Failure& f) {
      status = f.status;
      error_ = f.message;
    }
    // Back to the start, both to read from the first byte and because C wants a repositioning
    // between writing to a stream and reading from it.
    std::rewind(out);
    output_.clear();
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) output_.append(buf, n);
    std::fclose(out);
    return status;
  }

  std::string dir_, output_, error_;
};

// Status 1 means that something was found or differs, 2 that a file could not be read or, for
// diff, has the wrong size, so a script can tell the two apart.
TEST_F(DefCommand, CheckAndDiffExitStatuses) {
  write("kx.def", default_file());
  File bad = default_file();
  put(bad, 12, "doc");
  write("bad.def", bad);
  EXPECT_EQ(run({"check", path("kx.def")}), 0);
  EXPECT_EQ(output_, "");
  EXPECT_EQ(run({"check", path("bad.def")}), 1);
  // One line for each of the three lower-case letters in "doc".
  EXPECT_EQ(std::count(output_.begin(), output_.end(), '\n'), 3);
  // A failure of check or diff is 2, not the 1 of a finding.
  EXPECT_EQ(run({"check", path("missing.def")}), 2);
  EXPECT_THAT(error_, HasSubstr("cannot read " + path("missing.def")));
  EXPECT_EQ(run({"check", path("kx.def"), "--bogus"}), kUsageStatus);

  // --defaults lists differences without turning them into problems.
  File changed = default_file();
  put(changed, def::kTailBytesAt, "\x01");
  write("changed.def", changed);
  EXPECT_EQ(run({"check", "--defaults", path("changed.def")}), 0);
  EXPECT_EQ(output_, "differs from the default: offset 3948: TailBytes byte 0 (tail.0): 0 -> 1\n");

  EXPECT_EQ(run({"diff", path("kx.def"), path("kx.def")}), 0);
  EXPECT_EQ(run({"diff", path("kx.def"), path("changed.def")}), 1);
  EXPECT_EQ(output_, "offset 3948: TailBytes byte 0 (tail.0): 0 -> 1\n");
  write("short.def", File(100));
  EXPECT_EQ(run({"diff", path("kx.def"), path("short.def")}), 2);
  EXPECT_THAT(error_, HasSubstr("is 100 bytes, not 4076"));
}

// The record goes out through one command and comes in through another, with no --base. As each
// field of this image differs from the default, a default in place of a lost field would show in
// the bytes.
TEST_F(DefCommand, ShowJsonBuildsTheSameFile) {
  const Image changed = every_field_changed();
  write("in.def", File(changed.begin(), changed.end()));
  ASSERT_EQ(run({"show", "--json", path("in.def")}), 0);
  write("in.json", output_);
  ASSERT_EQ(run({"build", path("in.json"), "-o", path("out.def")}), 0);
  EXPECT_EQ(read("out.def"), read("in.def"));
}

// A failed build may neither change the target nor leave another file beside it, which the listing
// of the directory shows. The target and the document are written anew for each case, so that no
// case rests on the one before.
TEST_F(DefCommand, BuildRefusalsLeaveTheTargetUntouched) {
  const std::string before = "what was there before";
  write("base.def", File(10));
  const struct {
    std::string json;
    std::vector<std::string> extra;
    const char* says;
  } cases[] = {
      {"{\"ext\": [", {}, "not JSON"},
      {"{\"slot\": [{\"index\": 0, \"text\": [\"\\u00e9\\u263a\",null,null,null,null,null,null,"
       "null,null]}]}",
       {},
       "has no Shift_JIS code"},
      {"{}", {"--base", path("base.def")}, "is 10 bytes, not 4076"},
      {"{}", {"--base", path("missing.def")}, "cannot read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    write("target.def", before);
    write("doc.json", c.json);
    std::vector<std::string> args = {"build", path("doc.json"), "-o", path("target.def")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(run(args), kRuntimeStatus);
    EXPECT_THAT(error_, HasSubstr(c.says));
    EXPECT_EQ(read("target.def"), before);
    EXPECT_EQ(testing::entries(dir_),
              (std::set<std::string>{"base.def", "doc.json", "target.def"}));
  }
  EXPECT_EQ(run({"build", path("doc.json")}), kUsageStatus);
  EXPECT_THAT(error_, HasSubstr("missing -o FILE"));
}

// Both marks must arrive: the 9 in tail.5 comes from the base, and the document's 200 is the byte
// c8 at the first place of pair 7, 14 bytes into PairTable. The second byte of that pair is not
// given and keeps the base's value.
TEST_F(DefCommand, BuildOnABase) {
  File base = default_file();
  put(base, def::kTailBytesAt + 5, "\x09");
  write("base.def", base);
  write("doc.json", std::string(R"({"pair": [{"index": 7, "first": 200}]})"));
  ASSERT_EQ(run({"build", path("doc.json"), "--base", path("base.def"), "-o", path("out.def")}), 0);
  put(base, def::kPairTableAt + 14, "\xc8");
  EXPECT_EQ(read("out.def"), std::string(base.begin(), base.end()));
}

// The four commands work on one file, so their changes add up, and the whole file is compared to
// catch a byte changed elsewhere. -100 is stored as 9c, and "CC" gets a blank to fill three
// characters. The text takes 14 bytes and ten zeros, which is why the expected string is given its
// length.
TEST_F(DefCommand, SetChangesOneField) {
  write("kx.def", default_file());
  ASSERT_EQ(run({"set", path("kx.def"), "ext.50", "XLS", "1"}), 0);
  ASSERT_EQ(run({"set", path("kx.def"), "slot.0.text.1", "ファイラー 2.0"}), 0);
  ASSERT_EQ(run({"set", path("kx.def"), "slot.4.pair.first", "-100"}), 0);
  ASSERT_EQ(run({"set", path("kx.def"), "ext.7.extension", "CC"}), 0);
  File expected = default_file();
  put(expected, def::extension_at(50), "XLS\x01");
  put(expected, def::text_at(0, 1),
      std::string("\x83\x74\x83\x40\x83\x43\x83\x89\x81\x5b 2.0\0\0\0\0\0\0\0\0\0", 24));
  put(expected, def::kSlotPairsAt + 8, "\x9c");
  put(expected, def::extension_at(7), "CC ");
  EXPECT_EQ(read("kx.def"), std::string(expected.begin(), expected.end()));
}

// Bad texts and extensions end with kUsageStatus here, though put_value by itself throws
// kRuntimeStatus for them. The three byte strings are a surrogate, an overlong form and a code
// beyond U+10FFFF, none of which UTF-8 allows; the message gives the byte where the bad sequence
// starts.
TEST_F(DefCommand, SetRefusalsLeaveTheFileUntouched) {
  write("kx.def", default_file());
  const std::string before = read("kx.def");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"slot.0.text.1", "😀"}, "has no Shift_JIS code"},
      // Not UTF-8, though each byte looks like a part of it: refused as such, at its place.
      {{"slot.0.text.1", "\xED\xA0\x80"}, "not valid UTF-8 at byte 0"},
      {{"slot.0.text.1", "a\xE0\x80\xAF"}, "not valid UTF-8 at byte 1"},
      {{"slot.0.text.1", "\xF4\x90\x80\x80"}, "not valid UTF-8 at byte 0"},
      {{"slot.0.text.1", std::string(24, 'x')}, "24 bytes in Shift_JIS, more than 23"},
      {{"ext.50", "XLS"}, "ext.50 takes 2 values, not 1"},
      {{"ext.50.group", "1", "2"}, "takes 1 value, not 2"},
      {{"ext.128.group", "1"}, "unknown field path 'ext.128.group'"},
      {{"slot.0.a", "256"}, "'256' is not a whole number from 0 to 255"},
      {{"slot.0.a", "0x10"}, "is not a whole number"},
      {{"slot.0.a", " 1"}, "is not a whole number"},
      {{"slot.0.pair.second", "-129"}, "from -128 to 127"},
      {{"ext.1.extension", "co"}, "is lower case"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"set", path("kx.def")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run(args), kUsageStatus);
    EXPECT_THAT(error_, HasSubstr(c.says));
    EXPECT_EQ(read("kx.def"), before);
    EXPECT_EQ(testing::entries(dir_), std::set<std::string>{"kx.def"});
  }
  // One byte short of 4076: the arguments are good and the file is not, so the status is the
  // runtime one, and the file must not be filled up.
  write("short.def", File(4075));
  EXPECT_EQ(run({"set", path("short.def"), "tail.0", "1"}), kRuntimeStatus);
  EXPECT_EQ(read("short.def"), std::string(4075, '\0'));
}

// The page checks each field as it is typed through these, as set does.
TEST(DefSet, NamesTheFieldsOfAPath) {
  const auto of = [](const char* p) {
    std::vector<std::string> out;
    for (const def::Field* f : def::set_targets(p)) out.push_back(f->path);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(of("ext.5"), (V{"ext.5.extension", "ext.5.group"}));
  EXPECT_EQ(of("pair.7"), (V{"pair.7.first", "pair.7.second"}));
  EXPECT_EQ(of("slot.3.pair"), (V{"slot.3.pair.first", "slot.3.pair.second"}));
  EXPECT_EQ(of("slot.3.text.8"), (V{"slot.3.text.8"}));
  // A whole slot has no .extension or .first directly under it, and text 9 is one past the last.
  // Both give an empty list, not a Failure, so the caller has to look for that.
  EXPECT_EQ(of("slot.3"), V{});
  EXPECT_EQ(of("slot.3.text.9"), V{});
}

TEST(DefSet, PutsAValueOrRefusesItNamingTheField) {
  Image image = image_of(default_file());
  def::put_value(image, *def::find_field("slot.2.text.4"), "漢字A");
  // The value takes five bytes, 8a bf 8e 9a 41, and 19 zeros fill the field. The literal is cut in
  // two because \x9aA would be read as a single escape.
  EXPECT_EQ(std::string(image.begin() + def::text_at(2, 4), image.begin() + def::text_at(2, 5)),
            std::string("\x8a\xbf\x8e\x9a"
                        "A",
                        5) +
                std::string(19, '\0'));
  def::put_value(image, *def::find_field("slot.2.pair.first"), "-3");
  EXPECT_EQ(image[def::kSlotPairsAt + 4], 0xfd);
  // A refused value must leave the image as it was, so it is held against this copy after each
  // case. Eight letters and eight kanji make 24 bytes, one more than fits before the terminator.
  const Image kept = image;
  const struct {
    const char* path;
    std::string value;
    int status;
    const char* says;
  } refused[] = {
      {"slot.2.a", "256", kUsageStatus, "slot.2.a: '256' is not a whole number from 0 to 255"},
      {"slot.2.text.0", std::string(12, '\x82') + "\xa0", kRuntimeStatus,
       "slot.2.text.0: not valid"},
      {"slot.2.text.0", "€", kRuntimeStatus, "slot.2.text.0: the character \"€\" has no Shift_JIS"},
      {"slot.2.text.0", std::string(8, 'x') + "漢字漢字漢字漢字", kRuntimeStatus, "is 24 bytes"},
      {"ext.4.extension", "A*", kRuntimeStatus, "ext.4.extension: \"A*\": byte 2ah '*'"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.says);
    try {
      def::put_value(image, *def::find_field(c.path), c.value);
      ADD_FAILURE() << "taken";
    } catch (const Failure& f) {
      EXPECT_EQ(f.status, c.status);
      EXPECT_THAT(f.message, HasSubstr(c.says));
    }
    EXPECT_EQ(image, kept);
  }
}

}  // namespace
}  // namespace kx98
