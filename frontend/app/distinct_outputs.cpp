/*
 * Refuses a set of outputs in which one would overwrite another, by throwing a usage Failure at
 * the first clash. Each path is first resolved to a comparable name; then every pair is checked
 * for being the same file and for one lying inside a directory output. Outputs with an empty path
 * take no part.
 */
#include "frontend/app/distinct_outputs.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"

namespace kx98 {

namespace {

// The name an output ends up at: its directory resolved through links, then its own name.
// A missing directory is kept as written, made absolute and tidied.
std::string resolved(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p = fs::absolute(fs::path(path)).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();  // "dir/" names dir
  // Only the parent is resolved, as the output itself need not exist yet. Given a null buffer,
  // realpath allocates its result, which must go back through free.
  std::unique_ptr<char, decltype(&std::free)> dir(::realpath(p.parent_path().c_str(), nullptr),
                                                  &std::free);
  if (dir == nullptr) return p.string();
  return (fs::path(dir.get()) / p.filename()).string();
}

// Device and inode also match hard links and a final name that is a symbolic link, which
// resolved() leaves unfollowed. Both files must exist to match.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Lets several outputs share a device such as /dev/null.
bool is_character_device(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

void refuse_shared_outputs(const std::vector<NamedOutput>& outputs) {
  std::vector<std::string> names;
  // An empty path still gets an entry, keeping names and outputs on the same indexes.
  for (const NamedOutput& o : outputs) names.push_back(o.path.empty() ? "" : resolved(o.path));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      const NamedOutput &a = outputs[i], &b = outputs[j];
      if (a.path.empty() || b.path.empty()) continue;
      if ((names[i] == names[j] || same_file(a.path, b.path)) && !is_character_device(a.path)) {
        throw Failure{kUsageStatus,
                      trf("{0} and {1} are the same file ({2})", a.what, b.what, b.path)};
      }
      for (const auto& [dir, in] : {std::pair{i, j}, std::pair{j, i}}) {
        const std::string& d = names[dir];
        // The added slash makes the match end at a path component: "/a/out" holds "/a/out/x" but
        // not "/a/output".
        if (outputs[dir].directory && names[in].compare(0, d.size() + 1, d + "/") == 0) {
          throw Failure{kUsageStatus,
                        trf("{0} {1} is inside {2} {3}, which is replaced whole", outputs[in].what,
                            outputs[in].path, outputs[dir].what, outputs[dir].path)};
        }
      }
    }
  }
}

}  // namespace kx98
