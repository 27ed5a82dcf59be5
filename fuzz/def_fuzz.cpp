// Any bytes for kx98 def's reader:
// - as a file, every input: checking never fails and always reports a size other than 4076;
//   for a sample of inputs, the report in words has as many lines as the count, in file order,
//   each at its offset;
// - as a JSON document, an input that starts as an object (and a sample of the rest): refused
//   with a reason, or a record that the same document leaves as it is;
// - as a patch over the default record otherwise (two bytes of offset, then the bytes put
//   there): the fields it touches check without failing, and each extension and text that
//   reads as a string encodes back to its own bytes, which is what makes `show --json | build`
//   exact.
// Whole records, shown and built back from their JSON, are def_record_fuzz's: at about 10 ms
// each they would hold this target to a hundred inputs a second.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frontend/app/failure.h"
#include "frontend/deftool/def_json.h"
#include "frontend/deftool/def_layout.h"
#include "frontend/deftool/def_report.h"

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

// Putting problems in words costs far more than finding them, so the words are checked on the
// inputs that a cheap hash of their bytes picks, one in kWordsEvery; libFuzzer's mutations
// keep the picked ones varied.
constexpr uint32_t kWordsEvery = 256;
constexpr uint32_t kNotObjectsEvery = 16;

uint32_t hash(const uint8_t* data, std::size_t size) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

void check_in_words(def::Bytes file, std::size_t count) {
  const auto found = def::check(file);
  if (found.size() != count) fault("check's lines and its count differ");
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i > 0 && found[i].offset < found[i - 1].offset) fault("check's lines are out of order");
    if (found[i].line.rfind("offset " + std::to_string(found[i].offset) + ": ", 0) != 0)
      fault("a line of check is not at its offset");
  }
}

// The fields that bytes [from, to) of the record touch.
void strings_encode_back(const Image& image, std::size_t from, std::size_t to, bool words) {
  const def::Bytes all(image);
  const auto& fields = def::fields();
  // Fields lie in file order, each byte in one; the first touched one holds byte `from`.
  auto first = std::upper_bound(fields.begin(), fields.end(), from,
                                [](std::size_t o, const def::Field& f) { return o < f.offset; });
  for (auto it = first - 1; it != fields.end() && it->offset < to; ++it) {
    const def::Field& f = *it;
    if (f.kind != def::Kind::text && f.kind != def::Kind::extension) continue;
    const def::Bytes b = all.subspan(f.offset, f.size);
    const bool text = f.kind == def::Kind::text;
    const std::size_t flaws = text ? def::text_flaw_count(b) : def::extension_flaw_count(b);
    if (words && (text ? def::text_flaws(b) : def::extension_flaws(b)).size() != flaws)
      fault("a field's flaws in words and their count differ");
    try {
      if (text) {
        const auto s = def::text_as_utf8(b);
        if (s && !std::equal(b.begin(), b.end(), def::encode_text(*s, f.path).begin()))
          fault("a text does not encode back to its bytes");
      } else {
        const auto s = def::extension_as_string(b);
        if (s.has_value() != (flaws == 0)) fault("an extension's flaws and its string disagree");
        if (s && !std::equal(b.begin(), b.end(), def::encode_extension(*s, f.path).begin()))
          fault("an extension does not encode back to its bytes");
      }
    } catch (const kx98::Failure& e) {
      refused(e, "a field's own string is refused");
    }
  }
}

// A document is an object: what starts otherwise is refused, as not JSON or as not an object,
// so only a sample of such inputs is read as one; the rest are patches only, which keeps each
// run to one of the two readers and its coverage small.
bool reads_as_document(std::string_view text, uint32_t h) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return (first != std::string_view::npos && text[first] == '{') || h % kNotObjectsEvery == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t h = hash(data, size);
  const bool words = h / kNotObjectsEvery % kWordsEvery == 0;
  const def::Bytes bytes(data, size);
  const std::size_t problems = def::problem_count(bytes);
  if (size != definit::kDefFileSize && problems == 0) fault("a wrong size is not reported");
  if (words) check_in_words(bytes, problems);

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!reads_as_document(text, h) && size >= 2) {
    Image patched = def::default_image();
    const std::size_t at = (data[0] | std::size_t{data[1]} << 8) % patched.size();
    const std::size_t n = std::min(size - 2, patched.size() - at);
    std::copy(data + 2, data + 2 + n, patched.begin() + static_cast<long>(at));
    strings_encode_back(patched, at, at + n, words);
    return 0;
  }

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
