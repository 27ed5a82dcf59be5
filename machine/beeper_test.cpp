/*
 * Plays sequences of port writes into a Beeper and checks whether it sounds and at what frequency.
 * Each table row runs on a new Beeper, so a row starts from the power-on state and its writes
 * count in the order listed.
 */
#include "machine/beeper.h"

#include <gtest/gtest.h>

#include <vector>

namespace pc98 {
namespace {

struct PortWrite {
  uint16_t port;
  uint8_t value;
};

Beeper after(const std::vector<PortWrite>& writes) {
  Beeper b;
  for (const PortWrite& w : writes) b.port_write(w.port, w.value);
  return b;
}

TEST(Beeper, SystemPortBit3SwitchesTheSound) {
  struct Case {
    const char* name;
    std::vector<PortWrite> writes;
    bool sounding;
  };
  // A command's bits 3-1 number the bit and its bit 0 is the new value: 06h clears bit 3, while
  // 05h and 0Fh set bits 2 and 7.
  const Case cases[] = {
      {"power-on", {}, false},
      {"06h sounds", {{0x37, 0x06}}, true},
      {"07h silences", {{0x37, 0x06}, {0x37, 0x07}}, false},
      {"other bits leave it", {{0x37, 0x06}, {0x37, 0x05}, {0x37, 0x0F}}, true},
      {"mode word leaves port C", {{0x37, 0x06}, {0x37, 0x82}}, true},
      {"timer ports do not switch it", {{0x3FDF, 0x76}, {0x3FDB, 0x00}, {0x3FDB, 0x00}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(after(c.writes).sounding(), c.sounding) << c.name;
}

TEST(Beeper, Counter1SetsTheFrequency) {
  struct Case {
    const char* name;
    std::vector<PortWrite> writes;
    int hz;
  };
  // 76h selects low then high byte, so CDh, 04h makes 04CDh = 1229. The division rounds to
  // nearest: 2457600 / 65536 is 37.5, hence 38. The last row expects the power-on count, also
  // 1229.
  const Case cases[] = {
      {"count 1229 (2 kHz)", {{0x3FDF, 0x76}, {0x3FDB, 0xCD}, {0x3FDB, 0x04}}, 2000},
      {"count 5585 (440 Hz)", {{0x3FDF, 0x76}, {0x3FDB, 0xD1}, {0x3FDB, 0x15}}, 440},
      {"count 0 is 65536", {{0x3FDF, 0x76}, {0x3FDB, 0x00}, {0x3FDB, 0x00}}, 38},
      {"low byte only", {{0x3FDF, 0x56}, {0x3FDB, 0xF0}}, 10240},
      {"high byte only", {{0x3FDF, 0x66}, {0x3FDB, 0x10}}, 600},
      // A control word for counter 0 between the two bytes belongs to another counter.
      {"counter 0 control in between",
       {{0x3FDF, 0x76}, {0x3FDB, 0xCD}, {0x3FDF, 0x36}, {0x3FDB, 0x04}},
       2000},
      // A new control word for counter 1 starts again with the low byte.
      {"control restarts the byte order",
       {{0x3FDF, 0x76}, {0x3FDB, 0x11}, {0x3FDF, 0x76}, {0x3FDB, 0xCD}, {0x3FDB, 0x04}},
       2000},
      {"latch command changes nothing",
       {{0x3FDF, 0x76}, {0x3FDB, 0xCD}, {0x3FDF, 0x40}, {0x3FDB, 0x04}},
       2000},
      {"counter 0 data is not counter 1", {{0x3FDF, 0x76}, {0x3FD9, 0x01}, {0x3FD9, 0x00}}, 2000},
  };
  for (const Case& c : cases) EXPECT_EQ(after(c.writes).frequency_hz(), c.hz) << c.name;
}

}  // namespace
}  // namespace pc98
