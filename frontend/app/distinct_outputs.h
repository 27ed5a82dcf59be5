#pragma once
// Two outputs of one command must not be one file: the later commit would silently replace
// the earlier one. Nor may an output lie inside a directory output, which is replaced whole.
#include <string>
#include <vector>

namespace kx98 {

struct NamedOutput {
  std::string what;  // how the command line names it: "OUT.gif", "--trace", ...
  std::string path;  // empty: not asked for
  bool directory = false;
};

// Throws a Failure (bad usage) naming the first two outputs that are the same file (same
// name, or one file under two names) or of which one lies inside the other. Two names for one
// character device (/dev/null) are allowed: writing into a device replaces nothing.
void refuse_shared_outputs(const std::vector<NamedOutput>& outputs);

}  // namespace kx98
