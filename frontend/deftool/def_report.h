#pragma once
// Reading kx.def for people: the record in readable form, its structural problems, and the
// fields in which two records differ.
#include <cstddef>
#include <string>
#include <vector>

#include "frontend/deftool/def_layout.h"

namespace kx98::def {

// One line of a report, with the file offset it is about.
struct Finding {
  std::size_t offset;
  std::string line;  // "offset 1308: SlotTexts slot 0 text 0 (slot.0.text.0): why"
  std::string path;  // the field's ("slot.0.text.0"); empty for the file's size
};

// The structural problems of a file's bytes, in file order: a size other than 4076, and every
// flaw of an extension or a text field that lies within the file.
std::vector<Finding> check(Bytes file);
// How many findings check would give, without their lines.
std::size_t problem_count(Bytes file);

// The fields in which b differs from a, in file order: "offset O: WHERE (PATH): OLD -> NEW".
std::vector<Finding> differences(const Image& a, const Image& b);

// The record in readable form, as `kx98 def show` prints it.
std::string show_text(const Image& image);

}  // namespace kx98::def
