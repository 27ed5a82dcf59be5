/*
 * Opens a shared library by trying its sonames in order, looks functions up in it by name and
 * turns each loader error into a Failure. The constructor either throws or leaves the handle and
 * the soname set together, and symbol() relies on both.
 */
#include "frontend/app/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

#include "frontend/app/i18n.h"

namespace kx98 {

DynamicLibrary::DynamicLibrary(std::string what, const std::vector<std::string>& sonames,
                               const std::string& install, Binding binding)
    : what_(std::move(what)) {
  // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded later.
  const int flags = (binding == Binding::lazy ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL;
  std::string reason;
  for (const std::string& soname : sonames) {
    handle_ = dlopen(soname.c_str(), flags);
    if (handle_ != nullptr) {
      soname_ = soname;
      return;
    }
    // The first is the one the headers belong to; its reason is the one to tell.
    const char* why = dlerror();
    if (reason.empty()) reason = why != nullptr ? why : soname;
  }
  if (reason.empty()) reason = tr("no library named");
  throw Failure{kRuntimeStatus, trf("cannot load {0} ({1}); {2}", what_, reason, install)};
}

void* DynamicLibrary::symbol(const char* name) const {
  void* found = dlsym(handle_, name);
  if (found == nullptr)
    throw Failure{kRuntimeStatus,
                  trf("cannot load {0}: {1} has no {2} (too old)", what_, soname_, name)};
  return found;
}

// An exception of another type is not kept: it passes through to the caller.
std::optional<Failure> failure_of(const std::function<void()>& work) {
  try {
    work();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

}  // namespace kx98
