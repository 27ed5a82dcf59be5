#pragma once
// Code page 932 as the build host's iconv converts it, as the C++ source of machine/cp932.h's
// tables.
#include <string>

namespace pc98::cp932_gen {

// The source, or false with the reason.
bool write_source(std::string* text, std::string* error);

}  // namespace pc98::cp932_gen
