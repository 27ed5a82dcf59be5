#pragma once
// The EMS driver (INT 67h) of the profile: absent, or a number of 16 KB pages.
//
// Functions (AH in, AH = status out: 00h done, 80h-A4h the driver's error codes):
//   40h status; 41h page frame segment in BX; 42h pages: BX free, DX total; 43h allocate BX
//   pages, handle in DX; 45h release handle DX; 46h version in AL (40h);
//   5700h move a region described by the EmsMove at Regs::ptr.
// Without a driver INT 67h changes no register, so AH keeps the function number and a caller
// that checks the status for 00h sees the driver missing.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "machine/config.h"
#include "machine/regs.h"

namespace pc98 {

// One end of a move: conventional memory at a host address (the emulated CPU has no
// segments), or expanded memory as handle, logical page and offset within it.
struct EmsRegion {
  enum Type : uint8_t { conventional = 0, expanded = 1 };
  Type type = conventional;
  uint16_t handle = 0;
  uint16_t page = 0;
  uint16_t offset = 0;
  uint8_t* host = nullptr;  // conventional only
};

struct EmsMove {
  uint32_t length = 0;  // bytes, at most 1 MB
  EmsRegion source, dest;
};

class Ems {
 public:
  static constexpr uint32_t kPageBytes = 16384;
  static constexpr uint16_t kFrameSegment = 0xC000;
  // Status codes the driver returns in AH.
  static constexpr uint8_t kOk = 0x00, kBadHandle = 0x83, kBadFunction = 0x84, kTooManyTotal = 0x87,
                           kTooManyFree = 0x88, kZeroPages = 0x89, kBadPage = 0x8A,
                           kBadLength = 0x96, kBadType = 0x98;

  void power_on(const Config& config);
  void call(Regs& r);  // what INT 67h does

  bool installed() const { return installed_; }
  uint16_t total_pages() const { return total_pages_; }
  uint16_t free_pages() const;
  size_t handles_in_use() const { return handles_.size(); }

 private:
  uint8_t move(const EmsMove& m);
  // Host address of [page:offset, +length) of a handle, nullptr when it does not fit.
  uint8_t* expanded_at(const EmsRegion& region, uint32_t length, uint8_t* status);

  bool installed_ = false;
  uint16_t total_pages_ = 0;
  uint16_t next_handle_ = 1;  // handle 0 belongs to the operating system
  std::map<uint16_t, std::vector<uint8_t>> handles_;
};

}  // namespace pc98
