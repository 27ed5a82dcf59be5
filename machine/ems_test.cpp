/*
 * Exercises the driver through call alone, without a Machine, with registers filled as for INT
 * 67h. The tests go from a missing driver over page counts, allocation and release to moves
 * between host buffers and pages. Failures are checked by their status code and, for moves out of
 * a handle, by an untouched target buffer.
 */
#include "machine/ems.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace pc98 {
namespace {

Ems driver(uint32_t kb) {
  Config c;
  c.ems_kb = kb;
  Ems e;
  e.power_on(c);
  return e;
}

// The high byte of ax is the function number; the status comes back in the same place.
Regs call(Ems& e, uint16_t ax, uint16_t bx = 0, uint16_t dx = 0, const void* ptr = nullptr) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  r.ptr = ptr;
  e.call(r);
  return r;
}

TEST(Ems, WithoutADriverNoRegisterChanges) {
  Ems e = driver(0);
  EXPECT_FALSE(e.installed());
  for (uint16_t ax : {0x4000, 0x4200, 0x4300, 0x5700}) {
    // 4 and 7 are markers that would show a write to BX or DX.
    const Regs r = call(e, ax, 4, 7);
    EXPECT_EQ(r.ax, ax);
    EXPECT_EQ(r.bx, 4);
    EXPECT_EQ(r.dx, 7);
  }
}

TEST(Ems, StatusAndPageCounts) {
  Ems e = driver(1024);
  EXPECT_EQ(call(e, 0x4000).ah(), Ems::kOk);
  Regs r = call(e, 0x4200);
  EXPECT_EQ(r.ah(), Ems::kOk);
  // 1024 KB / 16 KB = 64 pages.
  EXPECT_EQ(r.dx, 64);
  EXPECT_EQ(r.bx, 64);
  EXPECT_EQ(call(e, 0x4300, 10).ah(), Ems::kOk);
  r = call(e, 0x4200);
  EXPECT_EQ(r.bx, 54);
  EXPECT_EQ(r.dx, 64);
  // The two values combine to 4600h, function 46h.
  EXPECT_EQ(call(e, 0x4000 | 0x0600).ah(), Ems::kOk) << "version";
  EXPECT_EQ(call(e, 0x1200).ah(), Ems::kBadFunction);
}

TEST(Ems, AllocationFailsWhenPagesRunOut) {
  struct Case {
    uint32_t kb;
    uint16_t first, second;
    uint8_t first_status, second_status;
  };
  // 256 KB are 16 pages. With 1 taken, 16 are within the total but above the 15 free; 17 exceed
  // the total and take nothing, so the 1 after them succeeds.
  const Case cases[] = {
      {256, 1, 16, Ems::kOk, Ems::kTooManyFree},  // the second wants more than remain
      {256, 17, 1, Ems::kTooManyTotal, Ems::kOk},
      {8, 1, 0, Ems::kTooManyTotal, Ems::kZeroPages},  // a driver with no whole page
      {1024, 16, 48, Ems::kOk, Ems::kOk},
  };
  for (const Case& c : cases) {
    // Both requests go to the same driver, so the second meets what the first left.
    Ems e = driver(c.kb);
    EXPECT_EQ(call(e, 0x4300, c.first).ah(), c.first_status) << c.kb;
    EXPECT_EQ(call(e, 0x4300, c.second).ah(), c.second_status) << c.kb;
  }
}

TEST(Ems, ReleaseGivesThePagesBackAndRejectsUnknownHandles) {
  Ems e = driver(256);
  const Regs a = call(e, 0x4300, 16);
  ASSERT_EQ(a.ah(), Ems::kOk);
  EXPECT_EQ(call(e, 0x4300, 1).ah(), Ems::kTooManyFree);
  EXPECT_EQ(call(e, 0x4500, 0, a.dx).ah(), Ems::kOk);
  EXPECT_EQ(call(e, 0x4500, 0, a.dx).ah(), Ems::kBadHandle) << "released already";
  EXPECT_EQ(call(e, 0x4500, 0, 0).ah(), Ems::kBadHandle) << "the system's handle";
  // The refused calls in between changed nothing, so all 16 pages are free.
  EXPECT_EQ(e.free_pages(), 16);
  EXPECT_EQ(e.handles_in_use(), 0u);
}

TEST(Ems, MoveRoundTripKeepsTheBytes) {
  Ems e = driver(1024);
  const uint16_t h = call(e, 0x4300, 3).dx;
  std::vector<uint8_t> src(20000), back(20000, 0);
  // Values count up and wrap after 255, so a copy shifted by a few bytes would not compare equal.
  std::iota(src.begin(), src.end(), 0);
  EmsMove in;
  in.length = 20000;
  in.source.host = src.data();
  in.dest.type = EmsRegion::expanded;
  in.dest.handle = h;
  // The region covers bytes 16484 to 36483 of the handle's 49152.
  in.dest.page = 1;
  in.dest.offset = 100;  // runs on into page 2
  EXPECT_EQ(call(e, 0x5700, 0, 0, &in).ah(), Ems::kOk);
  EmsMove out;
  out.length = 20000;
  // Reads back from exactly where the first move wrote; the destination keeps its default type,
  // conventional.
  out.source = in.dest;
  out.dest.host = back.data();
  EXPECT_EQ(call(e, 0x5700, 0, 0, &out).ah(), Ems::kOk);
  EXPECT_EQ(back, src);
}

TEST(Ems, MoveOutsideTheHandleFailsAndCopiesNothing) {
  Ems e = driver(1024);
  const uint16_t h = call(e, 0x4300, 1).dx;
  // New pages are zero, so a byte copied by mistake would stand out against AAh.
  std::vector<uint8_t> buf(100, 0xAA);
  struct Case {
    const char* name;
    uint16_t handle, page, offset;
    uint32_t length;
    uint8_t status;
  };
  // The handle has 16384 bytes: 16300 + 100 = 16400 runs over the end, while page 1 or offset
  // 16384 already starts outside.
  const Case cases[] = {
      {"past the end", h, 0, 16300, 100, Ems::kBadLength},
      {"page not allocated", h, 1, 0, 10, Ems::kBadPage},
      {"offset beyond a page", h, 0, 16384, 1, Ems::kBadPage},
      {"unknown handle", static_cast<uint16_t>(h + 5), 0, 0, 10, Ems::kBadHandle},
  };
  for (const Case& c : cases) {
    EmsMove m;
    m.length = c.length;
    m.source.type = EmsRegion::expanded;
    m.source.handle = c.handle;
    m.source.page = c.page;
    m.source.offset = c.offset;
    m.dest.host = buf.data();
    EXPECT_EQ(call(e, 0x5700, 0, 0, &m).ah(), c.status) << c.name;
    EXPECT_EQ(buf, std::vector<uint8_t>(100, 0xAA)) << c.name;
  }
  EmsMove no_host;
  no_host.length = 1;
  no_host.dest.type = EmsRegion::expanded;
  no_host.dest.handle = h;
  // The source is still conventional with a null host address, which is refused although the
  // destination is valid.
  EXPECT_EQ(call(e, 0x5700, 0, 0, &no_host).ah(), Ems::kBadType);
  // A null ptr is caught before any move is attempted, hence the function error.
  EXPECT_EQ(call(e, 0x5700).ah(), Ems::kBadFunction) << "no move record";
}

}  // namespace
}  // namespace pc98
