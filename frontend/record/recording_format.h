#pragma once
// The formats kx98 record writes, told by the output's extension or by --format, and the
// writer of each. A format whose library was missing when kx98 was built is refused with the
// package to install.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kx98 {

class GifFrameOffload;

class FrameWriter;

enum class RecordingFormat { gif, webp, apng, mp4, webm };

// How a video is encoded; the animations (GIF, WebP, APNG) are lossless and ignore it.
struct VideoOptions {
  int crf = -1;           // constant quality; -1: the codec's visually lossless default
  bool lossless = false;  // every pixel exact (4:4:4 or RGB), which browsers may not play
  uint32_t fps = 0;       // frames per second of a constant rate; 0: the machine's own timing
  bool aspect = false;    // shown 4:3 like the original monitor: pixels 5:6, none resampled
};

// "gif", "webp", "apng", "mp4", "webm".
const char* format_name(RecordingFormat format);
std::optional<RecordingFormat> format_named(const std::string& name);
bool is_video(RecordingFormat format);

// The extension of a path's last component, lower case and without the dot; empty when it has
// none ("-", "/dev/stdout", "recording").
std::string extension_of(const std::string& path);
// The format an extension names; nullopt for one that names none.
std::optional<RecordingFormat> format_of_extension(const std::string& extension);

// Empty when this kx98 writes the format; otherwise why not ("WebP support was not built in
// (install libwebp-dev, then rebuild kx98)").
std::string missing_support(RecordingFormat format);

// The writer of a format (one that missing_support accepts); loop: an animation plays forever;
// scale: each pixel of the screen a scale x scale block; gif_offload: where a GIF's frames are
// compressed (none: on this process's threads).
std::unique_ptr<FrameWriter> make_frame_writer(
    RecordingFormat format, bool loop, const VideoOptions& video, int scale = 1,
    std::shared_ptr<GifFrameOffload> gif_offload = nullptr);

}  // namespace kx98
