/*
 * Backs a range of emulated addresses with a byte array; the shared range check must pass before
 * the base is subtracted.
 */
#include "machine/bios_work_area.h"

namespace pc98 {

namespace {
bool inside(uint16_t address) {
  return address >= BiosWorkArea::kBase && address < BiosWorkArea::kBase + BiosWorkArea::kSize;
}
}  // namespace

uint8_t BiosWorkArea::read(uint16_t address) const {
  return inside(address) ? bytes[address - kBase] : 0;
}

void BiosWorkArea::write(uint16_t address, uint8_t value) {
  if (inside(address)) bytes[address - kBase] = value;
}

}  // namespace pc98
