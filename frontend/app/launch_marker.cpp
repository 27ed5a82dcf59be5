#include "frontend/app/launch_marker.h"

#include <optional>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "machine/shift_jis.h"
#include "opening/launch_marker.h"

namespace kx98 {

std::string_view launch_marker() {
  return std::string_view(opening::LaunchMarker, sizeof opening::LaunchMarker - 1);
}

std::string launch_marker_utf8() {
  // Every table that reads Shift-JIS holds the marker's characters; only a system without
  // any of them fails here.
  const std::optional<std::string> utf8 = pc98::sjis_to_utf8(launch_marker());
  if (!utf8) throw Failure{kRuntimeStatus, tr("cannot convert the LaunchMarker from Shift-JIS")};
  return *utf8;
}

}  // namespace kx98
