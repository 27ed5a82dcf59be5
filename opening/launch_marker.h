#pragma once
// The first argument with which the Kelmo Filer starts the logo: "ケルモファイラーから正しく起動
// されました。" in Shift-JIS, 42 bytes. The launcher and the program use this one definition.
namespace opening {

inline constexpr char LaunchMarker[] =
    "\x83\x50\x83\x8B\x83\x82\x83\x74\x83\x40\x83\x43\x83\x89\x81\x5B\x82\xA9"
    "\x82\xE7\x90\xB3\x82\xB5\x82\xAD\x8B\x4E\x93\xAE\x82\xB3\x82\xEA\x82\xDC"
    "\x82\xB5\x82\xBD\x81\x42";
static_assert(sizeof(LaunchMarker) == 43);

}  // namespace opening
