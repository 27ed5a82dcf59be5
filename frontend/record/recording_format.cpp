#include "frontend/record/recording_format.h"

#include <cctype>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/record/gif/writer.h"
#ifdef KX98_WITH_APNG
#include "frontend/record/apng_writer.h"
#endif
#ifdef KX98_WITH_WEBP
#include "frontend/record/webp_writer.h"
#endif
#ifdef KX98_WITH_VIDEO
#include "frontend/record/video_writer.h"
#endif

namespace kx98 {

namespace {

struct FormatInfo {
  RecordingFormat format;
  const char* name;
  const char* extensions[2];
  const char* what;      // as a message names it
  const char* packages;  // what the build needs for it
  bool built;
};

constexpr FormatInfo kFormats[] = {
    {RecordingFormat::gif, "gif", {"gif", nullptr}, "GIF", "", true},
    {RecordingFormat::webp,
     "webp",
     {"webp", nullptr},
     "WebP",
     "libwebp-dev",
#ifdef KX98_WITH_WEBP
     true},
#else
     false},
#endif
    {RecordingFormat::apng,
     "apng",
     {"apng", "png"},
     "APNG",
     N_("libpng-dev, zlib1g-dev and libdeflate-dev"),
#ifdef KX98_WITH_APNG
     true},
#else
     false},
#endif
    {RecordingFormat::mp4,
     "mp4",
     {"mp4", nullptr},
     "MP4",
     N_("libavcodec-dev, libavformat-dev and libswscale-dev"),
#ifdef KX98_WITH_VIDEO
     true},
#else
     false},
#endif
    {RecordingFormat::webm,
     "webm",
     {"webm", nullptr},
     "WebM",
     N_("libavcodec-dev, libavformat-dev and libswscale-dev"),
#ifdef KX98_WITH_VIDEO
     true},
#else
     false},
#endif
};

const FormatInfo& info(RecordingFormat format) {
  for (const FormatInfo& f : kFormats)
    if (f.format == format) return f;
  return kFormats[0];
}

}  // namespace

const char* format_name(RecordingFormat format) {
  return info(format).name;
}

std::optional<RecordingFormat> format_named(const std::string& name) {
  for (const FormatInfo& f : kFormats)
    if (name == f.name) return f.format;
  return std::nullopt;
}

bool is_video(RecordingFormat format) {
  return format == RecordingFormat::mp4 || format == RecordingFormat::webm;
}

std::string extension_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  // A name that only starts with a dot (".gif") has no extension, as for the shell.
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = base.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::optional<RecordingFormat> format_of_extension(const std::string& extension) {
  for (const FormatInfo& f : kFormats)
    for (const char* e : f.extensions)
      if (e != nullptr && extension == e) return f.format;
  return std::nullopt;
}

std::string missing_support(RecordingFormat format) {
  const FormatInfo& f = info(format);
  if (f.built) return "";
  return trf("{0} support was not built in (install {1}, then rebuild kx98)", f.what,
             tr(f.packages));
}

std::unique_ptr<FrameWriter> make_frame_writer(RecordingFormat format, bool loop,
                                               const VideoOptions& video, int scale,
                                               std::shared_ptr<GifFrameOffload> gif_offload) {
  const std::string missing = missing_support(format);
  if (!missing.empty()) throw Failure{kRuntimeStatus, missing};
  switch (format) {
    case RecordingFormat::gif:
      return std::make_unique<GifWriter>(loop, scale, std::move(gif_offload));
#ifdef KX98_WITH_APNG
    case RecordingFormat::apng:
      return std::make_unique<ApngWriter>(loop, scale);
#endif
#ifdef KX98_WITH_WEBP
    case RecordingFormat::webp:
      return std::make_unique<WebpWriter>(loop, scale);
#endif
#ifdef KX98_WITH_VIDEO
    case RecordingFormat::mp4:
      return std::make_unique<VideoWriter>(VideoWriter::Container::mp4, video, scale);
    case RecordingFormat::webm:
      return std::make_unique<VideoWriter>(VideoWriter::Container::webm, video, scale);
#endif
    default:
      break;
  }
  (void)video;
  (void)scale;
  throw Failure{kRuntimeStatus, missing_support(format)};
}

}  // namespace kx98
