#pragma once
// The BIOS work area at 0000:0400-05FF.
#include <cstdint>

namespace pc98 {

class BiosWorkArea {
 public:
};

}  // namespace pc98
