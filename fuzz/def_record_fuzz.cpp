// Whole records for kx98 def: the default record with any bytes laid over it (two bytes of
// offset, then the bytes put there), so that every input is a file of 4076 bytes. Each shows,
// checks in as many lines as its count, differs from the default only where the bytes went,
// and builds back byte for byte from its JSON, starting from nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "frontend/app/failure.h"
#include "frontend/deftool/def_json.h"
#include "frontend/deftool/def_layout.h"
#include "frontend/deftool/def_report.h"

namespace {

namespace def = kx98::def;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "def_record_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  def::Image image = def::default_image();
  const std::size_t at = (data[0] | std::size_t{data[1]} << 8) % image.size();
  const std::size_t n = std::min(size - 2, image.size() - at);
  std::copy(data + 2, data + 2 + n, image.begin() + static_cast<long>(at));

  if (def::show_text(image).empty()) fault("show printed nothing");
  if (def::check(image).size() != def::problem_count(image))
    fault("check's lines and its count differ");
  const auto& fields = def::fields();
  for (const def::Finding& d : def::differences(def::default_image(), image)) {
    const auto f =
        std::lower_bound(fields.begin(), fields.end(), d.offset,
                         [](const def::Field& f, std::size_t o) { return f.offset < o; });
    if (f == fields.end() || f->offset != d.offset) fault("a difference not at a field");
    if (f->offset + f->size <= at || f->offset >= at + n)
      fault("a field differs where nothing changed");
  }
  try {
    if (def::from_json(def::to_json(image), def::Image{}) != image)
      fault("a record's JSON builds a different record");
  } catch (const kx98::Failure& f) {
    std::fprintf(stderr, "def_record_fuzz: %s\n", f.message.c_str());
    fault("a record's JSON is refused");
  }
  return 0;
}
