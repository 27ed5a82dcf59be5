#pragma once
// FFmpeg's libraries, loaded when a video is first asked for and not before: every other
// subcommand and format then starts without them and the ~125 libraries they pull in, whose
// loading and set-up took longer than recording the whole GIF. As for SDL
// (frontend/window/sdl_library.h), the libraries are opened by the sonames of the headers'
// versions, every function the video writer calls is named here, and kx98 does not link them, so
// that the build refuses a call that bypasses the list.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace kx98::av {

#define KX98_AVUTIL_FUNCTIONS(X) \
  X(av_strerror)                 \
  X(av_malloc)                   \
  X(av_free)                     \
  X(av_freep)                    \
  X(av_log_set_level)            \
  X(av_dict_set)                 \
  X(av_dict_free)                \
  X(av_frame_alloc)              \
  X(av_frame_free)               \
  X(av_frame_get_buffer)         \
  X(av_frame_make_writable)
#define KX98_AVCODEC_FUNCTIONS(X) \
  X(av_packet_alloc)              \
  X(av_packet_free)               \
  X(av_packet_rescale_ts)         \
  X(avcodec_find_encoder_by_name) \
  X(avcodec_alloc_context3)       \
  X(avcodec_free_context)         \
  X(avcodec_open2)                \
  X(avcodec_send_frame)           \
  X(avcodec_receive_packet)       \
  X(avcodec_parameters_from_context)
#define KX98_AVFORMAT_FUNCTIONS(X)  \
  X(avio_alloc_context)             \
  X(avio_context_free)              \
  X(avio_flush)                     \
  X(avformat_alloc_output_context2) \
  X(avformat_free_context)          \
  X(avformat_new_stream)            \
  X(avformat_write_header)          \
  X(av_write_frame)                 \
  X(av_write_trailer)
#define KX98_SWSCALE_FUNCTIONS(X) \
  X(sws_getContext)               \
  X(sws_scale)                    \
  X(sws_freeContext)

// FFmpeg's functions, under their own names.
struct Library {
#define KX98_AV_POINTER(name) decltype(&::name) name = nullptr;
  KX98_AVUTIL_FUNCTIONS(KX98_AV_POINTER)
  KX98_AVCODEC_FUNCTIONS(KX98_AV_POINTER)
  KX98_AVFORMAT_FUNCTIONS(KX98_AV_POINTER)
  KX98_SWSCALE_FUNCTIONS(KX98_AV_POINTER)
#undef KX98_AV_POINTER
};

// Loads the libraries on the first call and returns their functions, the same each time;
// throws Failure saying why when they cannot be loaded, and which packages bring them.
const Library& library();

}  // namespace kx98::av
