#pragma once
// Code page 932 as the build host's iconv converts it, written as machine/cp932.h's table.
#include <string>

namespace pc98::cp932_gen {

// The C++ source of the table; empty, with error set, where iconv lacks code page 932 or the
// table cannot hold what it says.
std::string table_source(std::string* error);

}  // namespace pc98::cp932_gen
