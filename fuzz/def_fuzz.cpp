// Any bytes for kx98 def's reader, three ways at once:
// - as a file: checking never fails and always reports a size other than 4076;
// - as a patch over the default record (two bytes of offset, then the bytes put there): the
//   fields it touches check without failing, and each extension and text that reads as a string
//   encodes back to its own bytes, which is what makes `show --json | build` exact; a record
//   of exactly 4076 bytes given as a file also shows, and its JSON builds back to it;
// - as a JSON document: refused with a reason, or a record that the same document leaves as
//   it is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "frontend/def_inspect.h"
#include "frontend/def_json.h"
#include "frontend/def_layout.h"
#include "frontend/failure.h"

namespace {

namespace def = kx98::def;
using def::Image;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "def_fuzz: %s\n", what);
  std::abort();
}

[[noreturn]] void refused(const kx98::Failure& f, const char* what) {
  std::fprintf(stderr, "def_fuzz: %s\n", f.message.c_str());
  fault(what);
}

// The fields that bytes [from, to) of the record touch.
void strings_encode_back(const Image& image, std::size_t from, std::size_t to) {
  const def::Bytes all(image);
  for (const def::Field& f : def::fields()) {
    if (f.offset + f.size <= from || f.offset >= to) continue;
    const def::Bytes b = all.subspan(f.offset, f.size);
    (void)(f.kind == def::Kind::text ? def::text_flaws(b) : def::extension_flaws(b));
    try {
      if (f.kind == def::Kind::text) {
        const auto s = def::text_as_utf8(b);
        if (s && !std::equal(b.begin(), b.end(), def::encode_text(*s, f.path).begin()))
          fault("a text does not encode back to its bytes");
      } else if (f.kind == def::Kind::extension) {
        const auto s = def::extension_as_string(b);
        if (s && !std::equal(b.begin(), b.end(), def::encode_extension(*s, f.path).begin()))
          fault("an extension does not encode back to its bytes");
      }
    } catch (const kx98::Failure& e) {
      refused(e, "a field's own string is refused");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const def::Bytes bytes(data, size);
  const auto problems = def::check(bytes);
  if (size != definit::kDefFileSize && problems.empty()) fault("a wrong size is not reported");

  if (size >= 2) {
    Image patched = def::default_image();
    const std::size_t at = (data[0] | std::size_t{data[1]} << 8) % patched.size();
    const std::size_t n = std::min(size - 2, patched.size() - at);
    std::copy(data + 2, data + 2 + n, patched.begin() + static_cast<long>(at));
    strings_encode_back(patched, at, at + n);
  }

  if (size == definit::kDefFileSize) {
    Image image;
    std::copy(bytes.begin(), bytes.end(), image.begin());
    if (def::show_text(image).empty()) fault("show printed nothing");
    try {
      if (def::from_json(def::to_json(image), Image{}) != image)
        fault("a record's JSON builds a different record");
    } catch (const kx98::Failure& f) {
      refused(f, "a record's JSON is refused");
    }
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Image built;
  try {
    built = def::from_json(text, def::default_image());
  } catch (const kx98::Failure& f) {
    if (f.message.empty()) fault("a refusal without a reason");
    return 0;
  }
  if (def::from_json(text, built) != built) fault("a document applied twice changes more");
  return 0;
}
