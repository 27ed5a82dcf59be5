#pragma once
// The one way kx98's command lines are read, by every command alike:
// - "--" ends the options: every argument after it is an operand, whatever it starts with.
// - "-" alone is an operand: standard input or output where the command takes a file.
// - '-' and a number ("-5", "-1.5") is an operand: no option starts with a digit, and some
//   values (a signed byte) are negative.
// - "--name=value" or "--name value" gives an option its value, "-o value" a short one; a
//   value is the next argument whatever it starts with.
// - Any other argument that starts with '-' is an option's name, taken whole: a command
//   refuses one it does not know, so that neither a mistyped option nor a file named "-x"
//   is taken for an operand. Short options are neither bundled ("-ab") nor joined to their
//   value ("-ofile", "-o=file").
// - An option given twice is refused ("--at given twice"): a second value silently taking the
//   place of the first, or a flag said twice, is most likely a slip. Only the options that
//   collect their values repeat: the machine's key presses, and those a command names.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"

namespace kx98 {

class ArgWalk {
 public:
  explicit ArgWalk(const std::vector<std::string>& args,
                   std::vector<std::string> repeatable = {"--key-at"})
      : args_(args), repeatable_(std::move(repeatable)) {}

  bool done() const { return i_ >= args_.size(); }
  const std::string& peek() const { return args_[i_]; }

  // The next argument as an option name (value split off after '='), "--" for the end of
  // the options, or nullopt for an operand, which is then taken by positional().
  std::optional<std::string> option() {
    const std::string& a = args_[i_];
    inline_value_.reset();
    if (options_ended_ || !names_an_option(a)) return std::nullopt;
    ++i_;
    if (a == "--") {
      options_ended_ = true;
      return a;
    }
    const size_t eq = a.find('=');
    std::string name = a;
    if (a[1] == '-' && eq != std::string::npos) {
      inline_value_ = a.substr(eq + 1);
      name = a.substr(0, eq);
    }
    if (!among(repeatable_, name)) {
      if (among(seen_, name)) throw Failure{kUsageStatus, trf("{0} given twice", name)};
      seen_.push_back(name);
    }
    return name;
  }
  std::string value(const std::string& name) {
    if (inline_value_) {
      std::string v = *inline_value_;
      inline_value_.reset();
      return v;
    }
    if (done()) throw Failure{kUsageStatus, trf("{0} needs a value", name)};
    return args_[i_++];
  }
  // A flag given as --flag=value is refused rather than silently taken.
  void no_value(const std::string& name) {
    if (inline_value_) throw Failure{kUsageStatus, trf("{0} takes no value", name)};
  }
  std::string positional() { return args_[i_++]; }
  // Everything from here on, untouched (a program's own arguments).
  std::vector<std::string> rest() {
    std::vector<std::string> r(args_.begin() + static_cast<long>(i_), args_.end());
    i_ = args_.size();
    return r;
  }

  // Whether an argument before "--" is an option's name (or "--") rather than an operand.
  static bool names_an_option(std::string_view a) {
    return a.size() >= 2 && a[0] == '-' && !is_negative_number(a);
  }

 private:
  // '-', digits, and a fraction after a '.': "-5", "-0.25", "-.5".
  static bool is_negative_number(std::string_view a) {
    const std::string_view number = a.substr(1);
    const size_t dot = number.find('.');
    const std::string_view whole = number.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
    const auto digits = [](std::string_view s) {
      return s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dot != std::string_view::npos && fraction.empty()) return false;
    return !(whole.empty() && fraction.empty()) && digits(whole) && digits(fraction);
  }

  static bool among(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  const std::vector<std::string>& args_;
  std::vector<std::string> repeatable_;
  std::vector<std::string> seen_;  // the options given so far, but the repeatable ones
  size_t i_ = 0;
  bool options_ended_ = false;
  std::optional<std::string> inline_value_;
};

// The refusal of an option a command does not know. A word that reads as a name rather than
// an option letter may be an operand meant: the way to give one is said.
inline Failure unknown_option(const std::string& name) {
  if (name.size() > 2 && name[1] != '-' && name.find('=') == std::string::npos)
    return Failure{kUsageStatus,
                   trf("unknown option {0}; an operand that starts with '-' goes after --", name)};
  return Failure{kUsageStatus, trf("unknown option {0}", name)};
}

// The refusal of an operand where a command takes none, or no more.
inline Failure unexpected_argument(const std::string& arg) {
  return Failure{kUsageStatus, trf("unexpected argument '{0}'", arg)};
}

}  // namespace kx98
