#pragma once
#include <cstdint>
#include <string>

namespace kx98 {

// The file name of a screenshot at machine time t: kx98-SSSSS.mmms.png, the time rounded up
// to the millisecond, so that `kx98 shot --at` that time shows the same screen.
std::string screenshot_name(uint64_t t_ns);

}  // namespace kx98
