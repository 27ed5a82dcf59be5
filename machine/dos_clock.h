#pragma once
// MS-DOS time of day (INT 21h function 2Ch), derived from the machine clock.
#include <cstdint>

namespace pc98 {

class DosClock {
 public:
};

}  // namespace pc98
