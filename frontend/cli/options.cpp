/*
 * Turns the command lines of play, record, shot, run and marker into their options structures, and
 * builds the help texts. Each parse walks its arguments once with an ArgWalk and returns false as
 * soon as it meets --help, true when the whole line holds. A refusal is a Failure, to which
 * guarded adds where to find the help. Since options come in any order, most checks that join
 * several of them wait until the walk is done. After a refusal or a false return the structure may
 * be partly filled.
 */
#include "frontend/cli/options.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "frontend/app/arg_walk.h"
#include "frontend/app/distinct_outputs.h"
#include "frontend/app/i18n.h"
#include "frontend/player/host_keys.h"
#include "frontend/terminal/capabilities.h"

namespace kx98 {

namespace {

// For the windows of play and run; record and shot take kMaxRecordingScale instead.
constexpr uint32_t kMaxScale = 16;
constexpr uint32_t kMaxFps = 240;

// The format OUT's extension names, which --format must agree with, and the video options
// only the formats that take them.
void check_recording_format(RecordOptions& out, std::optional<RecordingFormat> given) {
  // An extension that is there must be a known one, and must agree with --format when both are
  // given: for a.webm, --format mp4 is refused and no --format means webm.
  const std::string ext = extension_of(out.out);
  std::optional<RecordingFormat> named;
  if (!ext.empty()) {
    named = format_of_extension(ext);
    if (!named)
      throw Failure{kUsageStatus, trf("'{0}': .{1} is not a recording's extension (.gif, .webp, "
                                      ".png, .apng, .mp4, .webm)",
                                      out.out, ext)};
  }
  if (given && named && *given != *named)
    throw Failure{kUsageStatus, trf("--format {0} does not match the extension of '{1}'",
                                    format_name(*given), out.out)};
  // When both are set they are equal by now, so the order of the two does not matter here; GIF is
  // left for when neither is.
  out.format = given ? *given : named ? *named : RecordingFormat::gif;
  const VideoOptions& v = out.video;
  if (!is_video(out.format)) {
    // A negative crf and a zero fps mean not given: 0 is a value --crf takes, while --fps starts
    // at 1.
    if (v.crf >= 0) throw Failure{kUsageStatus, tr("--crf is for mp4 and webm only")};
    if (v.fps > 0) throw Failure{kUsageStatus, tr("--fps is for mp4 and webm only")};
    if (v.aspect) throw Failure{kUsageStatus, tr("--aspect is for mp4 and webm only")};
    if (v.lossless)
      throw Failure{kUsageStatus,
                    tr("--lossless is for mp4 and webm only (the others are lossless)")};
    return;
  }
  if (out.once)
    throw Failure{kUsageStatus, tr("--once is for the animations: a video does not loop")};
  if (v.crf >= 0 && v.lossless)
    throw Failure{kUsageStatus, tr("--crf and --lossless do not go together")};
  // record_option takes --crf up to 63, the VP9 range, because the format may not be known yet;
  // the H.264 limit is applied here. --crf 60 passes for webm and is refused for mp4.
  if (out.format == RecordingFormat::mp4 && v.crf > 51)
    throw Failure{kUsageStatus, tr("--crf: H.264 takes 0 to 51")};
}

// Runs a subcommand's parse, pointing every refusal to the subcommand's help. False when
// --help was asked for.
bool guarded(const char* sub, const std::function<bool()>& parse) {
  // Only a Failure is caught; it keeps its status and its message grows, as in "missing --at
  // SECONDS (see kx98 shot --help)". Other exceptions pass through unchanged.
  try {
    return parse();
  } catch (const Failure& e) {
    throw Failure{e.status, trf("{0} (see kx98 {1} --help)", e.message, sub)};
  }
}

// --window, --terminal and the terminal's own options; false for another option.
bool play_screen_option(const std::string& name, ArgWalk& w, PlayOptions& out) {
  if (name == "--window" || name == "--terminal") {
    w.no_value(name);
    const auto screen =
        name == "--window" ? PlayOptions::Screen::window : PlayOptions::Screen::terminal;
    // automatic means that neither was named so far, so the first of the two sets the screen, and
    // naming the same one again passes this check.
    if (out.screen != PlayOptions::Screen::automatic && out.screen != screen)
      throw Failure{kUsageStatus, tr("--window and --terminal exclude each other")};
    out.screen = screen;
  } else if (name == "--terminal-mode") {
    // The text is kept, not the mode it names: an empty one stands for not given, which
    // parse_play's last check relies on.
    out.terminal_mode = w.value(name);
    if (!pixel_mode_named(out.terminal_mode))
      throw Failure{
          kUsageStatus,
          trf("--terminal-mode {0}: not one of kitty, iterm, sixel, symbols", out.terminal_mode)};
  } else if (name == "--colors") {
    out.colors = w.value(name);
    if (!colors_named(out.colors))
      throw Failure{kUsageStatus,
                    trf("--colors {0}: not one of truecolor, 256, 16, 2", out.colors)};
  } else {
    // Nothing has been taken from w on this path, so the caller can still refuse the name.
    return false;
  }
  return true;
}

}  // namespace

bool parse_play(const std::vector<std::string>& args, PlayOptions& out) {
  return guarded("play", [&] {
    ArgWalk w(args);
    while (!w.done()) {
      const auto name = w.option();
      // play takes no positional argument, so the first one ends the parse with a refusal.
      if (!name) throw unexpected_argument(w.peek());
      // Help wins over whatever follows it on the line, but a mistake before it has already been
      // thrown.
      if (*name == "--help" || *name == "-h") return false;
      if (*name == "--") continue;
      // The machine's options are tried first, so a name that machine_option takes never reaches
      // the chain below.
      if (machine_option(*name, w, out.machine)) continue;
      if (*name == "--scale") {
        out.scale = static_cast<int>(parse_count(w.value(*name), 1, kMaxScale, *name));
      } else if (*name == "--aspect") {
        w.no_value(*name);
        out.aspect = true;
      } else if (*name == "--stats") {
        w.no_value(*name);
        out.stats = true;
      } else if (*name == "--smooth") {
        w.no_value(*name);
        out.smooth = true;
      } else if (*name == "--fullscreen") {
        w.no_value(*name);
        out.fullscreen = true;
      } else if (*name == "--screenshot-dir" || *name == "--shot-dir") {
        // --shot-dir: the option's first name, kept for the command lines that use it.
        out.screenshot_dir = w.value(*name);
        if (out.screenshot_dir.empty())
          throw Failure{kUsageStatus, trf("{0} needs a directory", *name)};
      } else if (*name == "--ready-fd") {
        // Only the range is checked here, not whether the descriptor is open.
        out.ready_fd = static_cast<int>(parse_count(w.value(*name), 0, 65535, *name));
      } else if (!play_screen_option(*name, w, out)) {
        throw unknown_option(*name);
      }
    }
    // Checked after the walk, as --colors may come before --window. Only a named --window rules
    // the terminal's options out; with the choice left automatic they are accepted, since the
    // terminal may still be the one used.
    if (out.screen == PlayOptions::Screen::window &&
        (!out.terminal_mode.empty() || !out.colors.empty()))
      throw Failure{kUsageStatus,
                    tr("--terminal-mode and --colors are for the terminal, not --window")};
    return true;
  });
}

namespace {

// The latest machine time a run can reach before it is stopped, as a --from, --to or --at.
void refuse_past_limit(const std::string& option, uint64_t t_ns, const MachineOptions& m,
                       const std::string& as_given = "") {
  // A time equal to the limit passes: with --max-machine-seconds 60, --at 60 gets through and --at
  // 61 is refused. as_given repeats the time as the user typed it; without it the text is made
  // from the nanoseconds.
  if (t_ns > m.max_machine_ns)
    throw Failure{
        kUsageStatus,
        trf("{0} {1} is past the machine-time limit, --max-machine-seconds {2}", option,
            as_given.empty() ? seconds_text(t_ns) : as_given, seconds_text(m.max_machine_ns))};
}

// Takes one of record's own options if name is one; false otherwise.
bool record_option(const std::string& name, ArgWalk& w, RecordOptions& out,
                   std::optional<RecordingFormat>& format) {
  if (name == "--png-dir") {
    out.png_dir = w.value(name);
    if (out.png_dir.empty()) throw Failure{kUsageStatus, tr("--png-dir needs a directory name")};
  } else if (name == "--once" || name == "--force" || name == "--lossless" || name == "--aspect") {
    w.no_value(name);
    // One branch serves four flags, and the last arm takes the name that is left: a name added to
    // the condition above needs its own arm here, or it would set lossless.
    bool& flag = name == "--once"     ? out.once
                 : name == "--force"  ? out.force
                 : name == "--aspect" ? out.video.aspect
                                      : out.video.lossless;
    flag = true;
  } else if (name == "--format") {
    const std::string v = w.value(name);
    // The format stays apart from out.format until the walk is done, because OUT may come later
    // and its extension has to agree.
    format = format_named(v);
    if (!format)
      throw Failure{kUsageStatus,
                    trf("--format: '{0}' is not one of gif, webp, apng, mp4, webm", v)};
  } else if (name == "--crf") {
    out.video.crf = static_cast<int>(parse_count(w.value(name), 0, 63, name));
  } else if (name == "--fps") {
    out.video.fps = parse_count(w.value(name), 1, kMaxFps, name);
  } else if (name == "--from") {
    // Bounded here by kMaxSeconds alone; check_stretch holds both times to the machine's limit,
    // which a later --max-machine-seconds may still set.
    out.from_ns = parse_seconds(w.value(name), kMaxSeconds, name);
  } else if (name == "--to") {
    out.to_ns = parse_seconds(w.value(name), kMaxSeconds, name);
  } else if (name == "--scale") {
    out.scale = static_cast<int>(parse_count(w.value(name), 1, kMaxRecordingScale, name));
  } else {
    return false;
  }
  return true;
}

// A stretch that holds some machine time, all of it within the limit.
void check_stretch(const RecordOptions& out, bool from_given) {
  refuse_past_limit("--from", out.from_ns, out.machine);
  // Without --to there is no end to compare. to_ns is optional, so that --to 0 is not mistaken for
  // this.
  if (!out.to_ns) return;
  refuse_past_limit("--to", *out.to_ns, out.machine);
  // The stretch must have a length: --from 2 --to 2 is refused, as is --from 3 --to 2.
  if (*out.to_ns > out.from_ns) return;
  // Without --from the start is 0, so the only --to left here is 0; the message then does not
  // speak of a --from that was not typed.
  if (!from_given)
    throw Failure{kUsageStatus, tr("--to 0 leaves nothing to record: the recording starts at 0")};
  throw Failure{kUsageStatus, trf("--from {0} is not before --to {1}", seconds_text(out.from_ns),
                                  seconds_text(*out.to_ns))};
}

}  // namespace

bool parse_record(const std::vector<std::string>& args, RecordOptions& out) {
  return guarded("record", [&] {
    ArgWalk w(args);
    std::optional<RecordingFormat> format;
    bool from_given = false;
    while (!w.done()) {
      const auto name = w.option();
      if (!name) {
        // An empty out.out means no OUT yet, so it is the second positional that is unexpected.
        if (!out.out.empty()) throw unexpected_argument(w.peek());
        out.out = w.positional();
        continue;
      }
      if (*name == "--help" || *name == "-h") return false;
      if (*name == "--") continue;
      if (machine_option(*name, w, out.machine)) continue;
      if (!record_option(*name, w, out, format)) throw unknown_option(*name);
      // Remembered apart from from_ns, whose value 0 cannot tell --from 0 from no --from.
      from_given |= *name == "--from";
    }
    if (out.out.empty()) throw Failure{kUsageStatus, tr("missing the output file OUT")};
    // Settles out.format, which the walk itself does not set.
    check_recording_format(out, format);
    check_stretch(out, from_given);
    // Each output is listed with a name to call it by, such as OUT.gif. Standard output is no
    // file, so - goes in as an empty path.
    const std::string ext = extension_of(out.out);
    refuse_shared_outputs({{ext.empty() ? "OUT" : "OUT." + ext, out.out == "-" ? "" : out.out},
                           {"--trace", out.machine.trace_path},
                           {"--png-dir", out.png_dir, true}});
    return true;
  });
}

namespace {

// A shot's time in its file's name: seconds with at least three decimals, and as many more as
// it was given with, so that no two times share a name ("1.000s", "2.500s", "0.0175s").
std::string shot_time_text(uint64_t ns) {
  // Adding a whole second in nanoseconds keeps the fraction's leading zeros: 17500000 becomes
  // 1017500000, and 017500000 without its first digit. Cutting the trailing zeros then leaves
  // 0175, so the time reads 0.0175s.
  std::string digits = std::to_string(1'000'000'000ull + ns % 1'000'000'000ull).substr(1);
  // At a whole second there is no digit but 0: find_last_not_of returns npos, whose + 1 wraps to
  // 0, and the minimum of 3 gives 000.
  digits.resize(std::max<size_t>(digits.find_last_not_of('0') + 1, 3));
  return std::to_string(ns / 1'000'000'000ull) + "." + digits + "s";
}

// OUT with the time before its extension: "s.png" at 1 s is "s-1.000s.png".
std::string shot_path(const std::string& out, uint64_t ns) {
  const std::string ext = extension_of(out);
  // The name is split before the dot of its extension, or at its end when it has none. s.png is 5
  // long, and less 3 and 1 that gives 1; a plain s at 1 s becomes s-1.000s.
  const size_t stem = ext.empty() ? out.size() : out.size() - ext.size() - 1;
  return out.substr(0, stem) + "-" + shot_time_text(ns) + out.substr(stem);
}

// --at's value: one time or a comma-separated list of them, each taken once.
void add_shot_times(const std::string& value, ShotOptions& out) {
  // For 1,2.5 the first round takes the text from 0 up to the comma at 1, the second takes the
  // rest from 2. A comma at the very end gives one more round with an empty text, since substr
  // still accepts a start equal to the size.
  size_t at = 0;
  for (;;) {
    const size_t comma = value.find(',', at);
    const std::string text = value.substr(at, comma == std::string::npos ? comma : comma - at);
    const uint64_t ns = parse_seconds(text, kMaxSeconds, "--at");
    // Compared in nanoseconds rather than as text, and against the times of earlier --at options
    // too, since out.shots gathers them all. Two equal times would name the same file.
    for (const ShotOptions::Shot& shot : out.shots)
      if (shot.at_ns == ns)
        throw Failure{kUsageStatus, trf("--at {0} is a time given twice", text)};
    // Tested before the time is added, so the list can hold exactly kMaxShots.
    if (out.shots.size() == kMaxShots)
      throw Failure{kUsageStatus,
                    trf("--at: at most {0} times (every frame: kx98 record --png-dir)", kMaxShots)};
    // The path stays empty until name_shots, as OUT may come after --at.
    out.shots.push_back({ns, text, ""});
    if (comma == std::string::npos) return;
    at = comma + 1;
  }
}

// Where each shot goes, none of them where another output goes.
void name_shots(ShotOptions& out) {
  const std::string ext = extension_of(out.out);
  if (!ext.empty() && ext != "png")
    throw Failure{kUsageStatus, trf("'{0}': a shot is a PNG, named .png", out.out)};
  std::vector<NamedOutput> outputs{{"--trace", out.machine.trace_path}};
  // A single shot goes to OUT itself, without its time in the name, and may go to standard output.
  // parse_shot has already refused an empty list, which would otherwise fall into the other
  // branch.
  if (out.shots.size() == 1) {
    out.shots[0].path = out.out;
    outputs.push_back({"OUT.png", out.out == "-" ? "" : out.out});
  } else {
    if (out.out == "-")
      throw Failure{kUsageStatus, tr("several times are several files: OUT.png cannot be -")};
    // OUT itself is not listed here, as no file of exactly that name is written.
    for (ShotOptions::Shot& shot : out.shots) {
      shot.path = shot_path(out.out, shot.at_ns);
      outputs.push_back({trf("the shot {0}", shot.path), shot.path});
    }
  }
  refuse_shared_outputs(outputs);
}

}  // namespace

bool parse_shot(const std::vector<std::string>& args, ShotOptions& out) {
  return guarded("shot", [&] {
    ArgWalk w(args, {"--key-at", "--at"});
    while (!w.done()) {
      const auto name = w.option();
      if (!name) {
        if (!out.out.empty()) throw unexpected_argument(w.peek());
        out.out = w.positional();
        continue;
      }
      if (*name == "--help" || *name == "-h") return false;
      if (*name == "--") continue;
      if (machine_option(*name, w, out.machine)) continue;
      if (*name == "--at") {
        add_shot_times(w.value(*name), out);
      } else if (*name == "--scale") {
        out.scale = static_cast<int>(parse_count(w.value(*name), 1, kMaxRecordingScale, *name));
      } else {
        throw unknown_option(*name);
      }
    }
    if (out.out.empty()) throw Failure{kUsageStatus, tr("missing the output file OUT.png")};
    if (out.shots.empty()) throw Failure{kUsageStatus, tr("missing --at SECONDS")};
    // The machine would be stopped before it got there.
    for (const ShotOptions::Shot& shot : out.shots)
      refuse_past_limit("--at", shot.at_ns, out.machine, shot.at_text);
    // Comes last, since the paths need both OUT and the full list of times: a single time is named
    // differently from several.
    name_shots(out);
    return true;
  });
}

namespace {

// Takes one of run's own options if name is one; false otherwise.
bool run_option(const std::string& name, ArgWalk& w, RunOptions& out) {
  // --help and -- are left to the callers. A bad value leaves here as a Failure, and own_option
  // counts on that to recognise the option all the same.
  if (machine_option(name, w, out.machine)) return true;
  if (name == "--window") {
    w.no_value(name);
    out.window = true;
  } else if (name == "--realtime") {
    w.no_value(name);
    out.realtime = true;
  } else if (name == "--scale") {
    out.scale = static_cast<int>(parse_count(w.value(name), 1, kMaxScale, name));
  } else if (name == "--aspect") {
    w.no_value(name);
    out.aspect = true;
  } else {
    return false;
  }
  return true;
}

// The name of run's own option that a program's argument is spelled as, or nullopt. Asked
// of run's parse itself, so that no option is missed: one it takes, or refuses for its value,
// is one of its own.
std::optional<std::string> own_option(const std::string& arg) {
  // run_option does not know these two, which parse_run answers itself.
  if (arg == "--help" || arg == "-h") return arg;
  // The 0 is there for an option that needs a value. --scale reads it and is refused, as 0 is
  // below 1, which still shows that it is an option; --window leaves it unread.
  const std::vector<std::string> probe{arg, "0"};
  ArgWalk w(probe);
  const auto name = w.option();
  if (!name || *name == "--") return std::nullopt;
  // The probe writes into a throwaway structure, so that testing an argument leaves the real
  // options as they are.
  RunOptions scratch;
  try {
    // There are three outcomes: false means no option of run's and gives nullopt, while true and a
    // Failure both go on to return the name.
    if (!run_option(*name, w, scratch)) return std::nullopt;
  } catch (const Failure&) {
  }
  return name;
}

}  // namespace

bool parse_run(const std::vector<std::string>& args, RunOptions& out) {
  return guarded("run", [&] {
    ArgWalk w(args);
    while (!w.done()) {
      const auto name = w.option();
      if (!name) {
        // The first positional is PROGRAM and ends kx98's options: in run --window opening --scale
        // 2, --window is taken here and --scale 2 goes to opening.
        out.program = w.positional();
        out.args = w.rest();
        // The arguments still go to the program as they are; misplaced only notes them. --scale 2
        // adds one entry, since the 2 is no option.
        for (const std::string& arg : out.args) {
          if (const auto own = own_option(arg)) out.misplaced.push_back(*own);
        }
        break;
      }
      if (*name == "--help" || *name == "-h") return false;
      if (*name == "--") {
        // A lone -- at the end leaves program empty, which is refused below as a missing PROGRAM.
        if (w.done()) break;
        // own_option is not asked on this path: misplaced stays empty, so the arguments after --
        // draw no warning.
        out.program = w.positional();
        out.args = w.rest();
        break;
      }
      if (!run_option(*name, w, out)) throw unknown_option(*name);
    }
    // This also catches a PROGRAM given as an empty argument.
    if (out.program.empty())
      throw Failure{kUsageStatus, tr("missing the PROGRAM (opening or definit)")};
    // definit writes kx.def in the current directory.
    if (out.program == "definit")
      refuse_shared_outputs(
          {{"--trace", out.machine.trace_path}, {tr("definit's kx.def"), "kx.def"}});
    return true;
  });
}

bool parse_marker(const std::vector<std::string>& args, MarkerOptions& out) {
  return guarded("marker", [&] {
    ArgWalk w(args);
    while (!w.done()) {
      const auto name = w.option();
      // Like play, marker takes no positional argument.
      if (!name) throw unexpected_argument(w.peek());
      if (*name == "--help" || *name == "-h") return false;
      if (*name == "--") continue;
      if (*name == "--raw") {
        w.no_value(*name);
        out.raw = true;
      } else {
        throw unknown_option(*name);
      }
    }
    return true;
  });
}

// The commands are written out here, apart from the kSubcommands table in kx98_main.cpp, so a new
// subcommand has to be added in both places.
std::string usage_text() {
  return tr(
      "usage: kx98 COMMAND [OPTIONS]\n"
      "The Kelmo Filer's opening logo and definition-file initializer\n"
      "on an emulated PC-9801.\n\n"
      "Commands:\n"
      "  play      show the opening logo in a window or the terminal, in real time\n"
      "  record    record the opening logo (virtual time): GIF, WebP, APNG, MP4, WebM\n"
      "  shot      write the screen at one machine time as a PNG\n"
      "  run       run opening or definit with arguments\n"
      "  marker    print the LaunchMarker the filer starts the logo with\n"
      "  def       show, check, compare, build and edit a kx.def\n\n"
      "  kx98 help COMMAND      options of a command (as kx98 COMMAND --help)\n"
      "  kx98 --version         version, copyright and licence\n\n"
      "Exit status: 0 done, 1 failed while running (an output that cannot be written,\n"
      "no window, a run past --max-machine-seconds), 2 a refused command line. kx98 run\n"
      "exits with the program's status when it ran to its end; kx98 def check and diff\n"
      "exit 1 for what they find and 2 for any failure (see kx98 run --help and\n"
      "kx98 def --help).\n"
      "Messages on standard error start with the command's name: \"kx98 run: ...\".\n");
}

std::string play_help() {
  std::string keys = tr("HOST KEYS (F12, then the key; every other key goes to the machine):\n");
  // The rows are built from host_key_help's entries, so the help follows that list without a
  // second copy of the keys.
  for (const HostKeyHelp& h : host_key_help()) {
    std::string line = std::string("  ") + h.keys;
    // Starts the second column at 34 characters. resize also cuts, so a keys text has to stay
    // within 32 characters, and shorter still to leave a gap.
    line.resize(34, ' ');
    keys += line + tr(h.what) + "\n";
  }
  // Joined from pieces because the key rows and machine_options_help are made at run time and
  // stand between the fixed texts, each of which is translated on its own.
  return std::string(
             tr("usage: kx98 play [--window | --terminal] [--scale N] [--aspect] [--smooth]\n"
                "                 [--fullscreen] [--terminal-mode MODE] [--colors COLORS]\n"
                "                 [--screenshot-dir DIR] [--ready-fd N] [--stats]\n"
                "                 [MACHINE OPTIONS]\n"
                "Shows the opening logo in a window in real time, started as the filer starts it.\n"
                "Any key ends the animation; closing the window counts as a key, a second close\n"
                "quits at once. The picture fills the window keeping its shape.\n"
                "With no display (DISPLAY, WAYLAND_DISPLAY) and standard output a terminal, or\n"
                "with --terminal, the logo plays in the terminal instead (over SSH too): drawn\n"
                "by chafa in the best way the terminal offers, found by asking it; Ctrl-C ends\n"
                "the animation there, a second Ctrl-C quits at once.\n\n"
                "  --window              a window, even with no display named\n"
                "  --terminal            the terminal, even with a display\n"
                "  --terminal-mode MODE  kitty, iterm, sixel or symbols; how the terminal draws:\n"
                "                        kitty's graphics, iTerm2's inline images, sixel, or\n"
                "                        character cells (block symbols in colour); default:\n"
                "                        the best the terminal answers for\n"
                "  --colors COLORS       truecolor, 256, 16 or 2; the character cells' colours\n"
                "                        (default: from COLORTERM, TERM, chafa's terminal list)\n"
                "  --scale N             first window size in multiples of 640 x 400 (default 2),\n"
                "                        at most what the display holds\n"
                "  --aspect              the 4:3 shape of the original monitor (640 x 480)\n"
                "  --smooth              smooth scaling instead of whole pixels\n"
                "  --fullscreen          start in fullscreen\n"
                "  --screenshot-dir DIR  where screenshots go (default: the current directory);\n"
                "                        xdg-pictures: the pictures directory (xdg-user-dir\n"
                "                        PICTURES), ./xdg-pictures a directory of that name\n"
                "  --shot-dir DIR        the same: --screenshot-dir's earlier name\n"
                "  --ready-fd N          write a line to file descriptor N once the window shows\n"
                "                        its first picture (\"ready\" and the X11 window id; in\n"
                "                        the terminal \"ready\" once it is written)\n"
                "  --stats               print frame and timing figures on standard error (in the\n"
                "                        terminal also the frames and bytes sent)\n\n")) +
         keys + "\n" + machine_options_help() +
         tr("\nEXIT STATUS:\n"
            "  0 when the animation ended, 1 when kx98 failed while running (no window, an\n"
            "  output that cannot be written), 2 for a refused command line; 130 after a\n"
            "  second close or SIGINT, 143 after SIGTERM, and in the terminal 129 after\n"
            "  SIGHUP or when the terminal went away, all of which quit at once.\n");
}

namespace {

// The formats this kx98 was built without, as a line of the help; empty when it has them all.
std::string missing_formats_line() {
  std::string names;
  // GIF is not asked about. missing_support returns an empty text for a format that is built in,
  // so a format goes on the line when its text is not empty.
  for (const RecordingFormat f : {RecordingFormat::webp, RecordingFormat::apng,
                                  RecordingFormat::mp4, RecordingFormat::webm}) {
    if (missing_support(f).empty()) continue;
    names += names.empty() ? "" : ", ";
    names += format_name(f);
  }
  // record_help adds a newline after this either way, so a blank line still parts the formats from
  // the options.
  return names.empty() ? "" : trf("  (not built into this kx98: {0})\n", names);
}

}  // namespace

std::string record_help() {
  // The ranges in these texts are literals: 0-51 and 0-63 for --crf, 1-240 for --fps, 1-8 for
  // --scale. They have to be changed along with check_recording_format, record_option and the
  // constants these use.
  return std::string(
             tr("usage: kx98 record OUT [--format FORMAT] [--crf N | --lossless] [--fps N]\n"
                "                   [--aspect] [--from SECONDS] [--to SECONDS] [--scale N]\n"
                "                   [--png-dir DIR [--force]] [--once] [MACHINE OPTIONS]\n"
                "Runs the opening logo in virtual time and records everything the screen showed\n"
                "with the machine's timing, followed by one second of the screen it leaves. OUT's\n"
                "extension chooses the format; OUT - writes to standard output (a GIF unless\n"
                "--format says).\n\n"
                "  .gif                  animated GIF, exact colours, delays in 1/100 s\n"
                "  .webp                 animated lossless WebP, delays in 1/1000 s\n"
                "  .png, .apng           animated PNG (APNG), lossless, delays in 1/1000 s\n"
                "  .mp4                  H.264 video, 4:2:0 as browsers play it, each frame at\n"
                "                        its own machine time in 1/1000 s, the last held to the\n"
                "                        end\n"
                "  .webm                 VP9 video, likewise\n")) +
         missing_formats_line() + "\n" +
         std::string(
             tr("  --format FORMAT       gif, webp, apng, mp4 or webm; must agree with OUT's\n"
                "                        extension\n"
                "  --crf N               video quality, lower is better: H.264 0-51 (default 18),\n"
                "                        VP9 0-63 (default 32); the defaults look lossless\n"
                "  --lossless            video with every pixel exact (H.264 RGB, VP9 4:4:4 RGB);\n"
                "                        browsers and many players do not play these\n"
                "  --fps N               video at a constant N frames a second (1-240) instead of\n"
                "                        the machine's own timing\n"
                "  --aspect              video shown in the 4:3 shape of the original monitor\n"
                "                        (the 640 x 400 pixels kept, marked 5:6)\n"
                "  --from SECONDS        record from this machine time on: the first frame is the\n"
                "                        shot of that time (kx98 shot), the frames after it as in\n"
                "                        the whole recording (default 0)\n"
                "  --to SECONDS          end the recording at this machine time, even past the\n"
                "                        program's end (its last screen goes on); a screen that\n"
                "                        would show for less than the shortest frame before it is\n"
                "                        left out (default: the program's end and the one second\n"
                "                        after it)\n"
                "  --scale N             machine pixels as sharp N x N blocks (1-8, default 1)\n"
                "  --png-dir DIR         also write each frame's screen as DIR/frame-NNNN.png,\n"
                "                        with their times in DIR/frames.json and\n"
                "                        DIR/frames.ffconcat (640 x 400 at any scale; times from\n"
                "                        the recording's start)\n"
                "  --force               let --png-dir replace a directory that is not empty\n"
                "  --once                play the animation once instead of looping (not "
                "videos)\n\n")) +
         machine_options_help();
}

std::string shot_help() {
  // The limit of 100 times is a literal here, while add_shot_times uses kMaxShots, so the two have
  // to be changed together.
  return std::string(tr(
             "usage: kx98 shot OUT.png --at SECONDS[,SECONDS...] [--at SECONDS...] [--scale N]\n"
             "                 [MACHINE OPTIONS]\n"
             "Runs the opening logo in virtual time and writes the screen at that machine time\n"
             "as a PNG; - as OUT.png writes it to standard output.\n\n"
             "  --at SECONDS          machine time of the shot (0 is the power-on screen);\n"
             "                        repeat it or give a list (--at 1,2.5) for one PNG a\n"
             "                        time, named with the time: OUT.png at 1 and 2.5 s makes\n"
             "                        OUT-1.000s.png and OUT-2.500s.png (at most 100 times)\n"
             "  --scale N             machine pixels as sharp N x N blocks (1-8, default 1)\n\n")) +
         machine_options_help();
}

std::string run_help() {
  // --scale and --aspect are described by pointing to play; run_option holds --scale to the same
  // kMaxScale.
  return std::string(
             tr("usage: kx98 run [--window] [--realtime] [MACHINE OPTIONS] [--] PROGRAM [ARG...]\n"
                "Runs opening or definit with the arguments, converted from UTF-8 to Shift-JIS;\n"
                "the argument --marker stands for the LaunchMarker. Headless and in virtual time\n"
                "unless asked. The program's console output goes to standard output.\n"
                "kx98's options come before PROGRAM: everything after it goes to the program, and\n"
                "one of kx98's options there draws a warning. -- ends kx98's options: what\n"
                "follows is PROGRAM and its arguments, with no warning.\n\n"
                "  --window              show the screen in a window (real time)\n"
                "  --realtime            run at the machine's real speed\n"
                "  --scale N, --aspect   window size and shape, as for play\n\n")) +
         machine_options_help() +
         tr("\nEXIT STATUS:\n"
            "  The program's own when it ran to its end: opening 0; definit 0, or 1 when it\n"
            "  could not write kx.def. Otherwise kx98's: 1 when it failed while running (an\n"
            "  output that cannot be written, no window, the --max-machine-seconds limit),\n"
            "  2 for a refused command line or PROGRAM; 130 (143 for SIGTERM) when a window\n"
            "  was quit at once.\n");
}

std::string marker_help() {
  return tr(
      "usage: kx98 marker [--raw]\n"
      "Prints the LaunchMarker in UTF-8, or with --raw its 42 Shift-JIS bytes.\n");
}

}  // namespace kx98
