// kx98 marker: the LaunchMarker on standard output.
#include <cerrno>
#include <cstring>
#include <string>

#include "frontend/app/i18n.h"
#include "frontend/app/launch_marker.h"
#include "frontend/cli/commands.h"

namespace kx98 {

int marker_command(const MarkerOptions& options, std::FILE* out) {
  const std::string m = options.raw ? std::string(launch_marker()) : launch_marker_utf8() + "\n";
  // The marker is the whole output: one that did not arrive is a failure, not a success.
  errno = 0;
  if (std::fwrite(m.data(), 1, m.size(), out) != m.size() || std::fflush(out) != 0)
    throw Failure{kRuntimeStatus,
                  trf("cannot write standard output: {0}", error_text(errno != 0 ? errno : EIO))};
  return 0;
}

}  // namespace kx98
