#pragma once
// Conventional memory the program can still allocate from DOS.
#include <cstdint>

namespace pc98 {

class ConventionalMemory {
 public:
};

}  // namespace pc98
