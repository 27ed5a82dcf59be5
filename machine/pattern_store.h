#pragma once
// Registered patterns: copies of pictures with their transparency masks, numbered in order.
#include <cstdint>

namespace pc98 {

class PatternStore {
 public:
};

}  // namespace pc98
