// memcmp for the page: the C library's compares a byte at a time, and the recorder compares
// whole rows of pixels with it (the changes of a frame), a seventh of a recording's time. Eight
// bytes at a time until two differ; the same result as any memcmp.
#include <cstddef>
#include <cstdint>

// Compiled with -fno-builtin (web/CMakeLists.txt): the compiler would otherwise make the loops a
// call to memcmp again.
extern "C" int memcmp(const void* a, const void* b, size_t n) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  for (; n >= 8; n -= 8, p += 8, q += 8) {
    uint64_t x, y;
    __builtin_memcpy(&x, p, 8);
    __builtin_memcpy(&y, q, 8);
    if (x != y) break;
  }
  for (; n > 0; --n, ++p, ++q)
    if (*p != *q) return *p - *q;
  return 0;
}
