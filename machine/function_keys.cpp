#include "machine/function_keys.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "machine/key_codes.h"
#include "machine/text_memory.h"

namespace pc98 {

namespace {

void define(FunctionKeys::Key& key, std::initializer_list<uint8_t> bytes) {
  key.definition.fill(0);
  key.length = 0;
  for (uint8_t b : bytes) key.definition[key.length++] = b;
}

void label(FunctionKeys::Key& key, const char (&text)[7]) {
  std::memcpy(key.label.data(), text, key.label.size());
}

// Where the labels of f.1-f.10 stand on the function-key line: two groups of five labels of
// six cells, one blank between labels and three between the groups.
constexpr int kFirstLabelColumn = 4;
constexpr int label_column(int i) {
  return kFirstLabelColumn + i * 7 + (i >= 5 ? 3 : 0);
}

constexpr uint8_t kLineAttribute = 0xE1;   // white, shown
constexpr uint8_t kLabelAttribute = 0xE5;  // white, reversed

}  // namespace

// The table as MS-DOS sets it at boot: f.1-f.10 deliver ESC and a letter (the line editor's
// commands) under the labels of those commands; the cursor and editing keys deliver their
// control codes; shifted, CTRL and VF keys are left undefined.
FunctionKeys::FunctionKeys() {
  static constexpr char kFLetters[10] = {'S', 'T', 'U', 'V', 'W', 'E', 'J', 'P', 'Q', 'Z'};
  static constexpr char kFLabels[10][7] = {" C1   ", " CU   ", " CA   ", " S1   ", " SU   ",
                                           "VOID  ", "NWL   ", "INS   ", "REP   ", " ^Z   "};
  for (int i = 0; i < 10; ++i) {
    define(keys[static_cast<std::size_t>(1 + i)], {0x1B, static_cast<uint8_t>(kFLetters[i])});
    label(keys[static_cast<std::size_t>(1 + i)], kFLabels[i]);
  }
  for (int i = 11; i <= kFunctionKeys; ++i) label(keys[static_cast<std::size_t>(i)], "      ");
  define(keys[23], {0x1B, 'P'});  // INS
  define(keys[24], {0x7F});       // DEL
  define(keys[25], {0x0B});       // up
  define(keys[26], {0x08});       // left
  define(keys[27], {0x0C});       // right
  define(keys[28], {0x0A});       // down
  define(keys[29], {0x1A});       // CLR
  define(keys[31], {0x1E});       // HOME
}

const FunctionKeys::Key* FunctionKeys::for_scan(uint8_t scan) const {
  const int n = pc98::keys::programmable_key_number(scan);
  return n == 0 ? nullptr : &keys[static_cast<std::size_t>(n)];
}

void FunctionKeys::render_line(TextMemory& tvram, int row) const {
  const long first = static_cast<long>(row) * TextMemory::kCols;
  tvram.blank(first, TextMemory::kCols, kLineAttribute);
  for (int i = 0; i < 10; ++i) {
    const Key& key = keys[static_cast<std::size_t>(1 + i)];
    char text[7] = {};
    for (size_t j = 0; j < 6; ++j)
      text[j] = key.label[j] == 0 ? ' ' : static_cast<char>(key.label[j]);
    const uint8_t attribute = kLabelAttribute;
    // A label narrower than six cells (a double-byte character cut at its end) is padded.
    const int n = tvram.write_text(label_column(i), row, text, &attribute);
    for (int j = n; j < 6; ++j) {
      tvram.put_char(first + label_column(i) + j, ' ', 0);
      tvram.put_attr(first + label_column(i) + j, attribute);
    }
  }
}

}  // namespace pc98
