/*
 * Turns the machine options of a command line into a MachineOptions and holds the number parsers
 * they share. parse_machine_options walks the arguments and hands each option name to
 * machine_option, which takes the value from the same walk and stores it. A bad value throws a
 * Failure with kUsageStatus at once, so a caller gets complete options or none. Times are kept as
 * whole nanoseconds, never as floating point, so no decimal is rounded.
 */
#include "frontend/app/machine_options.h"

#include "frontend/app/i18n.h"

namespace kx98 {

namespace {

constexpr uint32_t kMaxEmsKb = 32768;  // what an EMS 4.0 driver can address
constexpr uint32_t kMaxOpCostUs = 1'000'000;

// Only marked for the catalogue here; machine_options_help() translates it when called, since this
// table is set up before main has chosen the locale.
const char* const kMachineOptionsHelp =
    N_("MACHINE OPTIONS:\n"
       "  --ems KB              EMS memory of the driver, 0 for none (default 1024)\n"
       "  --lines 20|25         text lines at power-on (default 25)\n"
       "  --text-ext none|c0a3|5454\n"
       "                        text-mode extension of the BIOS (default none)\n"
       "  --fkey-line on|off    function-key line at power-on (default on)\n"
       "  --clock HH:MM:SS      MS-DOS time of day at power-on (default 12:00:30)\n"
       "  --key-at SECONDS      a key press at that machine time (repeatable)\n"
       "  --op-cost-us N        machine time each drawing operation costs (default 0)\n"
       "  --max-machine-seconds SECONDS\n"
       "                        stop a program still running after this much machine\n"
       "                        time, outside a window (default 3600)\n"
       "  --trace FILE          the machine trace as JSON Lines\n");

pc98::TextExtension parse_text_ext(const std::string& v) {
  if (v == "none") return pc98::TextExtension::none;
  if (v == "c0a3") return pc98::TextExtension::c0a3;
  if (v == "5454") return pc98::TextExtension::ext5454;
  throw Failure{kUsageStatus, trf("--text-ext: '{0}' is not one of none, c0a3, 5454", v)};
}

void parse_clock(const std::string& v, pc98::Config& c) {
  const auto bad = [&] {
    return Failure{kUsageStatus, trf("--clock: '{0}' is not a time HH:MM:SS", v)};
  };
  // The fixed length and colons are checked first, so that two() can read a pair of characters at
  // 0, 3 and 6 without leaving the string.
  if (v.size() != 8 || v[2] != ':' || v[5] != ':') throw bad();
  // Reads two digits at the given place, at most max: "12:00:30" gives 12, 0 and 30, while
  // "24:00:00" is refused because 24 is above 23.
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

}  // namespace

std::string machine_options_help() {
  return tr(kMachineOptionsHelp);
}

// The value is taken from the walk only once the name has matched, so after false a caller can
// still try the name as an option of its own. A repeated option replaces the earlier value, except
// --key-at, which adds to the list.
bool machine_option(const std::string& name, ArgWalk& w, MachineOptions& m) {
  pc98::Config& c = m.config;
  if (name == "--ems") {
    c.ems_kb = parse_count(w.value(name), 0, kMaxEmsKb, name);
  } else if (name == "--lines") {
    const std::string v = w.value(name);
    if (v != "20" && v != "25")
      throw Failure{kUsageStatus, trf("--lines: '{0}' is not 20 or 25", v)};
    c.text_lines = v == "20" ? 20 : 25;
  } else if (name == "--text-ext") {
    c.text_ext = parse_text_ext(w.value(name));
  } else if (name == "--fkey-line") {
    const std::string v = w.value(name);
    if (v != "on" && v != "off")
      throw Failure{kUsageStatus, trf("--fkey-line: '{0}' is not on or off", v)};
    c.fkey_line = v == "on";
  } else if (name == "--clock") {
    parse_clock(w.value(name), c);
  } else if (name == "--key-at") {
    m.key_at_ns.push_back(parse_seconds(w.value(name), kMaxSeconds, name));
  } else if (name == "--op-cost-us") {
    c.op_cost_us = parse_count(w.value(name), 0, kMaxOpCostUs, name);
  } else if (name == "--max-machine-seconds") {
    m.max_machine_ns = parse_seconds(w.value(name), kMaxSeconds, name);
    // parse_seconds accepts 0, which is a valid time for a key press but not a limit, so it is
    // refused here.
    if (m.max_machine_ns == 0) throw Failure{kUsageStatus, trf("{0}: must be more than 0", name)};
  } else if (name == "--trace") {
    m.trace_path = w.value(name);
    if (m.trace_path.empty()) throw Failure{kUsageStatus, tr("--trace needs a file name")};
  } else {
    return false;
  }
  return true;
}

MachineOptions parse_machine_options(const std::vector<std::string>& args) {
  MachineOptions options;
  ArgWalk w(args);
  while (!w.done()) {
    const auto name = w.option();
    if (!name) throw unexpected_argument(w.peek());
    if (!machine_option(*name, w, options))
      throw Failure{kUsageStatus, trf("unknown machine option {0}", *name)};
  }
  return options;
}

std::string seconds_text(uint64_t ns) {
  std::string text = std::to_string(ns / 1'000'000'000ull);
  if (const uint64_t frac = ns % 1'000'000'000ull; frac != 0) {
    // Adding a whole second and dropping its leading 1 keeps the zeros after the point: 50,000,000
    // becomes "1050000000", then "050000000", and "05" once the trailing zeros are gone. The
    // fraction is not 0 here, so a digit always remains.
    std::string digits = std::to_string(1'000'000'000ull + frac).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

uint32_t parse_count(const std::string& text, uint32_t min, uint32_t max, const std::string& what) {
  const auto bad = [&] {
    return Failure{kUsageStatus,
                   trf("{0}: '{1}' is not a whole number from {2} to {3}", what, text, min, max)};
  };
  // Ten digits are enough for every uint32_t, and the largest such number, 9,999,999,999, cannot
  // overflow the 64-bit sum before the range check.
  if (text.empty() || text.size() > 10) throw bad();
  uint64_t n = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') throw bad();
    n = n * 10 + static_cast<uint64_t>(ch - '0');
  }
  if (n < min || n > max) throw bad();
  return static_cast<uint32_t>(n);
}

uint64_t parse_seconds(const std::string& text, uint32_t max_s, const std::string& what) {
  const auto bad = [&] {
    return Failure{kUsageStatus,
                   trf("{0}: '{1}' is not a number of seconds from 0 to {2}", what, text, max_s)};
  };
  const size_t dot = text.find('.');
  // Without a point, find gives npos and the whole text lands here. For ".25" this part is empty
  // and counts as 0 seconds.
  const std::string whole = text.substr(0, dot);
  const std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
  // The length limits keep both sums far inside 64 bits, and nine decimals are exactly
  // nanoseconds. A lone "." is refused here, "2." by the next check.
  if ((whole.empty() && frac.empty()) || whole.size() > 6 || frac.size() > 9) throw bad();
  if (dot != std::string::npos && frac.empty()) throw bad();
  uint64_t s = 0;
  for (char ch : whole) {
    if (ch < '0' || ch > '9') throw bad();
    s = s * 10 + static_cast<uint64_t>(ch - '0');
  }
  // The first decimal is worth 100,000,000 ns and each further one a tenth of that: ".25" gives
  // 200,000,000 + 50,000,000 ns.
  uint64_t ns = 0, unit = 100'000'000;
  for (char ch : frac) {
    if (ch < '0' || ch > '9') throw bad();
    ns += static_cast<uint64_t>(ch - '0') * unit;
    unit /= 10;
  }
  // The fraction counts at the upper end: with max_s 86400, "86400" and "86400.0" pass but
  // "86400.000000001" does not.
  if (s > max_s || (s == max_s && ns != 0)) throw bad();
  return s * 1'000'000'000ull + ns;
}

}  // namespace kx98
