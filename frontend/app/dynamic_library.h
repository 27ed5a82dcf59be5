#pragma once
// Libraries opened at run time (dlopen) rather than linked, for what only some runs need: the
// window's SDL, the videos' FFmpeg. Every other run then starts without them and the many
// libraries they bring. A library is opened by the soname of the ABI its headers belong to,
// each function is looked up by name, and a failure says which library or function is
// missing and what to install.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/app/failure.h"

namespace kx98 {

class DynamicLibrary {
 public:
  // lazy: each function bound on its first call, for a library with many dependencies
  // (binding all of theirs at once costs more than what is called); now: all at opening.
  enum class Binding { lazy, now };

  // Opens the first of sonames that loads (what names the library in messages). Throws
  // Failure "cannot load WHAT (the loader's reason for the first); INSTALL" when none does.
  // The library stays for the rest of the process: what it started (threads, handlers)
  // may outlive every use of it.
  DynamicLibrary(std::string what, const std::vector<std::string>& sonames,
                 const std::string& install, Binding binding);

  const std::string& soname() const { return soname_; }

  // The function of that name; throws Failure "cannot load WHAT: SONAME has no NAME (too
  // old)" when the library has none.
  void* symbol(const char* name) const;
  template <class Function>
  void bind(Function*& function, const char* name) const {
    function = reinterpret_cast<Function*>(symbol(name));
  }

 private:
  std::string what_;
  std::string soname_;
  void* handle_ = nullptr;
};

// A table of a library's functions, made by load on the first use and the same ever after. A
// load that failed is not tried again: every use throws its Failure.
// Runs work; the Failure it throws, kept, or none. (Out of line: the page decides catching
// per source file, so no header catches.)
std::optional<Failure> failure_of(const std::function<void()>& work);

template <class Table>
class LoadedOnce {
 public:
  explicit LoadedOnce(Table (*load)()) {
    if (auto failure = failure_of([&] { table_ = load(); })) failure_ = std::move(*failure);
  }
  const Table& get() const {
    if (!table_) throw failure_;
    return *table_;
  }

 private:
  std::optional<Table> table_;
  Failure failure_{kRuntimeStatus, ""};
};

}  // namespace kx98
