#pragma once
// A machine profile: what the emulated PC-9801 has and how its clock runs.
#include <cstdint>

namespace pc98 {

enum class TextExtension { none, c0a3, ext5454 };  // INT 18h text-mode extensions
enum class ClockMode { virtual_time, real_time };

struct Config {
  uint32_t ems_kb = 1024;               // EMS pages offered by the driver; 0 = no driver
  uint32_t conventional_free_kb = 400;  // memory DOS can still hand to the program
  int text_lines = 25;                  // 20 or 25 at power-on
  TextExtension text_ext = TextExtension::none;
  bool fkey_line = true;                            // function-key line shown at power-on
  uint8_t clock_h = 12, clock_m = 0, clock_s = 30;  // DOS time of day at power-on
  uint32_t op_cost_us = 0;                          // machine time charged per drawing operation
  ClockMode clock = ClockMode::virtual_time;
  // Machine time a program may run before the machine stops it (RunLimitReached); 0: no limit.
  uint64_t run_limit_ns = 0;
};

}  // namespace pc98
