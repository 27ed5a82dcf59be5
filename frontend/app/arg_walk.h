#pragma once
// The one way kx98's command lines are read.
#include <optional>
#include <string>
#include <vector>

#include "frontend/app/failure.h"

namespace kx98 {

// Walks a command's arguments: "--name value", "--name=value", flags, positionals.
class ArgWalk {
 public:
  explicit ArgWalk(const std::vector<std::string>& args) : args_(args) {}

  bool done() const { return i_ >= args_.size(); }
  const std::string& peek() const { return args_[i_]; }

  // The next argument as an option name (value split off after '='), or nullopt for a
  // positional argument, which is then taken by positional().
  std::optional<std::string> option() {
    const std::string& a = args_[i_];
    if (options_ended_ || a.size() < 2 || a[0] != '-') return std::nullopt;
    if (a == "--") {
      options_ended_ = true;
      ++i_;
      return std::string("--");
    }
    ++i_;
    const size_t eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value_ = a.substr(eq + 1);
      return a.substr(0, eq);
    }
    inline_value_.reset();
    return a;
  }
  std::string value(const std::string& name) {
    if (inline_value_) {
      std::string v = *inline_value_;
      inline_value_.reset();
      return v;
    }
    if (done()) throw Failure{kUsageStatus, name + " needs a value"};
    return args_[i_++];
  }
  // A flag given as --flag=value is refused rather than silently taken.
  void no_value(const std::string& name) {
    if (inline_value_) throw Failure{kUsageStatus, name + " takes no value"};
  }
  std::string positional() { return args_[i_++]; }
  // Everything from here on, untouched (a program's own arguments).
  std::vector<std::string> rest() {
    std::vector<std::string> r(args_.begin() + static_cast<long>(i_), args_.end());
    i_ = args_.size();
    return r;
  }

 private:
  const std::vector<std::string>& args_;
  size_t i_ = 0;
  bool options_ended_ = false;
  std::optional<std::string> inline_value_;
};

}  // namespace kx98
