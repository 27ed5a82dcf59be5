#pragma once
// The beeper: on/off through the system port (37h) and its frequency.
#include <cstdint>

namespace pc98 {

class Beeper {
 public:
};

}  // namespace pc98
