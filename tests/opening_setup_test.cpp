// The logo's display set-up and restore on whole machines: whatever the machine is, what the
// user had before the run is there again afterwards, and the steps come in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "machine/key_codes.h"
#include "machine/machine.h"
#include "opening/launch_marker.h"
#include "opening/opening.h"
#include "opening/state.h"
#include "platform/platform.h"
#include "platform/runtime.h"

namespace {

using pc98::Config;
using pc98::Machine;
using pc98::TextExtension;
using pc98::TextMemory;

// --- running code as the logo program --------------------------------------------------------

int run_body(Machine& m, const std::function<void()>& body) {
  // The entry handed to kx98::Program is a lambda without captures, so the body reaches it through
  // this static pointer. Calls must not nest: an inner run_body would replace the pointer and then
  // leave it null for the outer one.
  static const std::function<void()>* current = nullptr;
  current = &body;
  const kx98::Program program{"opening", &opening::reset_state, [](int, char**) {
                                (*current)();
                                return 0;
                              }};
  const int status = kx98::run_program(m, program, {});
  current = nullptr;
  return status;
}

// The shortest complete run, with nothing between the two halves. Whatever differs on the machine
// afterwards therefore comes from the set-up and restore themselves.
void setup_then_restore() {
  opening::display_setup();
  opening::display_restore();
}

// --- the machine as the user leaves it before the logo ----------------------------------------

struct Profile {
  std::string name;
  uint32_t ems_kb;
  uint32_t conventional_kb;
  int lines;
  TextExtension ext;
  bool fkey_line;
  // Not a machine option: dirty() writes it into the BIOS work area. The restore is expected to
  // leave the bit clear whichever value it had.
  bool bios_bit5;
  // What the restore can give back.
  bool text_kept;
  // Expectations, not settings: config_of() ignores text_kept and pages_kept, and
  // expect_restored() picks its checks by them. A new profile must state what its memory really
  // allows.
  bool pages_kept;
};

// Every combination of the machine options a user can pick (EMS none, 16 KB, 256 KB, the
// default and the largest; 20 or 25 lines; each text extension; function-key line on or off),
// then the corners the options do not reach: no free memory, EMS without a whole page, the
// BIOS display bit already set.
std::vector<Profile> make_profiles() {
  struct Ems {
    const char* name;
    uint32_t kb;
    bool pages_kept;
  };
  // The flag says whether both graphics pages are expected back. By this table 256 KB is not
  // enough for them and 1024 KB is.
  const Ems ems[] = {{"no EMS", 0, false},
                     {"EMS 16 KB", 16, false},
                     {"EMS 256 KB", 256, false},
                     {"EMS 1024 KB", 1024, true},
                     {"EMS 32768 KB", 32768, true}};
  struct Ext {
    const char* name;
    TextExtension ext;
  };
  const Ext exts[] = {{"no extension", TextExtension::none},
                      {"C0A3h", TextExtension::c0a3},
                      {"5454h", TextExtension::ext5454}};
  std::vector<Profile> out;
  for (const Ems& e : ems)
    for (int lines : {20, 25})
      for (const Ext& x : exts)
        for (bool fkey : {true, false}) {
          const std::string name = std::string(e.name) + ", " + std::to_string(lines) + " lines, " +
                                   x.name + ", function-key line " + (fkey ? "on" : "off");
          // text_kept is true in each of these 60 combinations (5 x 2 x 3 x 2), since 400 KB of
          // conventional memory is free even where there is no EMS.
          out.push_back({name, e.kb, 400, lines, x.ext, fkey, false, true, e.pages_kept});
        }
  // Positional values in the order of the struct's fields; the last three are bios_bit5, text_kept
  // and pages_kept. The 8 KB rows have EMS present but less than one 16 KB page, so it can hold
  // nothing.
  const Profile corners[] = {
      {"no memory for the text", 0, 0, 25, TextExtension::none, true, false, false, false},
      {"small EMS, no memory", 8, 0, 25, TextExtension::none, true, false, false, false},
      {"EMS without a whole page", 8, 400, 25, TextExtension::none, true, false, true, false},
      {"20 lines, no memory", 0, 0, 20, TextExtension::none, true, false, false, false},
      {"5454h, 20 lines, no memory", 0, 0, 20, TextExtension::ext5454, true, false, false, false},
      {"BIOS bit 5 set before", 1024, 400, 25, TextExtension::none, true, true, true, true},
      {"BIOS bit 5 set, no memory", 0, 0, 25, TextExtension::c0a3, false, true, false, false},
  };
  out.insert(out.end(), std::begin(corners), std::end(corners));
  return out;
}

// Namespace-scope objects of one source file are initialised from top to bottom, so this list is
// filled before anything further down reads it. Keep it above its users.
const std::vector<Profile> kProfiles = make_profiles();

// Test listings name the profile instead of dumping its bytes.
void PrintTo(const Profile& p, std::ostream* os) {
  *os << p.name;
}

// Carries over only what a machine can be configured with. The BIOS bit is set later by dirty(),
// so a test that needs the whole profile calls both, in that order.
Config config_of(const Profile& p) {
  Config c;
  c.ems_kb = p.ems_kb;
  c.conventional_free_kb = p.conventional_kb;
  c.text_lines = p.lines;
  c.text_ext = p.ext;
  c.fkey_line = p.fkey_line;
  return c;
}

// Fills what the user's programs left: every byte of text memory and of both graphics pages,
// the cursor, key definitions, the beeper and the BIOS work area.
void dirty(Machine& m, const Profile& p) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated. The bytes are
  // taken from bits 16 to 23 because the low bits of such a generator repeat after short periods.
  uint32_t x = 0x12345678;
  auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return static_cast<uint8_t>(x >> 16);
  };
  for (uint8_t& b : m.tvram.bytes) b = next();
  // This p is the page number and hides the profile of the same name until the loop ends; the BIOS
  // bit below reads the profile again.
  for (int p = 0; p < 2; ++p) {
    pc98::Graphics::PageWrite w = m.gfx.write_page(p);
    for (auto& plane : w.page())
      for (uint8_t& b : plane) b = next();
  }
  m.console.cursor_x = 17;
  m.console.cursor_y = 9;
  // The length is stored apart from the bytes and has to match them: 4 for "dir" with its carriage
  // return, 2 for ESC Z on key 33.
  m.fkeys.keys[1].definition = {'d', 'i', 'r', '\r'};
  m.fkeys.keys[1].length = 4;
  m.fkeys.keys[1].label = {'D', 'I', 'R', ' ', ' ', ' '};
  m.fkeys.keys[33].definition = {0x1B, 'Z'};
  m.fkeys.keys[33].length = 2;
  m.beeper.port_write(0x37, 0x06);  // sounding
  m.beeper.port_write(0x3FDF, 0x76);
  // The low byte goes first, then the high one: D1h and 15h make the divisor 15D1h = 5585. The
  // tone has to differ from the 2000 Hz expected after the restore, or that check would prove
  // nothing.
  m.beeper.port_write(0x3FDB, 0xD1);  // 440 Hz
  m.beeper.port_write(0x3FDB, 0x15);
  for (uint16_t a = pc98::BiosWorkArea::kBase; a < pc98::BiosWorkArea::kBase + 0x200; ++a)
    m.bios_area.write(a, static_cast<uint8_t>(a * 7));
  // Comes after the loop, which writes this byte too and would overwrite the bit. Only bit 5 is
  // forced to the profile's value; the other seven keep the pattern.
  const uint8_t flag = m.bios_area.read(pc98::BiosWorkArea::kDisplayFlagByte);
  m.bios_area.write(pc98::BiosWorkArea::kDisplayFlagByte, p.bios_bit5
                                                              ? static_cast<uint8_t>(flag | 0x20)
                                                              : static_cast<uint8_t>(flag & ~0x20));
}

// Holds copies, not references, so a snapshot taken before a run stays as it was while the machine
// changes. Two of them are compared field by field in expect_restored().
struct Snapshot {
  std::array<uint8_t, TextMemory::kSize> text;
  int cursor_x, cursor_y;
  bool cursor_visible, fkey_line;
  int lines;
  std::array<pc98::FunctionKeys::Key, pc98::FunctionKeys::kLastKey + 1> keys;
  std::array<pc98::Graphics::Page, 2> pages;
  bool display_on, analog;
  std::array<uint32_t, 256> vectors;
  // Records only whether a handler sits behind each vector, not which one; the vectors array
  // beside it tells the addresses apart.
  std::array<bool, 256> handlers;
  uint8_t mask;
  std::array<uint8_t, pc98::BiosWorkArea::kSize> bios;
  bool sounding;
  int frequency;
  uint16_t ems_free;
  uint32_t conventional_free;
};

Snapshot snapshot(const Machine& m) {
  Snapshot s;
  s.text = m.tvram.bytes;
  s.cursor_x = m.console.cursor_x;
  s.cursor_y = m.console.cursor_y;
  s.cursor_visible = m.console.cursor_visible;
  s.fkey_line = m.console.fkey_line_shown;
  s.lines = m.console.lines;
  s.keys = m.fkeys.keys;
  s.pages = m.gfx.pages();
  s.display_on = m.gfx.display_on;
  s.analog = m.gfx.analog;
  s.vectors = m.interrupts.vectors;
  for (size_t i = 0; i < 256; ++i) s.handlers[i] = static_cast<bool>(m.interrupts.handlers[i]);
  s.mask = m.interrupts.master_mask;
  s.bios = m.bios_area.bytes;
  s.sounding = m.beeper.sounding();
  s.frequency = m.beeper.frequency_hz();
  s.ems_free = m.ems.free_pages();
  s.conventional_free = m.conventional.free_bytes();
  return s;
}

// Starts at 1 because keys are numbered from 1; slot 0 of the array is not compared. Length,
// definition and label must all match, so a key that types the right text under a wrong label
// still fails.
bool keys_equal(const Snapshot& a, const Snapshot& b) {
  for (int k = 1; k <= pc98::FunctionKeys::kLastKey; ++k) {
    const auto &x = a.keys[k], &y = b.keys[k];
    if (x.length != y.length || x.definition != y.definition || x.label != y.label) return false;
  }
  return true;
}

bool all_zero(const pc98::Graphics::Page& page) {
  for (const auto& plane : page)
    for (uint8_t b : plane)
      if (b != 0) return false;
  return true;
}

// --- whole machine before and after ----------------------------------------------------------

// The line the notice path prints after its restore.
const std::string kNotice = "[Kelmo Soft Works Logo] ver1.1";

// Text memory after the restore: as before, or, on the notice path, as before with the notice
// written over the cells from the cursor on and the cursor at the start of the next line.
void expect_text_restored(const Snapshot& before, const Snapshot& after, bool notice) {
  // Without the notice nothing may differ, attributes and cells past the screen included, so the
  // whole array is compared at once.
  if (!notice) {
    EXPECT_TRUE(after.text == before.text) << "text memory";
    EXPECT_EQ(after.cursor_x, before.cursor_x);
    EXPECT_EQ(after.cursor_y, before.cursor_y);
    return;
  }
  // Byte offsets of the notice's cells, the end exclusive. A cell takes two bytes, so from the
  // cursor at column 17 that dirty() sets, the 30 characters fill columns 17 to 46, or 60 bytes.
  const int first = TextMemory::cell_offset(before.cursor_x, before.cursor_y);
  const int last =
      TextMemory::cell_offset(before.cursor_x + static_cast<int>(kNotice.size()), before.cursor_y);
  for (int off = 0; off < TextMemory::kSize; ++off) {
    // Folds the attribute half onto the character half, so one range test skips both the codes and
    // the attributes of the notice's cells. Those attributes are therefore not checked here.
    const int cell = off % TextMemory::kAttrOffset;
    if (cell >= first && cell < last) continue;
    ASSERT_EQ(after.text[off], before.text[off]) << "text memory at " << off;
  }
  for (size_t i = 0; i < kNotice.size(); ++i)
    EXPECT_EQ(after.text[first + 2 * i], static_cast<uint8_t>(kNotice[i])) << i;
  // The notice ends in CR LF: from column 17 of row 9 the cursor goes to column 0 of row 10. This
  // holds only while the starting row is not the last one, where the screen would scroll instead.
  EXPECT_EQ(after.cursor_x, 0);
  EXPECT_EQ(after.cursor_y, before.cursor_y + 1);
}

// What the restore gives back of the machine as the user left it (before): the text and the
// pages where the profile has memory to keep them, everything else always.
void expect_restored(const Profile& p, const Snapshot& before, Machine& m, bool notice = false) {
  // The machine is read after the program has ended, so this covers what the restore did together
  // with what ending the program put back.
  const Snapshot after = snapshot(m);
  EXPECT_EQ(after.lines, before.lines);
  EXPECT_TRUE(keys_equal(after, before));
  EXPECT_TRUE(after.cursor_visible);
  if (p.text_kept) {
    expect_text_restored(before, after, notice);
    EXPECT_EQ(after.fkey_line, before.fkey_line);
  } else {
    // Nothing kept: a cleared console with the function-key line shown.
    EXPECT_TRUE(after.fkey_line);
    for (int row = 0; row < m.console.rows(); ++row)
      for (int col = 0; col < TextMemory::kCols; ++col) {
        // With no text to bring back, the cleared console leaves the cursor at the top left, so
        // the notice lands in row 0 from column 0 rather than at the user's old position.
        const bool in_notice = notice && row == 0 && col < static_cast<int>(kNotice.size());
        // A fatal check, so one wrong cell ends the function instead of reporting a whole screen
        // of them; the checks further down are then skipped for this profile.
        ASSERT_EQ(m.tvram.code(col, row), in_notice ? kNotice[col] : 0x20) << col << "," << row;
      }
  }
  if (p.pages_kept) {
    EXPECT_TRUE(after.pages == before.pages) << "graphics pages";
  } else {
    EXPECT_TRUE(all_zero(after.pages[0]) && all_zero(after.pages[1])) << "pages cleared";
  }
  // From here to the draw page the values are fixed, not compared with the earlier snapshot:
  // graphics display off, 8-colour mode with its default palette, and page 0 both shown and drawn
  // on.
  EXPECT_FALSE(after.display_on);
  EXPECT_FALSE(after.analog) << "8-colour mode";
  EXPECT_TRUE(m.palette.digital == pc98::Palette::kDigitalDefault) << "8-colour palette";
  EXPECT_EQ(m.gfx.display_page, 0);
  EXPECT_EQ(m.gfx.draw_page, 0);
  EXPECT_TRUE(after.vectors == before.vectors) << "interrupt vectors";
  EXPECT_TRUE(after.handlers == before.handlers) << "handlers behind the vectors";
  EXPECT_EQ(after.mask, before.mask);
  // The expected area is the earlier one with a single bit cleared. For profiles with bios_bit5
  // set this differs from what the user had; for the others the mask changes nothing.
  auto bios_expected = before.bios;
  bios_expected[pc98::BiosWorkArea::kDisplayFlagByte - pc98::BiosWorkArea::kBase] &= ~0x20;
  EXPECT_TRUE(after.bios == bios_expected) << "BIOS work area: only bit 5 of 0500h cleared";
  // dirty() left the beeper sounding at 440 Hz, so silence and 2000 Hz can only come from the run.
  EXPECT_FALSE(after.sounding);
  EXPECT_EQ(after.frequency, 2000);
  EXPECT_TRUE(m.keyboard.empty());
  EXPECT_EQ(after.ems_free, before.ems_free) << "EMS pages given back";
  // Checked besides the free count, because a handle or block still held need not show in the
  // amount of free memory.
  EXPECT_EQ(m.ems.handles_in_use(), 0u);
  EXPECT_EQ(after.conventional_free, before.conventional_free);
  EXPECT_EQ(m.conventional.blocks_in_use(), 0u);
}

TEST(OpeningSetup, DuringTheRunTheMachineIsTheLogos) {
  for (const Profile& p : kProfiles) {
    SCOPED_TRACE(p.name);
    Machine m(config_of(p));
    dirty(m, p);
    // The checks run inside the body, between set-up and restore, as the state they look at is
    // gone once the program ends. A fatal check leaves only this lambda; the loop goes on with the
    // next profile.
    run_body(m, [&m] {
      opening::display_setup();
      // 25 lines are expected even for profiles that start with 20, since the set-up switches the
      // line mode.
      EXPECT_EQ(m.console.lines, 25);
      EXPECT_FALSE(m.console.fkey_line_shown);
      EXPECT_FALSE(m.console.cursor_visible);
      for (int row = 0; row < 25; ++row)
        for (int col = 0; col < TextMemory::kCols; ++col)
          ASSERT_EQ(m.tvram.code(col, row), 0x20) << col << "," << row;
      EXPECT_TRUE(all_zero(m.gfx.page(0)) && all_zero(m.gfx.page(1)));
      EXPECT_TRUE(m.gfx.analog);
      EXPECT_TRUE(m.gfx.display_on);
      EXPECT_EQ(m.gfx.display_page, 0);
      EXPECT_EQ(m.gfx.draw_page, 0);
      EXPECT_TRUE(m.interrupts.retrace_enabled());
      EXPECT_EQ(m.bios_area.read(0x0500) & 0x20, 0x20);
      for (int k = 1; k <= pc98::FunctionKeys::kLastKey; ++k) {
        const auto& key = m.fkeys.keys[k];
        // Each key is programmed to send two bytes, 7Fh and its own number, so key 3 gives 7Fh
        // 03h. KeysTypedDuringTheRunAreDropped depends on this pair.
        ASSERT_EQ(key.length, 2) << k;
        EXPECT_EQ(key.definition[0], 0x7F) << k;
        EXPECT_EQ(key.definition[1], k) << k;
        if (k <= pc98::FunctionKeys::kFunctionKeys) {
          EXPECT_EQ(std::string(key.label.begin(), key.label.end()), "      ") << k;
        }
      }
      // Ctrl-C does not end the program.
      EXPECT_NO_THROW(m.ctrl_break());
      opening::display_restore();
    });
  }
}

TEST(OpeningSetup, CtrlCEndsTheProgramAgainOnceItHasEnded) {
  Machine m;
  EXPECT_EQ(run_body(m, setup_then_restore), 0);
  // Called outside any running program. The exception shows that the ignoring handler, which
  // lasted through the run, did not outlive it.
  EXPECT_THROW(m.ctrl_break(), pc98::ProgramTerminated) << "MS-DOS put its own handler back";
}

TEST(OpeningSetup, CtrlCTypedDuringTheRunIsIgnored) {
  Machine m;
  bool went_on = false;
  const int status = run_body(m, [&] {
    opening::display_setup();
    // Queued before the output call, so the Ctrl-C is already waiting when con_print looks for it.
    // The flag is set only if that call returns, which tells "ignored" apart from "ended with
    // status 0".
    m.keyboard.push(pc98::keys::kCtrlC.scan, pc98::keys::kCtrlC.code);
    con_print("x");  // character output sees the Ctrl-C
    went_on = true;
    opening::display_restore();
  });
  EXPECT_TRUE(went_on);
  EXPECT_EQ(status, 0);
}

TEST(OpeningSetup, KeysTypedDuringTheRunAreDropped) {
  Machine m;
  int after_restore = 0;
  run_body(m, [&] {
    opening::display_setup();
    // A programmed function key half read (7Fh taken, its key number still waiting), and
    // further keys typed ahead.
    m.keyboard.push(pc98::keys::f(3).scan, pc98::keys::f(3).code);
    Regs r;
    // DOS function 06h with DL = FFh reads a character without waiting and gives AL = 0 when none
    // is there. One call takes only the 7Fh of the pair, so the 03h stays pending outside the
    // keyboard queue.
    r.ax = 0x0600;
    r.dx = 0x00FF;
    int21(r);
    ASSERT_EQ(r.al(), 0x7F);
    m.keyboard.push(pc98::keys::f(1).scan, pc98::keys::f(1).code);
    m.keyboard.push(pc98::keys::letter('a').scan, pc98::keys::letter('a').code);
    opening::display_restore();
    // The same read again after the restore. A leftover 03h, or a byte from F1 or the letter,
    // would show in AL; an empty keyboard queue alone would not reveal the half-read key.
    r.ax = 0x0600;
    r.dx = 0x00FF;
    int21(r);
    after_restore = r.al();
  });
  EXPECT_EQ(after_restore, 0) << "no byte reaches the filer";
  EXPECT_TRUE(m.keyboard.empty());
}

TEST(OpeningSetup, Ext5454FillsWithE1hBeforeTheSnapshotComesBack) {
  for (int lines : {20, 25}) {
    SCOPED_TRACE(lines);
    // Without memory for a snapshot the fill is what is left, in every byte of text memory.
    Config c;
    c.ems_kb = 0;
    c.conventional_free_kb = 0;
    c.text_ext = TextExtension::ext5454;
    c.text_lines = lines;
    Machine m(c);
    // 44h differs from both 20h and E1h, so an untouched byte can be told from a filled one.
    m.tvram.bytes.fill(0x44);
    run_body(m, setup_then_restore);
    // The fill writes 20h into the character half and E1h into the attribute half, as in the step
    // "int18 1600" with dx=E120. Both offsets lie in the last cell of their half, which clearing
    // the visible screen would not reach.
    EXPECT_EQ(m.tvram.bytes[TextMemory::kAttrOffset - 2], 0x20) << "a cell past the screen";
    EXPECT_EQ(m.tvram.bytes[TextMemory::kSize - 2], 0xE1);

    // With a snapshot the text comes back over the fill.
    c.conventional_free_kb = 400;
    // A second machine is needed because the configuration is taken when a machine is built;
    // changing c does not alter the first one.
    Machine k(c);
    k.tvram.bytes.fill(0x44);
    run_body(k, setup_then_restore);
    std::array<uint8_t, TextMemory::kSize> original;
    original.fill(0x44);
    EXPECT_TRUE(k.tvram.bytes == original);
  }
}

TEST(OpeningSetup, PlainMachineWithoutTextModeExtensionNeverFills) {
  Config c;
  c.ems_kb = 0;
  c.conventional_free_kb = 0;
  Machine m(c);
  m.tvram.bytes.fill(0x44);
  run_body(m, setup_then_restore);
  EXPECT_EQ(m.tvram.bytes[TextMemory::kSize - 2], 0x44) << "past the screen, untouched";
}

// --- the order of the steps, from the machine trace ------------------------------------------

std::string hex(int64_t v, int width) {
  // The width is a minimum: 1 at width 2 gives "01", and a longer value keeps all its digits up to
  // the 15 the buffer holds. The ports and registers printed here are far shorter.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*llX", width, static_cast<unsigned long long>(v));
  return buf;
}

// One depth-0 event as a line: its name and arguments; ports, values and registers in hex.
std::string describe(const pc98::TraceEvent& ev) {
  // The values are dereferenced unchecked, so "out" events must carry port and value, and "int"
  // events int, ax and bx, with dx as well for AH = 16h.
  if (ev.op == "out") return "out " + hex(*ev.num("port"), 2) + "=" + hex(*ev.num("value"), 2);
  if (ev.op == "int") {
    std::string s = "int" + hex(*ev.num("int"), 2) + " " + hex(*ev.num("ax"), 4);
    s += " bx=" + hex(*ev.num("bx"), 4);
    // DX is shown only for AH = 16h, where it holds the fill attribute and character. For other
    // calls it is left out, so the tables need not fix a value that does not matter to them.
    if ((*ev.num("ax") >> 8) == 0x16) s += " dx=" + hex(*ev.num("dx"), 4);
    return s;
  }
  std::string s = ev.op;
  for (const auto& [key, value] : ev.args) {
    // Only integer arguments are printed; an argument of another type is dropped without trace
    // from the line.
    if (const auto* n = std::get_if<int64_t>(&value)) s += " " + key + "=" + std::to_string(*n);
  }
  return s;
}

std::vector<std::string> program_steps(Machine& m, const std::function<void()>& body) {
  std::vector<std::string> steps;
  m.trace.set_sink([&steps](const pc98::TraceEvent& ev) {
    // Depth 0 keeps only the outermost events, so a step appears once and not together with the
    // events nested inside it.
    if (ev.depth == 0) steps.push_back(describe(ev));
  });
  run_body(m, body);
  // The sink refers to the local vector, so it must be taken off before the function returns; the
  // machine lives on in the caller.
  m.trace.set_sink({});
  return steps;
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The saves come before screen_open and the page clears, which would otherwise destroy what is to
// be saved. Port A6h selects the page to draw on: page 1 is cleared first, so the logo starts with
// page 0 selected.
const std::vector<std::string> kSetupHead = {
    "break_ignore",      "bios_flag_mark", "text_layer_save fallback=1",
    "pages_save mask=3", "screen_open",    "out A6=01",
    "page_clear",        "out A6=00",      "page_clear",
    "retrace_hook",
};
const std::vector<std::string> kSetupTail = {"fkey_line_hide", "cursor_off", "console_clear",
                                             "fkeys_program"};
// Mirrors the set-up with the pages cleared in the opposite order, 0 then 1. screen_close comes
// before pages_reload, so the user's pages are written after the last clear.
const std::vector<std::string> kRestoreHead = {
    "fkeys_reload",   "console_clear",  "key_flush",  "out A6=00",
    "page_clear",     "out A6=01",      "page_clear", "screen_close",
    "pages_reload",   "retrace_unhook", "out 37=07",  "beep_tone_set frequency=2000",
    "fkey_line_show", "cursor_on",
};
// The text comes back after the line mode and the fill, as either would overwrite it. The BIOS
// mark is taken off last.
const std::vector<std::string> kRestoreTail = {"text_layer_reload", "bios_flag_unmark"};
// Both probes are expected on each machine, whatever extension it has, and once more in the
// restore.
const std::vector<std::string> kProbes = {"int18 0B00 bx=C0A3", "int18 1800 bx=5454"};

TEST(OpeningSetup, StepsComeInTheOrderOfTheTwoTables) {
  struct Case {
    const char* name;
    TextExtension ext;
    int lines;
    std::vector<std::string> save, reload;
  };
  // The line count can be read from the calls: bx=0019 and AL = 19h stand for 25 lines in the
  // set-up, bx=0014 and AL = 14h for 20 in the restore. A plain machine goes through DOS string
  // output instead, and with 25 lines needs no step to go back. The C0A3h case also starts with 20
  // lines.
  const Case cases[] = {
      {"plain, 25 lines", TextExtension::none, 25, {"int18 0B00 bx=0000"}, {}},
      {"plain, 20 lines",
       TextExtension::none,
       20,
       {"int18 0B00 bx=0000", "int21 0900 bx=0000"},
       {"int21 0900 bx=0000"}},
      {"C0A3h",
       TextExtension::c0a3,
       20,
       {"int18 FF03 bx=0000", "int18 FF03 bx=0019", "int18 0A80 bx=C0A3"},
       {"int18 FF03 bx=0014", "int18 0A41 bx=C0A3", "int18 1600 bx=0000 dx=E120"}},
      {"5454h, 25 lines",
       TextExtension::ext5454,
       25,
       {"int18 1801 bx=5454"},
       {"int18 1600 bx=0000 dx=E120"}},
      {"5454h, 20 lines",
       TextExtension::ext5454,
       20,
       {"int18 1801 bx=5454", "int18 1819 bx=5454"},
       {"int18 1814 bx=5454", "int18 1600 bx=0000 dx=E120"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config;
    config.text_ext = c.ext;
    config.text_lines = c.lines;
    Machine m(config);
    const auto steps = program_steps(m, setup_then_restore);
    const auto expected = join(
        {kSetupHead, kProbes, c.save, kSetupTail, kRestoreHead, kProbes, c.reload, kRestoreTail});
    // Whole lists are compared, so an extra, missing or swapped step fails, not just a wrong
    // argument.
    EXPECT_EQ(steps, expected);
  }
}

TEST(OpeningSetup, LineModeEscapesGoThroughDosStringOutput) {
  Config c;
  c.text_lines = 20;
  Machine m(c);
  std::vector<int> lines_at_print;
  run_body(m, [&] {
    opening::display_setup();
    // Taken between set-up and restore: 25 here and 20 after the run show that the mode was
    // changed and then changed back.
    lines_at_print.push_back(m.console.lines);
    opening::display_restore();
  });
  EXPECT_EQ(lines_at_print, std::vector<int>{25});
  EXPECT_EQ(m.console.lines, 20);
}

// --- the notice path -------------------------------------------------------------------------

struct NoticeRun {
  // Starts at -1 so that a result never filled in cannot pass for the successful status 0.
  int status = -1;
  std::string output;
  std::vector<std::string> ops;
};

// Runs the real program with its argument handling, where run_body() runs only a given body. Both
// sinks refer to the local result and are removed before it is returned.
NoticeRun run_opening(Machine& m, const std::vector<std::string>& args) {
  NoticeRun run;
  m.set_console_sink([&run](std::string_view bytes) { run.output.append(bytes); });
  m.trace.set_sink([&run](const pc98::TraceEvent& ev) {
    if (ev.depth == 0) run.ops.push_back(ev.op);
  });
  run.status = kx98::run_program(m, opening::program, args);
  m.trace.set_sink({});
  m.set_console_sink({});
  return run;
}

const std::string kMarker = opening::LaunchMarker;

// tiles_init makes no kit call, so the trace cannot show it; what it leaves is the band colours
// and repaint flags of the tile maps, which only the demo path sets.
bool tile_maps_as_loaded() {
  // A freshly made State serves as the reference, so the check needs no copy of the maps' initial
  // values. It is used after a notice run; after a demo run the maps would differ.
  const opening::State loaded{};
  return std::memcmp(opening::state.TileColourMap, loaded.TileColourMap,
                     sizeof loaded.TileColourMap) == 0 &&
         std::memcmp(opening::state.DirtyMap, loaded.DirtyMap, sizeof loaded.DirtyMap) == 0;
}

TEST(OpeningNotice, AnythingButTheMarkerPrintsTheNoticeLine) {
  // Near misses on both sides: one byte or a two-byte character too many, one or two bytes too
  // few, and the right marker in second place. The last entry takes 20 bytes from the marker's
  // data, so the marker must not be shorter than that.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"kelmo"},
      {kMarker + "X"},
      {kMarker + "\x81\x42"},
      {kMarker.substr(0, kMarker.size() - 1)},
      {kMarker.substr(0, kMarker.size() - 2)},
      {"other", kMarker},
      {std::string(kMarker.data(), 20)},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? std::string("(none)") : args[0]);
    Machine m;
    const NoticeRun run = run_opening(m, args);
    EXPECT_EQ(run.output, "[Kelmo Soft Works Logo] ver1.1\r\n");
    EXPECT_EQ(run.status, 0);
    for (const char* demo : {"palette_apply", "fade_from_white", "text_fill_attr"})
      EXPECT_EQ(std::count(run.ops.begin(), run.ops.end(), demo), 0) << demo;
    EXPECT_TRUE(tile_maps_as_loaded()) << "tiles_init ran";
    // The notice is the last thing the program does, after the whole restore.
    const auto unmark = std::find(run.ops.begin(), run.ops.end(), "bios_flag_unmark");
    // Fatal, because the next line steps one past this iterator, which is not allowed at the end
    // of the list.
    ASSERT_NE(unmark, run.ops.end());
    EXPECT_EQ(std::vector<std::string>(unmark + 1, run.ops.end()),
              (std::vector<std::string>{"con_print", "con_print", "con_print"}));
  }
}

TEST(OpeningNotice, PrintedFromTheRestoredCursorPosition) {
  // Every machine that keeps the text: line modes, extensions, function-key line hidden.
  for (const Profile& p : kProfiles) {
    if (!p.text_kept) continue;
    SCOPED_TRACE(p.name);
    Machine m(config_of(p));
    dirty(m, p);
    // Set after dirty(), which puts the cursor elsewhere. The 30 characters then fill columns 20
    // to 49 of row 7, and the line end moves the cursor to row 8.
    m.console.cursor_x = 20;
    m.console.cursor_y = 7;
    const auto before = m.tvram.bytes;
    run_opening(m, {"no marker"});
    const std::string notice = "[Kelmo Soft Works Logo] ver1.1";
    for (size_t i = 0; i < notice.size(); ++i)
      EXPECT_EQ(m.tvram.code(static_cast<int>(20 + i), 7), static_cast<uint8_t>(notice[i])) << i;
    EXPECT_EQ(m.console.cursor_x, 0);
    EXPECT_EQ(m.console.cursor_y, 8);
    // Everything else on the screen is as it was.
    const int first = TextMemory::cell_offset(20, 7);
    const int last = TextMemory::cell_offset(20 + static_cast<int>(notice.size()), 7);
    // Covers only the character half; the attributes outside the notice are checked by
    // expect_text_restored() in the notice test over all profiles.
    for (int off = 0; off < TextMemory::kAttrOffset; ++off) {
      if (off >= first && off < last) continue;
      ASSERT_EQ(m.tvram.bytes[off], before[off]) << off;
    }
  }
}

// --- the demo path ---------------------------------------------------------------------------

// Only the first argument counts: further ones, the marker among them, change nothing.
TEST(OpeningDemo, FurtherArgumentsAfterTheMarkerChangeNothing) {
  auto trace_of = [](const std::vector<std::string>& args) {
    Machine m;
    std::vector<std::string> lines;
    std::string output;
    // Takes events of all depths as JSON, unlike the step lists above, so two runs count as equal
    // only if their full traces match.
    m.trace.set_sink([&lines](const pc98::TraceEvent& ev) { lines.push_back(to_json(ev)); });
    m.set_console_sink([&output](std::string_view bytes) { output.append(bytes); });
    EXPECT_EQ(kx98::run_program(m, opening::program, args), 0);
    EXPECT_EQ(output, "") << "the demo path prints nothing";
    return lines;
  };
  const auto alone = trace_of({kMarker});
  // Guards the comparisons below: two empty or very short traces would be equal too and prove
  // nothing.
  ASSERT_GT(alone.size(), 1000u);
  EXPECT_TRUE(trace_of({kMarker, "x"}) == alone);
  EXPECT_TRUE(trace_of({kMarker, kMarker, "", "\x81\x42"}) == alone);
}

// --- every profile, every path -----------------------------------------------------------------

// The machine as the user leaves it, a run on it, then what the restore gives back checked
// against the machine before the run: the set-up and restore alone, the notice path and the
// whole animation.
class EveryProfile : public testing::TestWithParam<Profile> {
 protected:
  void expect_run_restores(const std::function<void(Machine&)>& run, bool notice = false) {
    const Profile& p = GetParam();
    Machine m(config_of(p));
    // The order matters: the snapshot has to hold the user's state, so it is taken after dirty()
    // and before the run.
    dirty(m, p);
    const Snapshot before = snapshot(m);
    run(m);
    expect_restored(p, before, m, notice);
  }
};

TEST_P(EveryProfile, SetUpThenRestoreGivesTheMachineBack) {
  // A fatal check inside the lambda leaves only the lambda, so the comparison of the machine still
  // follows and reports its own failures.
  expect_run_restores([](Machine& m) { ASSERT_EQ(run_body(m, setup_then_restore), 0); });
}

TEST_P(EveryProfile, NoticePathGivesTheMachineBack) {
  expect_run_restores(
      [](Machine& m) {
        const NoticeRun run = run_opening(m, {"no marker"});
        ASSERT_EQ(run.status, 0);
        ASSERT_EQ(run.output, kNotice + "\r\n");
      },
      true);
}

TEST_P(EveryProfile, AfterTheAnimationTheRestoreGivesTheMachineBack) {
  expect_run_restores([](Machine& m) {
    const NoticeRun run = run_opening(m, {kMarker});
    ASSERT_EQ(run.status, 0);
    // An exact count of outermost key polls, so a run that stopped early or fell into the notice
    // path fails here instead of passing as a plain set-up and restore.
    ASSERT_EQ(std::count(run.ops.begin(), run.ops.end(), "key_poll"), 120) << "the animation ran";
  });
}

// GoogleTest accepts only letters, digits and underscores here and needs each name to be unique. A
// run of other characters becomes one underscore: "EMS 16 KB, 20 lines" gives
// "EMS_16_KB_20_lines". Profiles whose names differ only in punctuation would therefore clash.
std::string test_name(const testing::TestParamInfo<Profile>& info) {
  std::string name;
  for (char c : info.param.name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

// 60 combinations and 7 corners make 67 profiles, so the three tests above run 201 times in all.
INSTANTIATE_TEST_SUITE_P(Machines, EveryProfile, testing::ValuesIn(kProfiles), test_name);

}  // namespace
