/*
 * Turns the bytes of a record, or of a file meant to be one, into lines for a person. One scan
 * over the extension and text fields serves both the list of findings and their bare count, so
 * both walk the same fields. Comparison goes through the same layout table and prints the old and
 * the new value of a field. The full listing goes block by block, with the extensions first and
 * the tail last. The input is only read.
 */
#include "frontend/deftool/def_report.h"

#include <algorithm>
#include <map>

#include "frontend/app/i18n.h"

namespace kx98::def {

namespace {

using definit::kDefFileSize;

std::string head(std::size_t offset, const Field& f) {
  return trf("offset {0}: {1} ({2}): ", offset, f.where, f.path);
}

// "50-127" for a run of consecutive numbers, "7" for one.
std::string runs(const std::vector<int>& numbers) {
  // Numbers must come in ascending order: {3, 5, 6, 7} gives "3, 5-7", since j stops at the last
  // number of a run and i goes on right after it.
  std::string out;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(numbers[i]);
    if (j > i) out += "-" + std::to_string(numbers[j]);
    i = j + 1;
  }
  return out;
}

// A block of bytes: "all zero", or their values in lines of 16.
std::string byte_lines(Bytes bytes, const std::string& indent) {
  if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }))
    return std::string(" ") + tr("all zero") + "\n";
  std::string out = "\n";
  for (std::size_t i = 0; i < bytes.size(); i += 16) {
    out += indent;
    for (std::size_t k = i; k < std::min(bytes.size(), i + 16); ++k)
      out += (k > i ? " " : "") + std::to_string(bytes[k]);
    out += "\n";
  }
  return out;
}

}  // namespace

namespace {

// What is wrong with a file of `size` bytes, which is not a record's.
std::string size_problem(std::size_t size) {
  const std::string whole = std::to_string(kDefFileSize);
  if (size == 0) return trf("the file is empty ({0} bytes expected)", whole);
  if (size < kDefFileSize)
    return trf("the file is {0} bytes, {1} short of {2}; the fields from here on are missing", size,
               kDefFileSize - size, whole);
  return trf("the file is {0} bytes, {1} more than {2}", size, size - kDefFileSize, whole);
}

// check's findings, in words only when there is somewhere to keep them; the count either way.
std::size_t scan_file(Bytes file, std::vector<Finding>* out) {
  // Only extensions and texts can be malformed; every byte value is a number.
  static const std::vector<const Field*> checked = [] {
    // Built once, on the first call, and kept in file order, which the early exit of the loop
    // below relies on.
    std::vector<const Field*> v;
    for (const Field& f : fields()) {
      if (f.kind == Kind::extension || f.kind == Kind::text) v.push_back(&f);
    }
    return v;
  }();
  std::size_t count = 0;
  for (const Field* field : checked) {
    const Field& f = *field;
    // The first field that is cut off ends the scan, as those after it lie still further on. With
    // 3000 bytes that is slot 7 text 7, at 2988-3011.
    if (f.offset + f.size > file.size()) break;
    const Bytes b = file.subspan(f.offset, f.size);
    // Counting skips the wording. The count functions must agree with the lengths of the flaw
    // lists, or problem_count and check would differ.
    if (!out) {
      count += f.kind == Kind::text ? text_flaw_count(b) : extension_flaw_count(b);
      continue;
    }
    for (const Flaw& flaw : f.kind == Kind::text ? text_flaws(b) : extension_flaws(b)) {
      out->push_back(
          {f.offset + flaw.at, head(f.offset + flaw.at, f) + flaw.why.translated(), f.path});
      ++count;
    }
  }
  if (file.size() != kDefFileSize) {
    ++count;
    if (out) {
      // The size is reported where the file stops fitting: at 4000 for a file of 4000 bytes, at
      // 4076 for one of 4100.
      const std::size_t at = std::min(file.size(), kDefFileSize);
      out->push_back({at, trf("offset {0}: {1}", at, size_problem(file.size())), ""});
    }
  }
  return count;
}

}  // namespace

std::vector<Finding> check(Bytes file) {
  std::vector<Finding> found;
  scan_file(file, &found);
  // The flaws of one field need not come in offset order. The sort puts them so and, being stable,
  // keeps the scan's order for equal offsets.
  std::stable_sort(found.begin(), found.end(),
                   [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
  return found;
}

std::size_t problem_count(Bytes file) {
  return scan_file(file, nullptr);
}

std::vector<Finding> differences(const Image& a, const Image& b) {
  std::vector<Finding> found;
  for (const Field& f : fields()) {
    // A field is reported once, at its start, however many of its bytes differ: a change in byte
    // 21 of a text still gives the offset of byte 0.
    if (std::equal(a.begin() + f.offset, a.begin() + f.offset + f.size, b.begin() + f.offset))
      continue;
    found.push_back(
        {f.offset, head(f.offset, f) + describe(f, a) + " -> " + describe(f, b), f.path});
  }
  return found;
}

namespace {

// The extension table by group number, each entry with its index; the unset entries, three
// blanks and the character '0', on a line of their own, and a blank extension marked as such.
std::string extension_table_text(Bytes all) {
  std::string out = trf("ExtensionTable: {0} entries\n", definit::kExtensions);
  std::map<int, std::vector<std::string>> by_group;
  std::vector<int> unset;
  for (int e = 0; e < definit::kExtensions; ++e) {
    const Bytes entry = all.subspan(extension_at(e), kExtensionBytes);
    const Bytes ext = entry.first(3);
    const bool blank = std::all_of(ext.begin(), ext.end(), [](uint8_t c) { return c == ' '; });
    // Only a blank extension together with group '0', byte 48, counts as unset; a blank one with
    // group 31 is listed under its group.
    if (blank && entry[3] == '0') {
      unset.push_back(e);
      continue;
    }
    std::string name;
    if (blank) {
      name = tr("(blank)");
    } else if (const auto s = extension_as_string(ext)) {
      name = s->substr(0, s->find_last_not_of(' ') + 1);
    } else {
      name = "<" + hex(ext) + ">";
    }
    by_group[entry[3]].push_back(std::to_string(e) + " " + name);
  }
  for (const auto& [group, entries] : by_group) {
    out += trf("  group {0}:", group);
    for (const std::string& e : entries) out += "  " + e;
    out += "\n";
  }
  if (!unset.empty()) out += trf("  unset (\"   0\"): {0}\n", runs(unset));
  return out;
}

std::string pair_table_text(const Image& image) {
  std::string out = "PairTable:";
  for (int p = 0; p < definit::kPairs; ++p) {
    const std::size_t at = kPairTableAt + 2 * p;
    out += "  " + std::to_string(p) + " (" + std::to_string(image[at]) + ", " +
           std::to_string(image[at + 1]) + ")";
  }
  return out + "\n";
}

// Slot s's bytes, pair, area and texts.
std::string slot_text(const Image& image, int s) {
  const Bytes all(image);
  // These bytes go through int8_t, so that ff reads as -1 and 80 as -128; the PairTable bytes
  // above are printed unsigned.
  const std::size_t pair = kSlotPairsAt + 2 * s;
  std::string out =
      trf("slot {0}: a {1}  b {2}  c {3}  pair ({4}, {5})\n", s, image[kSlotBytesAAt + s],
          image[kSlotBytesBAt + s], image[kSlotBytesCAt + s],
          static_cast<int>(static_cast<int8_t>(image[pair])),
          static_cast<int>(static_cast<int8_t>(image[pair + 1])));
  out += tr("  area:") + byte_lines(all.subspan(area_at(s), definit::kAreaBytes), "    ");
  const Bytes texts = all.subspan(text_at(s, 0), kSlotTextBytes);
  if (std::all_of(texts.begin(), texts.end(), [](uint8_t b) { return b == 0; }))
    return out + tr("  texts 0-8: all empty, every byte zero\n");
  for (int t = 0; t < definit::kTextsPerSlot; ++t) {
    const Field& f = *find_field("slot." + std::to_string(s) + ".text." + std::to_string(t));
    out += trf("  text {0}: ", t) + describe(f, all);
    // A field shown in hex says why it is not shown as a text.
    const Bytes b = all.subspan(f.offset, f.size);
    if (!text_as_utf8(b)) {
      // No flaw and still no UTF-8 means that the bytes would not come back the same, which leaves
      // a character with two codes. Of several flaws only the first is shown.
      const std::vector<Flaw> flaws = text_flaws(b);
      out += "  (" +
             (flaws.empty() ? std::string(tr("a character with two codes"))
                            : flaws.front().why.translated()) +
             ")";
    }
    out += "\n";
  }
  return out;
}

}  // namespace

std::string show_text(const Image& image) {
  const Bytes all(image);
  std::string out = extension_table_text(all) + pair_table_text(image);
  for (int s = 0; s < definit::kSlots; ++s) out += slot_text(image, s);
  out += tr("TailBytes:") + byte_lines(all.subspan(kTailBytesAt, definit::kTailBytes), "  ");
  return out;
}

}  // namespace kx98::def
