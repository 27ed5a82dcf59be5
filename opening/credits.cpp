// The text layer of the logo: an opaque black frame over the outer ring of tiles, and the
// credit lines in white inside it.
#include <cstdint>

#include "opening/opening.h"
#include "platform/platform.h"

namespace opening {

namespace {

constexpr uint8_t kFrameAttribute = 5;      // shown, reverse, black: an opaque black cell
constexpr uint8_t kWindowAttribute = 0xE1;  // shown, white; blank cells let the graphics through
constexpr int kCreditColumn = 3;

struct CreditLine {
  int row;
  const char* text;
};

// The leading blanks end every role at column 36 and start every name at column 40.
constexpr CreditLine kCredits[] = {
    {17, "                Executive Producer   KELMO"},
    {18, "                        Programmer   KELMO SOFT"},
    {19, "                Character Designer   Kelmo Vint Systems"},
    {20, "                    Sound Composer   pilcoNEVUS           "},
    {22, "                      Presented by   Kelmo Soft Works"},
    {23, "          Copyright (C) Kelmo Soft Works.  All rights reserved.           "},
};

}  // namespace

void text_frame() {
  text_fill_attr(0, 0, 79, 24, kFrameAttribute);
  // Second, so that it opens the window inside the frame.
  text_fill_attr(2, 1, 77, 23, kWindowAttribute);
}

void credits() {
  for (const CreditLine& line : kCredits) text_write(kCreditColumn, line.row, line.text);
}

}  // namespace opening
