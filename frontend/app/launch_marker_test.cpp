/*
 * Checks the marker's length in Shift-JIS and its conversion to UTF-8.
 */
#include "frontend/app/launch_marker.h"

#include <gtest/gtest.h>

#include <optional>

#include "machine/shift_jis.h"

namespace kx98 {
namespace {

TEST(Marker, IsTheFilersSentence) {
  EXPECT_EQ(launch_marker().size(), 42u);
  EXPECT_EQ(launch_marker_utf8(), "ケルモファイラーから正しく起動されました。");
  // Converting back must give the same bytes, so nothing is lost either way.
  EXPECT_EQ(pc98::utf8_to_sjis(launch_marker_utf8()), std::optional<std::string>(launch_marker()));
}

}  // namespace
}  // namespace kx98
