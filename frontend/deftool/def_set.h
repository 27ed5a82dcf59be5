#pragma once
// One field's value as `kx98 def set` takes it, for the command and for the page, which checks
// each field as it is typed with the same rules.
#include <string>
#include <string_view>
#include <vector>

#include "frontend/deftool/def_layout.h"

namespace kx98::def {

// The fields a PATH of set names: its own, or for ext.E, pair.P and slot.S.pair both of theirs
// (the extension and group, the first and second byte); empty for a path that names none.
std::vector<const Field*> set_targets(std::string_view path);

// Puts value, as a person writes it, into field: a whole number in its range, an extension of up
// to three characters, a text in UTF-8. Throws Failure naming the field's path: kUsageStatus for
// a number that is not one, kRuntimeStatus for an extension or a text that does not fit
// (encode_extension, encode_text).
void put_value(Image& image, const Field& field, const std::string& value);

}  // namespace kx98::def
