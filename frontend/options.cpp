/*
 * Turns the arguments of the subcommands into option structs and builds their help texts. Each
 * parser steps an ArgWalk over its arguments; play, record, shot and run offer every option to the
 * shared machine options before their own. What depends on the whole command line, such as a
 * missing file name or two outputs on one path, is checked after the walk. True means the struct
 * is filled in, false that help was asked for, and a refusal is thrown as a Failure, which guarded
 * extends with a pointer to the subcommand's help.
 */
#include "frontend/options.h"

#include <functional>
#include <optional>

#include "frontend/distinct_outputs.h"
#include "frontend/host_commands.h"

namespace kx98 {

namespace {

constexpr uint32_t kMaxSeconds = 24 * 3600;  // no run of the programs comes near a day
constexpr uint32_t kMaxEmsKb = 32768;        // what an EMS 4.0 driver can address
constexpr uint32_t kMaxOpCostUs = 1'000'000;
constexpr uint32_t kMaxScale = 16;

// Appended to the help of play, record, shot and run, the subcommands that call machine_option.
// The defaults are plain text here, so a changed default needs an edit in this string too.
const char kMachineOptionsHelp[] =
    "MACHINE OPTIONS:\n"
    "  --ems KB              EMS memory of the driver, 0 for none (default 1024)\n"
    "  --lines 20|25         text lines at power-on (default 25)\n"
    "  --text-ext none|c0a3|5454\n"
    "                        text-mode extension of the BIOS (default none)\n"
    "  --fkey-line on|off    function-key line at power-on (default on)\n"
    "  --clock HH:MM:SS      MS-DOS time of day at power-on (default 12:00:30)\n"
    "  --key-at SECONDS      a key press at that machine time (repeatable)\n"
    "  --op-cost-us N        machine time each drawing operation costs (default 0)\n"
    "  --max-machine-seconds SECONDS\n"
    "                        stop a program still running after this much machine time,\n"
    "                        outside a window (default 3600)\n"
    "  --trace FILE          the machine trace as JSON Lines\n";

// Walks a subcommand's arguments: "--name value", "--name=value", flags, positionals.
class ArgWalk {
 public:
  explicit ArgWalk(const std::vector<std::string>& args) : args_(args) {}

  bool done() const { return i_ >= args_.size(); }
  const std::string& peek() const { return args_[i_]; }

  // The next argument as an option name (value split off after '='), or nullopt for a
  // positional argument, which is then taken by positional().
  std::optional<std::string> option() {
    // The walk must not be done here, since the current argument is read unchecked. An empty
    // argument and a lone "-" count as positionals, and a positional is left in place so that peek
    // can still name it in a message.
    const std::string& a = args_[i_];
    if (options_ended_ || a.size() < 2 || a[0] != '-') return std::nullopt;
    // Handed to the caller once as an option of its own; from then on everything is positional,
    // even text that begins with a dash.
    if (a == "--") {
      options_ended_ = true;
      ++i_;
      return std::string("--");
    }
    ++i_;
    // Only long options are split, and at the first '=': "--trace=a=b" gives the name "--trace"
    // and the value "a=b", while "-x=1" comes back whole.
    const size_t eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value_ = a.substr(eq + 1);
      return a.substr(0, eq);
    }
    // Drops a value left over from an earlier option, so that value and no_value judge this one
    // alone.
    inline_value_.reset();
    return a;
  }
  std::string value(const std::string& name) {
    // A value after '=' wins; otherwise the next argument is taken whatever it looks like, so
    // "--trace --ems" names a file "--ems". "--trace=" yields an empty string, and it is up to the
    // caller to refuse it.
    if (inline_value_) {
      std::string v = *inline_value_;
      inline_value_.reset();
      return v;
    }
    if (done()) throw Failure{kFailureStatus, name + " needs a value"};
    return args_[i_++];
  }
  // A flag given as --flag=value is refused rather than silently taken.
  void no_value(const std::string& name) {
    // Must be called right after option, while the inline value still belongs to that flag.
    if (inline_value_) throw Failure{kFailureStatus, name + " takes no value"};
  }
  std::string positional() { return args_[i_++]; }
  // Everything from here on, untouched (a program's own arguments).
  std::vector<std::string> rest() {
    // Copies without looking at dashes or "--", then moves to the end so that done() holds.
    std::vector<std::string> r(args_.begin() + static_cast<long>(i_), args_.end());
    i_ = args_.size();
    return r;
  }

 private:
  // A reference, so the vector has to outlive the walk.
  const std::vector<std::string>& args_;
  size_t i_ = 0;
  bool options_ended_ = false;
  std::optional<std::string> inline_value_;
};

// The comparison is exact and case-sensitive, and the message repeats the accepted words, so a new
// extension has to be added there as well.
pc98::TextExtension parse_text_ext(const std::string& v) {
  if (v == "none") return pc98::TextExtension::none;
  if (v == "c0a3") return pc98::TextExtension::c0a3;
  if (v == "5454") return pc98::TextExtension::ext5454;
  throw Failure{kFailureStatus, "--text-ext: '" + v + "' is not one of none, c0a3, 5454"};
}

void parse_clock(const std::string& v, pc98::Config& c) {
  const auto bad = [&] {
    return Failure{kFailureStatus, "--clock: '" + v + "' is not a time HH:MM:SS"};
  };
  // The fixed length of 8 also keeps the indexing in two() within the string: the last field
  // starts at 6 and ends at 7.
  if (v.size() != 8 || v[2] != ':' || v[5] != ':') throw bad();
  // Reads two digits at a position and checks their upper bound. In "23:05:09", two(0, 23) gives 2
  // * 10 + 3 = 23; "24:00:00" is refused, and so is a single-digit hour, by the length check
  // above.
  const auto two = [&](size_t at, int max) {
    const char a = v[at], b = v[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') throw bad();
    const int n = (a - '0') * 10 + (b - '0');
    if (n > max) throw bad();
    return static_cast<uint8_t>(n);
  };
  c.clock_h = two(0, 23);
  c.clock_m = two(3, 59);
  c.clock_s = two(6, 59);
}

// Takes a machine option if name is one; false otherwise.
bool machine_option(const std::string& name, ArgWalk& w, MachineOptions& m) {
  pc98::Config& c = m.config;
  // The value is fetched only once the name has matched. A false return therefore leaves the walk
  // untouched, inline value included, and the caller can go on to try its own options.
  if (name == "--ems") {
    c.ems_kb = parse_count(w.value(name), 0, kMaxEmsKb, name);
  } else if (name == "--lines") {
    const std::string v = w.value(name);
    // Checked as text, so "025" is refused although it is the same number.
    if (v != "20" && v != "25")
      throw Failure{kFailureStatus, "--lines: '" + v + "' is not 20 or 25"};
    c.text_lines = v == "20" ? 20 : 25;
  } else if (name == "--text-ext") {
    c.text_ext = parse_text_ext(w.value(name));
  } else if (name == "--fkey-line") {
    const std::string v = w.value(name);
    if (v != "on" && v != "off")
      throw Failure{kFailureStatus, "--fkey-line: '" + v + "' is not on or off"};
    c.fkey_line = v == "on";
  } else if (name == "--clock") {
    parse_clock(w.value(name), c);
  } else if (name == "--key-at") {
    // Repeated options add up in the order given; nothing here sorts the times.
    m.key_at_ns.push_back(parse_seconds(w.value(name), kMaxSeconds, name));
  } else if (name == "--op-cost-us") {
    c.op_cost_us = parse_count(w.value(name), 0, kMaxOpCostUs, name);
  } else if (name == "--max-machine-seconds") {
    m.max_machine_ns = parse_seconds(w.value(name), kMaxSeconds, name);
    // parse_seconds accepts 0, which would leave no machine time to run in. The smallest limit
    // that passes is one nanosecond, "0.000000001".
    if (m.max_machine_ns == 0) throw Failure{kFailureStatus, name + ": must be more than 0"};
  } else if (name == "--trace") {
    m.trace_path = w.value(name);
    // Catches "--trace=" as well as an empty argument after "--trace".
    if (m.trace_path.empty()) throw Failure{kFailureStatus, "--trace needs a file name"};
  } else {
    return false;
  }
  return true;
}

// Returned, not thrown, so that the throw stands at the call site.
Failure unknown(const std::string& name) {
  return Failure{kFailureStatus, "unknown option " + name};
}

// Runs a subcommand's parse, pointing every refusal to the subcommand's help. False when
// --help was asked for.
bool guarded(const char* sub, const std::function<bool()>& parse) {
  // The status is kept and only the message grows, for example "--scale needs a value (see kx98
  // play --help)". Exceptions of other types pass through unchanged.
  try {
    return parse();
  } catch (const Failure& e) {
    throw Failure{e.status, e.message + " (see kx98 " + sub + " --help)"};
  }
}

}  // namespace

uint32_t parse_count(const std::string& text, uint32_t min, uint32_t max, const std::string& what) {
  const auto bad = [&] {
    return Failure{kFailureStatus, what + ": '" + text + "' is not a whole number from " +
                                       std::to_string(min) + " to " + std::to_string(max)};
  };
  // Ten digits are enough for the largest uint32_t, 4294967295, and the sum below cannot overflow
  // 64 bits. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) throw bad();
  uint64_t n = 0;
  for (char ch : text) {
    // Accepting digits alone also rules out signs, blanks and hexadecimal.
    if (ch < '0' || ch > '9') throw bad();
    n = n * 10 + static_cast<uint64_t>(ch - '0');
  }
  // Compared at 64 bits, before the narrowing: 4294967296 has ten digits too and would otherwise
  // wrap to 0.
  if (n < min || n > max) throw bad();
  return static_cast<uint32_t>(n);
}

// Works in integers throughout, so no time is rounded. "2.5" splits into "2" and "5"; the 5 counts
// 100,000,000 ns, and the result is 2,500,000,000.
uint64_t parse_seconds(const std::string& text, uint32_t max_s, const std::string& what) {
  const auto bad = [&] {
    return Failure{kFailureStatus, what + ": '" + text + "' is not a number of seconds from 0 to " +
                                       std::to_string(max_s)};
  };
  const size_t dot = text.find('.');
  // Without a dot, find returns npos and substr takes the entire text.
  const std::string whole = text.substr(0, dot);
  const std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
  // ".5" passes with an empty whole part, while "." and an empty text do not. Nine fraction digits
  // reach down to single nanoseconds.
  if ((whole.empty() && frac.empty()) || whole.size() > 6 || frac.size() > 9) throw bad();
  // Refuses a dot with nothing after it, such as "5.".
  if (dot != std::string::npos && frac.empty()) throw bad();
  uint64_t s = 0;
  for (char ch : whole) {
    if (ch < '0' || ch > '9') throw bad();
    s = s * 10 + static_cast<uint64_t>(ch - '0');
  }
  // unit is the worth of the next fraction digit in nanoseconds: 100,000,000 for the first, 1 for
  // the ninth.
  uint64_t ns = 0, unit = 100'000'000;
  for (char ch : frac) {
    if (ch < '0' || ch > '9') throw bad();
    ns += static_cast<uint64_t>(ch - '0') * unit;
    unit /= 10;
  }
  // The maximum itself is allowed, but nothing beyond it: with 86400 as the limit, "86400.0"
  // passes and "86400.000000001" does not.
  if (s > max_s || (s == max_s && ns != 0)) throw bad();
  return s * 1'000'000'000ull + ns;
}

bool parse_play(const std::vector<std::string>& args, PlayOptions& out) {
  return guarded("play", [&] {
    ArgWalk w(args);
    while (!w.done()) {
      const auto name = w.option();
      // play takes no positionals. option has not consumed the argument, so peek still shows the
      // one at fault.
      if (!name) throw Failure{kFailureStatus, "unexpected argument '" + w.peek() + "'"};
      // Help ends the walk at once: arguments after it are not read, but a bad one before it has
      // already been refused.
      if (*name == "--help" || *name == "-h") return false;
      // On true the option and its value are both consumed; on false the chain below tries the
      // same name.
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
      } else if (*name == "--shot-dir") {
        out.shot_dir = w.value(*name);
        if (out.shot_dir.empty()) throw Failure{kFailureStatus, "--shot-dir needs a directory"};
      } else if (*name == "--ready-fd") {
        out.ready_fd = static_cast<int>(parse_count(w.value(*name), 0, 65535, *name));
      } else {
        throw unknown(*name);
      }
    }
    return true;
  });
}

bool parse_record(const std::vector<std::string>& args, RecordOptions& out) {
  return guarded("record", [&] {
    ArgWalk w(args);
    while (!w.done()) {
      const auto name = w.option();
      if (!name) {
        // A name already stored means that this is a second positional. The check comes before
        // positional(), which would move peek on to the argument after it.
        if (!out.out.empty())
          throw Failure{kFailureStatus, "unexpected argument '" + w.peek() + "'"};
        out.out = w.positional();
        continue;
      }
      if (*name == "--help" || *name == "-h") return false;
      // Needed because option reports "--" by name, which would otherwise end as an unknown
      // option. It lets an output file name begin with a dash: "record -- -x.gif".
      if (*name == "--") continue;
      if (machine_option(*name, w, out.machine)) continue;
      if (*name == "--png-dir") {
        out.png_dir = w.value(*name);
        if (out.png_dir.empty()) throw Failure{kFailureStatus, "--png-dir needs a directory name"};
      } else if (*name == "--once") {
        w.no_value(*name);
        out.once = true;
      } else if (*name == "--force") {
        w.no_value(*name);
        out.force = true;
      } else {
        throw unknown(*name);
      }
    }
    // Checked after the loop because the file name may stand before, between or after the options.
    if (out.out.empty()) throw Failure{kFailureStatus, "missing the output file OUT.gif"};
    // All the paths have to be known first, as --trace may come after OUT.gif. The optional ones
    // may still be empty here.
    refuse_shared_outputs({{"OUT.gif", out.out},
                           {"--trace", out.machine.trace_path},
                           {"--png-dir", out.png_dir, true}});
    return true;
  });
}

bool parse_shot(const std::vector<std::string>& args, ShotOptions& out) {
  return guarded("shot", [&] {
    ArgWalk w(args);
    // A flag of its own, because 0 is a valid time and at_ns alone could not show whether --at was
    // given.
    bool at_given = false;
    while (!w.done()) {
      const auto name = w.option();
      if (!name) {
        if (!out.out.empty())
          throw Failure{kFailureStatus, "unexpected argument '" + w.peek() + "'"};
        out.out = w.positional();
        continue;
      }
      if (*name == "--help" || *name == "-h") return false;
      if (*name == "--") continue;
      if (machine_option(*name, w, out.machine)) continue;
      if (*name == "--at") {
        out.at_ns = parse_seconds(w.value(*name), kMaxSeconds, *name);
        at_given = true;
      } else {
        throw unknown(*name);
      }
    }
    if (out.out.empty()) throw Failure{kFailureStatus, "missing the output file OUT.png"};
    if (!at_given) throw Failure{kFailureStatus, "missing --at SECONDS"};
    refuse_shared_outputs({{"OUT.png", out.out}, {"--trace", out.machine.trace_path}});
    return true;
  });
}

bool parse_run(const std::vector<std::string>& args, RunOptions& out) {
  return guarded("run", [&] {
    ArgWalk w(args);
    while (!w.done()) {
      const auto name = w.option();
      if (!name) {
        // The first positional ends kx98's own options. In "run --window opening --scale 3" the
        // program gets "--scale" and "3", and the window's scale is not touched.
        out.program = w.positional();
        out.args = w.rest();
        break;
      }
      if (*name == "--help" || *name == "-h") return false;
      if (*name == "--") {
        // With nothing after "--" there is no argument to take; the empty program name is then
        // refused below.
        if (w.done()) break;
        out.program = w.positional();
        // Taken with rest, so a further "--" reaches the program as an argument.
        out.args = w.rest();
        break;
      }
      if (machine_option(*name, w, out.machine)) continue;
      if (*name == "--window") {
        w.no_value(*name);
        out.window = true;
      } else if (*name == "--realtime") {
        w.no_value(*name);
        out.realtime = true;
      } else if (*name == "--scale") {
        out.scale = static_cast<int>(parse_count(w.value(*name), 1, kMaxScale, *name));
      } else if (*name == "--aspect") {
        w.no_value(*name);
        out.aspect = true;
      } else {
        throw unknown(*name);
      }
    }
    // Checks only that a name was given; an unknown one is not refused here.
    if (out.program.empty())
      throw Failure{kFailureStatus, "missing the PROGRAM (opening or definit)"};
    // definit writes kx.def in the current directory.
    if (out.program == "definit")
      refuse_shared_outputs({{"--trace", out.machine.trace_path}, {"definit's kx.def", "kx.def"}});
    return true;
  });
}

bool parse_marker(const std::vector<std::string>& args, MarkerOptions& out) {
  return guarded("marker", [&] {
    ArgWalk w(args);
    while (!w.done()) {
      const auto name = w.option();
      // marker takes neither positionals nor machine options: it prints text and runs no machine.
      if (!name) throw Failure{kFailureStatus, "unexpected argument '" + w.peek() + "'"};
      if (*name == "--help" || *name == "-h") return false;
      if (*name == "--raw") {
        w.no_value(*name);
        out.raw = true;
      } else {
        throw unknown(*name);
      }
    }
    return true;
  });
}

std::string usage_text() {
  return "usage: kx98 COMMAND [OPTIONS]\n"
         "The Kelmo Filer's opening logo and definition-file initializer on an emulated "
         "PC-9801.\n\n"
         "Commands:\n"
         "  play      show the opening logo in a window, in real time\n"
         "  record    record the opening logo as an animated GIF (virtual time)\n"
         "  shot      write the screen at one machine time as a PNG\n"
         "  run       run opening or definit with arguments\n"
         "  marker    print the LaunchMarker the filer starts the logo with\n"
         "  def       show, check, compare, build and edit a kx.def\n\n"
         "  kx98 COMMAND --help    options of a command\n"
         "  kx98 --version         version\n";
}

std::string play_help() {
  std::string keys = "HOST KEYS (F12, then the key; every other key goes to the machine):\n";
  // The lines come from the table kept beside the key router, so the key descriptions are not
  // repeated in this file.
  for (const HostKeyHelp& h : host_key_help()) {
    std::string line = std::string("  ") + h.keys;
    // Pads the keys so that the descriptions line up from column 34, counted from 0. The longest
    // entry, "F12 F, F12 Return, Alt+Return", takes 31 characters with its indent; one longer than
    // 34 would be cut.
    line.resize(34, ' ');
    keys += line + h.what + "\n";
  }
  return std::string(
             "usage: kx98 play [--scale N] [--aspect] [--smooth] [--fullscreen] [--shot-dir DIR]\n"
             "                 [--ready-fd N] [--stats] [MACHINE OPTIONS]\n"
             "Shows the opening logo in a window in real time, started as the filer starts "
             "it.\nAny key ends the animation; closing the window counts as a key, a second "
             "close quits at once.\nThe picture fills the window keeping its shape.\n\n"
             "  --scale N             first window size as a multiple of 640 x 400 (default 2),\n"
             "                        at most what the display holds\n"
             "  --aspect              the 4:3 shape of the original monitor (640 x 480)\n"
             "  --smooth              smooth scaling instead of whole pixels\n"
             "  --fullscreen          start in fullscreen\n"
             "  --shot-dir DIR        where screenshots go (default: the current directory)\n"
             "  --ready-fd N          write a line to file descriptor N once the window shows\n"
             "                        its first picture (\"ready\" and the X11 window id)\n"
             "  --stats               print frame and timing figures on standard error\n\n") +
         keys + "\n" + kMachineOptionsHelp;
}

std::string record_help() {
  // The explicit std::string is needed because '+' cannot join a literal to the character array of
  // the machine options.
  return std::string(
             "usage: kx98 record OUT.gif [--png-dir DIR [--force]] [--once] [MACHINE OPTIONS]\n"
             "Runs the opening logo in virtual time and writes everything the screen showed as "
             "an\nanimated GIF with the machine's timing, followed by one second of the screen "
             "it leaves.\n\n"
             "  --png-dir DIR         also write each frame's screen as DIR/frame-NNNN.png, with\n"
             "                        their times in DIR/frames.json and DIR/frames.ffconcat\n"
             "  --force               let --png-dir replace a directory that is not empty\n"
             "  --once                play the GIF once instead of looping\n\n") +
         kMachineOptionsHelp;
}

std::string shot_help() {
  return std::string(
             "usage: kx98 shot OUT.png --at SECONDS [MACHINE OPTIONS]\n"
             "Runs the opening logo in virtual time and writes the screen at that machine "
             "time.\n\n"
             "  --at SECONDS          machine time of the shot (0 is the power-on screen)\n\n") +
         kMachineOptionsHelp;
}

std::string run_help() {
  return std::string(
             "usage: kx98 run [--window] [--realtime] [MACHINE OPTIONS] PROGRAM [ARG...]\n"
             "Runs opening or definit with the arguments, converted from UTF-8 to Shift-JIS;\n"
             "the argument --marker stands for the LaunchMarker. Headless and in virtual time\n"
             "unless asked. The program's console output goes to standard output, and kx98\n"
             "exits with the program's status.\n\n"
             "  --window              show the screen in a window (real time)\n"
             "  --realtime            run at the machine's real speed\n"
             "  --scale N, --aspect   window size and shape, as for play\n\n") +
         kMachineOptionsHelp;
}

std::string marker_help() {
  return "usage: kx98 marker [--raw]\n"
         "Prints the LaunchMarker in UTF-8, or with --raw its 42 Shift-JIS bytes.\n";
}

}  // namespace kx98
