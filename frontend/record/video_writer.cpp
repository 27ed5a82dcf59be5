#include "frontend/record/video_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"
#include "frontend/app/output_file.h"
#include "frontend/record/av_library.h"
#include "frontend/record/enlarge.h"
#include "frontend/record/indexed_screen.h"

namespace kx98 {

namespace {

// A keyframe at least every this many frames, so that a player can seek.
constexpr int kGopFrames = 240;
// One thread: a second keeps frames of its own (4 MiB more for x264, 7 for libvpx) and made
// these recordings faster but less than 1% smaller.
constexpr int kEncoderThreads = 1;
// Frames x264 looks ahead to share out bits (macroblock tree): each holds about 1 MiB at
// 640 x 400. 25 made the same size at the same PSNR as its usual 40; 20 made 0.7% more.
constexpr int kLookaheadH264 = 25;

// FFmpeg's functions, once the writer's constructor has loaded them.
const av::Library& lib() {
  return av::library();
}

std::string av_reason(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  lib().av_strerror(err, text, sizeof text);
  return text;
}

// A file in memory that the muxer can seek in (MP4 goes back to fill in sizes).
struct MemoryFile {
  std::vector<uint8_t> bytes;
  size_t pos = 0;

  static int write(void* opaque, uint8_t* buf, int n) {
    auto& f = *static_cast<MemoryFile*>(opaque);
    const auto size = static_cast<size_t>(n);
    if (f.pos + size > f.bytes.size()) f.bytes.resize(f.pos + size);
    std::memcpy(f.bytes.data() + f.pos, buf, size);
    f.pos += size;
    return n;
  }
  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto& f = *static_cast<MemoryFile*>(opaque);
    const auto size = static_cast<int64_t>(f.bytes.size());
    int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return size;
      case SEEK_SET:
        to = offset;
        break;
      case SEEK_CUR:
        to = static_cast<int64_t>(f.pos) + offset;
        break;
      case SEEK_END:
        to = size + offset;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (to < 0) return AVERROR(EINVAL);
    f.pos = static_cast<size_t>(to);
    return to;
  }
};

// A reader of that file, which the MP4 muxer opens to move its index ahead of the frames.
struct MemoryReader {
  const MemoryFile* file;
  size_t pos = 0;

  static int read(void* opaque, uint8_t* buf, int n) {
    auto& r = *static_cast<MemoryReader*>(opaque);
    const size_t size = r.file->bytes.size();
    if (r.pos >= size) return AVERROR_EOF;
    const size_t got = std::min(size - r.pos, static_cast<size_t>(n));
    std::memcpy(buf, r.file->bytes.data() + r.pos, got);
    r.pos += got;
    return static_cast<int>(got);
  }
  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto& r = *static_cast<MemoryReader*>(opaque);
    const auto size = static_cast<int64_t>(r.file->bytes.size());
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) return size;
    const int64_t to = (whence & ~AVSEEK_FORCE) == SEEK_SET   ? offset
                       : (whence & ~AVSEEK_FORCE) == SEEK_CUR ? static_cast<int64_t>(r.pos) + offset
                       : (whence & ~AVSEEK_FORCE) == SEEK_END ? size + offset
                                                              : -1;
    if (to < 0) return AVERROR(EINVAL);
    r.pos = static_cast<size_t>(to);
    return to;
  }

  // The muxer's io_open and io_close2: the output opened again, for reading.
  static int open(AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**) {
    if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(ENOSYS);
    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(lib().av_malloc(kBuffer));
    auto* reader = new MemoryReader{static_cast<const MemoryFile*>(s->opaque)};
    *pb = buffer ? lib().avio_alloc_context(buffer, kBuffer, 0, reader, &read, nullptr, &seek)
                 : nullptr;
    if (*pb != nullptr) return 0;
    lib().av_free(buffer);
    delete reader;
    return AVERROR(ENOMEM);
  }
  static int close(AVFormatContext*, AVIOContext* pb) {
    delete static_cast<MemoryReader*>(pb->opaque);
    lib().av_freep(&pb->buffer);
    lib().avio_context_free(&pb);
    return 0;
  }
};

}  // namespace

struct VideoWriter::Codec {
  Container container;
  VideoOptions options;
  int scale = 1;
  int width = pc98::Screen::kWidth, height = pc98::Screen::kHeight;  // of the video's frames
  std::vector<uint32_t> big;  // the screen enlarged, when scaled
  AVCodecContext* enc = nullptr;
  SwsContext* sws = nullptr;  // nullptr: the screen's own layout goes in
  AVFrame* frame = nullptr;
  std::vector<AVPacket*> packets;  // encoded, in decoding order
  // The screen shown last, in colours (and, resampling to --fps, the next output frame's
  // number).
  pc98::Screen last;
  bool has_last = false;
  int64_t next_index = 0;

  ~Codec() {
    for (AVPacket* p : packets) lib().av_packet_free(&p);
    close_encoder();
  }

  // The encoder's frames and the conversion's buffers, once every packet is out.
  void close_encoder() {
    lib().av_frame_free(&frame);
    lib().sws_freeContext(sws);
    sws = nullptr;
    lib().avcodec_free_context(&enc);
  }

  [[noreturn]] void fail(const std::string& what, int err = 0) const {
    const std::string why = err != 0 ? what + ": " + av_reason(err) : what;
    throw Failure{kRuntimeStatus, trf("cannot encode the video: {0}", why)};
  }

  // Time of output frame i of a constant rate, in nanoseconds.
  uint64_t index_ns(int64_t i) const {
    return static_cast<uint64_t>(i) * 1'000'000'000ull / options.fps;
  }

  void encode(const pc98::Screen& screen, int64_t pts) {
    if (lib().av_frame_make_writable(frame) < 0) fail(tr("out of memory"));
    const uint32_t* pixels = screen.pixels.data();
    if (scale > 1) {
      // Enlarged before the colours are converted, so that every block is one colour.
      big.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
      enlarge(pixels, pc98::Screen::kWidth, pc98::Screen::kHeight, pc98::Screen::kWidth,
              static_cast<size_t>(scale), big.data());
      pixels = big.data();
    }
    const auto* src = reinterpret_cast<const uint8_t*>(pixels);
    const int src_stride = width * 4;
    if (sws != nullptr) {
      lib().sws_scale(sws, &src, &src_stride, 0, height, frame->data, frame->linesize);
    } else {
      for (int y = 0; y < height; ++y)
        std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                    src + static_cast<ptrdiff_t>(y) * src_stride, static_cast<size_t>(src_stride));
    }
    frame->pts = pts;
    send(frame);
  }

  void send(const AVFrame* f) {
    int err = lib().avcodec_send_frame(enc, f);
    if (err < 0) fail(tr("a frame"), err);
    for (;;) {
      AVPacket* p = lib().av_packet_alloc();
      if (p == nullptr) fail(tr("out of memory"));
      err = lib().avcodec_receive_packet(enc, p);
      if (err < 0) {
        lib().av_packet_free(&p);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        fail(tr("a frame"), err);
      }
      packets.push_back(p);
    }
  }

  // The encoder for the container and options, open, with the frame the screens go into.
  void start(Container in, const VideoOptions& with, int n) {
    container = in;
    options = with;
    scale = n;
    width = pc98::Screen::kWidth * n;
    height = pc98::Screen::kHeight * n;
    const bool h264 = container == Container::mp4;
    const char* name = h264 ? (options.lossless ? "libx264rgb" : "libx264") : "libvpx-vp9";
    const AVCodec* codec = lib().avcodec_find_encoder_by_name(name);
    if (codec == nullptr)
      fail(trf("this FFmpeg has no {0} encoder (Debian's libavcodec has)", name));
    enc = lib().avcodec_alloc_context3(codec);
    if (enc == nullptr) fail(tr("out of memory"));
    set_shape_and_timing();
    const AVPixelFormat out = set_pixel_format();
    AVDictionary* opts = quality_settings();
    // MP4 keeps the codec's set-up in its header, not in the stream.
    if (h264) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    enc->flags |= AV_CODEC_FLAG_BITEXACT;
    const int err = lib().avcodec_open2(enc, codec, &opts);
    lib().av_dict_free(&opts);
    if (err < 0) fail(trf("cannot start {0}", name), err);
    make_frame(out);
  }

  void set_shape_and_timing() {
    enc->width = width;
    enc->height = height;
    if (options.fps > 0) {
      enc->time_base = AVRational{1, static_cast<int>(options.fps)};
      enc->framerate = AVRational{static_cast<int>(options.fps), 1};
    } else {
      // Timestamps in milliseconds of machine time; the nominal rate, the machine's 56.42 Hz
      // retrace, only guides the encoder's rate control.
      enc->time_base = AVRational{1, 1000};
      enc->framerate = AVRational{5642, 100};
    }
    enc->gop_size = kGopFrames;
    // 640 x 400 on a 4:3 monitor: each pixel 5/6 as wide as high, said in the stream and the
    // container so that players stretch it and the pixels stay as they are. Enlarged, each
    // block of pixels keeps that shape.
    if (options.aspect) enc->sample_aspect_ratio = AVRational{5, 6};
    enc->thread_count = kEncoderThreads;
  }

  // The encoder's pixel format, and the colours it means.
  AVPixelFormat set_pixel_format() {
    const bool h264 = container == Container::mp4;
    AVPixelFormat out = AV_PIX_FMT_YUV420P;
    if (options.lossless) out = h264 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_GBRP;
    enc->pix_fmt = out;
    if (out == AV_PIX_FMT_YUV420P) {
      // What swscale converts with (BT.601, limited range), said in the stream so that players
      // convert back alike.
      enc->colorspace = AVCOL_SPC_SMPTE170M;
      enc->color_range = AVCOL_RANGE_MPEG;
    } else {
      enc->colorspace = AVCOL_SPC_RGB;
      enc->color_range = AVCOL_RANGE_JPEG;
    }
    return out;
  }

  // The encoder's private options: its quality, and VP9's speed.
  AVDictionary* quality_settings() {
    AVDictionary* opts = nullptr;
    const auto set = [&](const char* key, const std::string& value) {
      lib().av_dict_set(&opts, key, value.c_str(), 0);
    };
    if (container == Container::mp4) {
      if (options.lossless) {
        set("qp", "0");
      } else {
        set("crf", std::to_string(options.crf >= 0 ? options.crf : kDefaultCrfH264));
      }
      // No B-frames: these screens came out 4% smaller at the same PSNR without them, and
      // each frame of the look-ahead keeps less.
      enc->max_b_frames = 0;
      set("rc-lookahead", std::to_string(kLookaheadH264));
      return opts;
    }
    if (options.lossless) {
      set("lossless", "1");
    } else {
      set("crf", std::to_string(options.crf >= 0 ? options.crf : kDefaultCrfVp9));
      enc->bit_rate = 0;  // constant quality, no bitrate target
    }
    // libvpx's good quality at its usual speed; faster settings make these screens a third
    // bigger.
    set("deadline", "good");
    set("cpu-used", "1");
    // One tile, and, when lossy, probabilities carried from frame to frame rather than reset
    // for decoders that decode frames in parallel: 3% smaller at the same PSNR. Lossless
    // recordings came out 8% bigger carrying them.
    set("tile-columns", "0");
    if (!options.lossless) set("frame-parallel", "0");
    // The row-based search, even on one thread: 0.2% smaller.
    set("row-mt", "1");
    // No frames held back to look ahead: libvpx made the same bytes of these recordings with
    // its 25 and none, and each frame held takes a few MiB.
    set("lag-in-frames", "0");
    return opts;
  }

  // The frame each screen goes into, and the conversion to it from the screen's pixels as
  // they lie in memory: 0x00RRGGBB words, so B, G, R, 0 bytes.
  void make_frame(AVPixelFormat out) {
    constexpr AVPixelFormat in = AV_PIX_FMT_BGR0;
    frame = lib().av_frame_alloc();
    if (frame == nullptr) fail(tr("out of memory"));
    frame->format = out;
    frame->width = width;
    frame->height = height;
    if (lib().av_frame_get_buffer(frame, 0) < 0) fail(tr("out of memory"));
    if (out == in) return;
    sws = lib().sws_getContext(width, height, in, width, height, out,
                               SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (sws == nullptr) fail(tr("no conversion to the encoder's pixel format"));
  }

  // The video's stream in the file, with what the muxer needs of the encoder, which is then
  // closed: its frames go before the file grows in memory.
  AVStream* stream_of_encoder(AVFormatContext* fmt) {
    AVStream* st = lib().avformat_new_stream(fmt, nullptr);
    if (st == nullptr) fail(tr("out of memory"));
    const int err = lib().avcodec_parameters_from_context(st->codecpar, enc);
    if (err < 0) fail(tr("the stream"), err);
    st->time_base = enc->time_base;
    st->sample_aspect_ratio = enc->sample_aspect_ratio;
    close_encoder();
    return st;
  }

  std::vector<uint8_t> mux() {
    const char* name = container == Container::mp4 ? "mp4" : "webm";
    AVFormatContext* fmt = nullptr;
    int err = lib().avformat_alloc_output_context2(&fmt, nullptr, name, nullptr);
    if (err < 0) fail(trf("no {0} muxer", name), err);
    MemoryFile file;
    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(lib().av_malloc(kBuffer));
    AVIOContext* io = buffer ? lib().avio_alloc_context(buffer, kBuffer, 1, &file, nullptr,
                                                        &MemoryFile::write, &MemoryFile::seek)
                             : nullptr;
    const auto cleanup = [&] {
      if (io != nullptr)
        lib().av_freep(&io->buffer);
      else
        lib().av_free(buffer);
      lib().avio_context_free(&io);
      lib().avformat_free_context(fmt);
    };
    try {
      if (io == nullptr) fail(tr("out of memory"));
      fmt->pb = io;
      fmt->flags |= AVFMT_FLAG_BITEXACT;  // the same recording makes the same bytes
      const AVRational packet_time_base = enc->time_base;
      AVStream* st = stream_of_encoder(fmt);
      AVDictionary* opts = nullptr;
      if (container == Container::mp4) {
        // The index ahead of the frames, so that a browser or a reader of a pipe can play the
        // file as it arrives: the muxer moves it there at the end, reading the file again.
        fmt->opaque = &file;
        fmt->io_open = &MemoryReader::open;
        fmt->io_close2 = &MemoryReader::close;
        lib().av_dict_set(&opts, "movflags", "+faststart", 0);
      }
      err = lib().avformat_write_header(fmt, &opts);
      lib().av_dict_free(&opts);
      if (err < 0) fail(tr("the header"), err);
      for (AVPacket* p : packets) {
        lib().av_packet_rescale_ts(p, packet_time_base, st->time_base);
        p->stream_index = st->index;
        err = lib().av_write_frame(fmt, p);
        if (err < 0) fail(tr("a frame"), err);
      }
      err = lib().av_write_trailer(fmt);
      if (err < 0) fail(tr("the end"), err);
      lib().avio_flush(io);
    } catch (...) {
      cleanup();
      throw;
    }
    cleanup();
    return std::move(file.bytes);
  }
};

VideoWriter::VideoWriter(Container container, const VideoOptions& options, int scale) {
  // Loaded before anything of theirs is made, which their own functions would free.
  av::library();
  codec_ = std::make_unique<Codec>();
  // The encoders' progress and summary lines are not for kx98's users; failures are told here.
  lib().av_log_set_level(AV_LOG_ERROR);
  codec_->start(container, options, scale);
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::add(const pc98::IndexedScreen& now, const pc98::IndexedScreen*, const Rect& r,
                      uint64_t start_ns) {
  Codec& c = *codec_;
  if (c.options.fps == 0) {
    paint_rect(now, r, c.last);
    c.encode(c.last, static_cast<int64_t>(FrameTimes::in_units(start_ns, unit_ns())));
    return;
  }
  // Each output frame shows the screen of its own time.
  for (; c.has_last && c.index_ns(c.next_index) < start_ns; ++c.next_index)
    c.encode(c.last, c.next_index);
  paint_rect(now, r, c.last);
  c.has_last = true;
}

void VideoWriter::finish(const FrameTimes& times, OutputFile& out) {
  Codec& c = *codec_;
  // Each frame lasts until the next one starts, the last until the end.
  std::map<int64_t, int64_t> duration;
  if (c.options.fps == 0) {
    for (size_t k = 0; k < times.starts_ns.size(); ++k)
      duration[static_cast<int64_t>(FrameTimes::in_units(times.starts_ns[k], unit_ns()))] =
          static_cast<int64_t>(times.duration_in_units(k, unit_ns()));
  } else {
    // As many frames as the recording lasts, to the nearest.
    const uint64_t frames =
        std::max<uint64_t>((times.end_ns * c.options.fps + 500'000'000) / 1'000'000'000, 1);
    for (; c.next_index < static_cast<int64_t>(frames); ++c.next_index)
      c.encode(c.last, c.next_index);
  }
  c.send(nullptr);
  for (AVPacket* p : c.packets) {
    const auto it = duration.find(p->pts);
    p->duration = c.options.fps != 0 ? 1 : it != duration.end() ? it->second : 0;
  }
  const std::vector<uint8_t> bytes = c.mux();
  out.write(bytes.data(), bytes.size());
}

}  // namespace kx98
