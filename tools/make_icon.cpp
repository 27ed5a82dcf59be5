// kx98-make-icon DIR SIDE...: kx98's icon (the logo's own "S", frontend/window/logo_icon.h) as
// DIR/SIDExSIDE/apps/kx98.png for each SIDE, the layout of an icon theme such as hicolor, so
// that the build tree holds what is installed under share/icons/hicolor.
#include <png.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/window/logo_icon.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaxSide = 1024;

void usage() {
  std::fputs("usage: kx98-make-icon DIR SIDE... (SIDE in pixels, 1 to 1024)\n", stderr);
}

bool parse_side(const std::string& s, int* side) {
  const char* end = s.data() + s.size();
  const auto [p, ec] = std::from_chars(s.data(), end, *side);
  return ec == std::errc{} && p == end && *side >= 1 && *side <= kMaxSide;
}

[[noreturn]] void fail(const std::string& message) {
  throw kx98::Failure{kx98::kRuntimeStatus, message};
}

// Writes the icon as an 8-bit RGBA PNG under a temporary name, then renames it into place, so
// that an interrupted build leaves no truncated icon for the next one to install.
void write_icon(const kx98::LogoIcon& icon, const fs::path& path) {
  std::vector<uint8_t> rgba(static_cast<size_t>(icon.side) * icon.side * 4);
  for (size_t i = 0; i < icon.pixels.size(); ++i) {
    const uint32_t p = icon.pixels[i];
    rgba[4 * i] = static_cast<uint8_t>(p >> 16);
    rgba[4 * i + 1] = static_cast<uint8_t>(p >> 8);
    rgba[4 * i + 2] = static_cast<uint8_t>(p);
    rgba[4 * i + 3] = static_cast<uint8_t>(p >> 24);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(icon.side);
  image.height = static_cast<png_uint_32>(icon.side);
  image.format = PNG_FORMAT_RGBA;
  const fs::path tmp = path.string() + ".tmp";
  if (!png_image_write_to_file(&image, tmp.c_str(), 0, rgba.data(), 0, nullptr)) {
    std::remove(tmp.c_str());
    fail("cannot write " + tmp.string() + ": " + image.message);
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::remove(tmp.c_str());
    fail("cannot write " + path.string() + ": " + ec.message());
  }
}

// DIR/SIDExSIDE/apps/kx98.png.
void write_theme_icon(const fs::path& dir, int side) {
  const std::string name = std::to_string(side) + "x" + std::to_string(side);
  const fs::path apps = dir / name / "apps";
  std::error_code ec;
  fs::create_directories(apps, ec);
  if (ec) fail("cannot create " + apps.string() + ": " + ec.message());
  write_icon(kx98::logo_icon(side), apps / "kx98.png");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    usage();
    return 2;
  }
  const fs::path dir = argv[1];
  std::vector<int> sides;
  for (int i = 2; i < argc; ++i) {
    int side = 0;
    if (!parse_side(argv[i], &side)) {
      std::fprintf(stderr, "kx98-make-icon: not a size: %s\n", argv[i]);
      usage();
      return 2;
    }
    sides.push_back(side);
  }
  try {
    for (int side : sides) write_theme_icon(dir, side);
  } catch (const kx98::Failure& e) {
    std::fprintf(stderr, "kx98-make-icon: %s\n", e.message.c_str());
    return e.status;
  }
  return 0;
}
