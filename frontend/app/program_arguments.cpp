/*
 * Turns each command-line argument into the bytes the program gets, one result for each argument
 * and in the same order.
 */
#include "frontend/app/program_arguments.h"

#include <optional>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/launch_marker.h"
#include "frontend/app/utf8.h"
#include "machine/shift_jis.h"

namespace kx98 {

std::vector<std::string> program_arguments(const std::vector<std::string>& utf8_args) {
  std::vector<std::string> out;
  out.reserve(utf8_args.size());
  for (size_t i = 0; i < utf8_args.size(); ++i) {
    // Only a whole argument matches; the same text inside a longer one is converted like any
    // other.
    if (utf8_args[i] == kMarkerArgument) {
      out.emplace_back(launch_marker());
      continue;
    }
    // Bytes that are not UTF-8 are taken to be Shift-JIS already (e.g. kx98 marker --raw).
    if (!utf8::valid(utf8_args[i])) {
      out.push_back(utf8_args[i]);
      continue;
    }
    std::optional<std::string> sjis = pc98::utf8_to_sjis(utf8_args[i]);
    // The message counts from one: a second argument that fails has i = 1 and is named as argument
    // 2.
    if (!sjis)
      throw Failure{kUsageStatus, trf("argument {0} '{1}' has a character Shift-JIS cannot hold",
                                      i + 1, utf8_args[i])};
    out.push_back(std::move(*sjis));
  }
  return out;
}

}  // namespace kx98
