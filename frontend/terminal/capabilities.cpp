/*
 * Finds out how pictures can be drawn on a terminal by putting together its own answers,
 * environment variables and chafa's terminal database. The detection at the end writes the
 * queries, then reads until the device attributes come, the time runs out or a read brings
 * nothing. Each read is added to a buffer from which the parser takes whole replies into a
 * QueryReplies, leaving keys and unfinished replies behind. The choice is then made from plain
 * values without touching the terminal, and the window size the tty reports fills in a cell size
 * that is still unknown. The name tables at the top stand apart from this and turn modes and
 * colours to text and back.
 */
#include "frontend/terminal/capabilities.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/terminal/chafa_library.h"
#include "frontend/terminal/tty.h"

namespace kx98 {

namespace {

using chafa::lib;

constexpr std::pair<const char*, PixelMode> kModes[] = {{"kitty", PixelMode::kitty},
                                                        {"iterm", PixelMode::iterm},
                                                        {"sixel", PixelMode::sixel},
                                                        {"symbols", PixelMode::symbols}};
constexpr std::pair<const char*, Colors> kColors[] = {{"truecolor", Colors::truecolor},
                                                      {"256", Colors::c256},
                                                      {"16", Colors::c16},
                                                      {"2", Colors::c2}};

// Numbers of a CSI reply's parameters ("4;400;640" -> 4, 400, 640).
std::vector<int> numbers(std::string_view s) {
  // Starts with one zero, so empty parameters give {0} and an omitted one counts as 0: "4;;640"
  // gives 4, 0, 640. Callers can therefore read the first element without a check.
  std::vector<int> out{0};
  for (const char c : s) {
    if (c == ';') {
      out.push_back(0);
    } else if (c >= '0' && c <= '9') {
      out.back() = out.back() * 10 + (c - '0');
    }
  }
  return out;
}

// One CSI reply: its private marker ('?' or 0), parameters and final byte.
void take_csi(std::string_view params, char final, QueryReplies& r) {
  const bool priv = !params.empty() && params[0] == '?';
  const std::vector<int> n = numbers(priv ? params.substr(1) : params);
  if (priv && final == 'c') {
    r.answered = true;
    // The first parameter is the terminal's class rather than a feature, so the search starts at
    // the second: "62;4;22" means sixel, while a lone "4" does not.
    for (size_t i = 1; i < n.size(); ++i)
      if (n[i] == 4) r.sixel = true;
    return;
  }
  if (priv && final == 'y') {
    // The mode's state follows its number: 1 is set and 3 permanently set, so "80;1" gives true
    // and "80;2" (reset) gives false.
    if (n.size() >= 2 && n[0] == 80) r.sixel_display_mode = n[1] == 1 || n[1] == 3;
    return;
  }
  if (priv || final != 't' || n.size() < 3) return;
  // These replies give height before width, hence the swap: "6;16;8" becomes a cell 8 wide and 16
  // high. Zero sizes are dropped, which leaves the field empty for the fallbacks.
  if (n[0] == 6 && n[1] > 0 && n[2] > 0) r.cell = CellSize{n[2], n[1]};
  if (n[0] == 4 && n[1] > 0 && n[2] > 0) r.text_area = std::pair{n[2], n[1]};
}

// The reply at the start of s, which starts with ESC: its length (0 while cut off, npos when
// it is no reply but a key).
size_t take_one(std::string_view s, QueryReplies& r) {
  // A lone ESC may be the Escape key or the start of a reply, so it waits for more bytes.
  if (s.size() < 2) return 0;
  if (s[1] == '_') {
    // An APC string up to ST: kitty's answer "ESC _ G i=31;OK ESC \".
    const size_t end = s.find("\x1b\\", 2);
    if (end == std::string_view::npos) return 0;
    const std::string_view body = s.substr(2, end - 2);
    // A refusal is still consumed as a reply, so that it does not turn up as typed keys, but it
    // leaves kitty false.
    if (body.starts_with("G") && body.find(";OK") != std::string_view::npos) r.kitty = true;
    return end + 2;
  }
  if (s[1] != '[') return std::string_view::npos;
  size_t i = 2;
  while (i < s.size() && (std::strchr("?0123456789;$", s[i]) != nullptr)) ++i;
  // Nothing but parameter characters so far: the final byte has yet to come.
  if (i == s.size()) return 0;
  const char final = s[i];
  // Replies end in c (device attributes), t (sizes) or $ y (a mode); none of them is a key.
  if (final != 'c' && final != 't' && final != 'y') return std::string_view::npos;
  std::string_view params = s.substr(2, i - 2);
  if (final == 'y') {
    if (!params.ends_with('$')) return std::string_view::npos;
    params.remove_suffix(1);
  }
  take_csi(params, final, r);
  return i + 1;
}

}  // namespace

std::optional<PixelMode> pixel_mode_named(std::string_view name) {
  for (const auto& [n, m] : kModes)
    if (name == n) return m;
  return std::nullopt;
}

std::optional<Colors> colors_named(std::string_view name) {
  for (const auto& [n, c] : kColors)
    if (name == n) return c;
  return std::nullopt;
}

const char* pixel_mode_name(PixelMode mode) {
  for (const auto& [n, m] : kModes)
    if (mode == m) return n;
  return "";
}

const char* colors_name(Colors colors) {
  for (const auto& [n, c] : kColors)
    if (colors == c) return n;
  return "";
}

std::string capability_queries() {
  // kitty's query: a 1 x 1 image it only checks (a=q) and answers for; the sizes; sixel
  // display mode; then the
  // device attributes, answered by every terminal, so that their answer ends the wait.
  return "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
         "\x1b[14t\x1b[16t\x1b[?80$p"
         "\x1b[c";
}

// Goes through the buffer once and rebuilds it from what is not a reply, in its old order, so it
// can be called again after each read.
void take_replies(std::string& bytes, QueryReplies& replies) {
  std::string rest;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != 0x1b) {
      rest += bytes[i++];
      continue;
    }
    const size_t n = take_one(std::string_view(bytes).substr(i), replies);
    // Everything from this ESC on is kept, since where the reply ends is not known yet.
    if (n == 0) {
      // Cut off: kept for the next read.
      rest.append(bytes, i, std::string::npos);
      break;
    }
    if (n == std::string_view::npos) {
      // Moves the ESC alone; the rest of the key follows as ordinary bytes, so an arrow key's ESC
      // [ A comes through whole.
      rest += bytes[i++];
      continue;
    }
    i += n;
  }
  bytes = std::move(rest);
}

Capabilities choose_capabilities(const QueryReplies& r, const TermEnvironment& env, int cols,
                                 int rows) {
  Capabilities c;
  c.sixel_display_mode = r.sixel_display_mode;
  const bool iterm =
      env.term_program == "iTerm.app" || env.term_program == "WezTerm" || env.db_iterm;
  // Any one sign is enough, so a terminal whose answer never came can still be known by its
  // environment. The tests run from the most preferred mode down, and symbols stays when none
  // holds.
  if (r.kitty || env.db_kitty || env.term.find("kitty") != std::string::npos) {
    c.mode = PixelMode::kitty;
  } else if (iterm) {
    c.mode = PixelMode::iterm;
  } else if (r.sixel || env.db_sixel) {
    c.mode = PixelMode::sixel;
  }
  if (env.colorterm == "truecolor" || env.colorterm == "24bit" || env.db_truecolor) {
    c.colors = Colors::truecolor;
  } else if (env.db_256 || env.term.find("256color") != std::string::npos) {
    c.colors = Colors::c256;
  }
  if (r.cell) {
    c.cell = *r.cell;
    c.cell_known = true;
  } else if (r.text_area && cols > 0 && rows > 0 && r.text_area->first >= cols &&
             r.text_area->second >= rows) {
    // With "4;400;640" and 80 x 25 cells this gives 640 / 80 = 8 by 400 / 25 = 16. The condition
    // above rules out dividing by zero and a quotient of 0.
    c.cell = CellSize{r.text_area->first / cols, r.text_area->second / rows};
    c.cell_known = true;
  }
  return c;
}

namespace {

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

TermEnvironment environment() {
  TermEnvironment e;
  e.term = env_or_empty("TERM");
  e.colorterm = env_or_empty("COLORTERM");
  e.term_program = env_or_empty("TERM_PROGRAM");
  ChafaTermInfo* info = lib().chafa_term_db_detect(lib().chafa_term_db_get_default(), environ);
  e.db_kitty = lib().chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1);
  e.db_iterm = lib().chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE);
  e.db_sixel = lib().chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS);
  e.db_truecolor = lib().chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT);
  e.db_256 = lib().chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256);
  lib().chafa_term_info_unref(info);
  return e;
}

}  // namespace

Capabilities detect_capabilities(Tty& tty, int timeout_ms, std::string& typed) {
  QueryReplies replies;
  tty.write(capability_queries());
  tty.drain(timeout_ms);
  // Set after the drain, so time spent sending the queries is not taken from the wait for answers.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string bytes;
  while (!replies.answered) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - std::chrono::steady_clock::now())
                          .count();
    pollfd pfd{tty.in(), POLLIN, 0};
    // The test of left comes first because poll takes a negative timeout as no limit at all.
    // Giving up here is no error: the replies taken so far still count.
    if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0) break;
    char buf[512];
    const ssize_t n = read(tty.in(), buf, sizeof buf);
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    take_replies(bytes, replies);
  }
  // What remains is keys and possibly an unfinished reply, added after whatever the caller already
  // had in typed.
  typed += bytes;
  const Tty::Size size = tty.size();
  Capabilities c = choose_capabilities(replies, environment(), size.cols, size.rows);
  if (!c.cell_known && size.xpixel > 0 && size.ypixel > 0) {
    c.cell = CellSize{size.xpixel / size.cols, size.ypixel / size.rows};
    c.cell_known = c.cell.width > 0 && c.cell.height > 0;
    // Fewer pixels than cells divide to 0, as 60 / 80 does; the default cell then replaces the
    // unusable one.
    if (!c.cell_known) c.cell = CellSize{};
  }
  return c;
}

}  // namespace kx98
