#pragma once
// The EMS driver (INT 67h) of the profile: absent, or a number of 16 KB pages.
#include <cstdint>

namespace pc98 {

class Ems {
 public:
};

}  // namespace pc98
