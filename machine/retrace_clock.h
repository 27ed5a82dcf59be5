#pragma once
// The vertical retrace as the machine's clock: 56.42 Hz, virtual or real time.
#include <cstdint>

namespace pc98 {

class RetraceClock {
 public:
  uint64_t now_ns() const { return now_ns_; }
  uint32_t vsync_count() const { return vsync_; }

 private:
  uint64_t now_ns_ = 0;
  uint32_t vsync_ = 0;
};

}  // namespace pc98
