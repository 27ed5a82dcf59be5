/*
 * Serves INT 67h from host memory: each handle owns a zero-filled block of whole 16 KB pages. The
 * free count is summed from those blocks, so allocation and release need no separate bookkeeping.
 * A move turns both ends into host addresses first and copies only if both are valid. Until
 * power_on has run with a nonzero size, the driver counts as absent.
 */
#include "machine/ems.h"

#include <algorithm>
#include <cstring>

#include "machine/machine.h"

namespace pc98 {

void Ems::power_on(const Config& config) {
  installed_ = config.ems_kb != 0;
  // Only whole pages count: 8 KB gives 0 pages, yet the driver is installed. The cap keeps the
  // count within a 16-bit register.
  total_pages_ = static_cast<uint16_t>(std::min<uint32_t>(config.ems_kb / 16, 0xFFFF));
  next_handle_ = 1;
  handles_.clear();
}

uint16_t Ems::free_pages() const {
  uint32_t used = 0;
  for (const auto& [handle, data] : handles_)
    used += static_cast<uint32_t>(data.size() / kPageBytes);
  return static_cast<uint16_t>(total_pages_ - used);
}

void Ems::call(Regs& r) {
  if (!installed_) return;
  switch (r.ah()) {
    case 0x40:
      r.set_ah(kOk);
      return;
    case 0x41:
      r.bx = kFrameSegment;
      r.set_ah(kOk);
      return;
    case 0x42:
      r.bx = free_pages();
      r.dx = total_pages_;
      r.set_ah(kOk);
      return;
    case 0x43: {
      if (r.bx == 0) return r.set_ah(kZeroPages);
      // The total is tested first to tell a hopeless request from one that a release could
      // satisfy.
      if (r.bx > total_pages_) return r.set_ah(kTooManyTotal);
      if (r.bx > free_pages()) return r.set_ah(kTooManyFree);
      // The search wraps past FFFFh and skips 0. It ends because each handle holds at least one
      // page, so there are fewer handles than numbers.
      uint16_t handle = next_handle_;
      while (handle == 0 || handles_.count(handle)) ++handle;
      next_handle_ = static_cast<uint16_t>(handle + 1);
      handles_.emplace(handle, std::vector<uint8_t>(size_t{r.bx} * kPageBytes, 0));
      r.dx = handle;
      r.set_ah(kOk);
      return;
    }
    case 0x45:
      r.set_ah(handles_.erase(r.dx) ? kOk : kBadHandle);
      return;
    case 0x46:
      r.set_al(0x40);
      r.set_ah(kOk);
      return;
    case 0x57:
      if (r.al() != 0x00 || r.ptr == nullptr) return r.set_ah(kBadFunction);
      r.set_ah(move(*static_cast<const EmsMove*>(r.ptr)));
      return;
    default:
      r.set_ah(kBadFunction);
      return;
  }
}

uint8_t* Ems::expanded_at(const EmsRegion& region, uint32_t length, uint8_t* status) {
  auto it = handles_.find(region.handle);
  if (it == handles_.end()) {
    *status = kBadHandle;
    return nullptr;
  }
  // A handle's pages lie end to end, so a region may cross them: page 1, offset 100 is byte 16484.
  const uint64_t start = uint64_t{region.page} * kPageBytes + region.offset;
  // A start right at the end is refused too, even for length 0.
  if (region.offset >= kPageBytes || start >= it->second.size()) {
    *status = kBadPage;
    return nullptr;
  }
  if (start + length > it->second.size()) {
    *status = kBadLength;
    return nullptr;
  }
  return it->second.data() + start;
}

uint8_t Ems::move(const EmsMove& m) {
  if (m.length > 0x100000) return kBadLength;
  uint8_t status = kOk;
  auto resolve = [&](const EmsRegion& region) -> uint8_t* {
    switch (region.type) {
      case EmsRegion::conventional:
        if (region.host == nullptr) status = kBadType;
        return region.host;
      case EmsRegion::expanded:
        return expanded_at(region, m.length, &status);
    }
    status = kBadType;
    return nullptr;
  };
  uint8_t* from = resolve(m.source);
  // Resolved even when the source failed; if both fail, the destination's status is the one
  // returned.
  uint8_t* to = resolve(m.dest);
  if (status != kOk) return status;
  // Both ends may lie in the same handle and overlap, which memmove allows.
  if (m.length != 0) std::memmove(to, from, m.length);
  return kOk;
}

void Machine::int67(Regs& r) {
  catch_up();
  ems.call(r);
}

}  // namespace pc98
