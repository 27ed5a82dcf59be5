#pragma once
// kx.def as JSON, both ways. The document's keys follow the field paths of def_layout.h:
//
//   {"ext":  [{"index": 0, "extension": "EXE", "group": 8}, ...128],
//    "pair": [{"index": 0, "first": 18, "second": 31}, ...8],
//    "slot": [{"index": 0, "a": 2, "b": 1, "c": 0, "pair": {"first": 28, "second": 8},
//              "area_zero": true, "area": [64 numbers], "text": [9 texts]}, ...12],
//    "tail": [128 numbers]}
//
// A text is a UTF-8 string; an extension is a string of up to three characters. A field whose
// bytes do not read as one (a damaged text or extension, or a text with a character of two
// codes) is {"hex": "its bytes"} instead, with a "problem" saying why, so that every file of
// 4076 bytes comes back byte for byte. "area_zero" and "problem" are for the reader and are
// ignored when building.
#include <string>
#include <string_view>

#include "frontend/deftool/def_layout.h"

namespace kx98::def {

// Every field of the record.
std::string to_json(const Image& image);

// The record that `json` describes on top of `base`: every key may be left out, and the
// entries of "ext", "pair" and "slot" name their index, so that a partial document changes
// only what it gives ("text" takes null for a text it keeps). Throws Failure (kRuntimeStatus)
// with the place and the reason for a document that is not JSON, has a key or a shape it should
// not, a number out of range, a text without a Shift_JIS form or longer than 23 bytes, or an
// extension that is not one.
Image from_json(std::string_view json, const Image& base);

}  // namespace kx98::def
