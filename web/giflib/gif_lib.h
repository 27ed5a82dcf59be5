#pragma once
// The part of giflib's encoding interface the recorder uses, for the web build, where giflib
// itself is not at hand: the same declarations, implemented in web/gif_encoder.cpp so that the
// page's recordings come out of the recorder's own code, byte for byte as the host's.
#include <cstddef>

using GifByteType = unsigned char;

struct GifColorType {
  GifByteType Red, Green, Blue;
};

struct ColorMapObject {
  int ColorCount;
  int BitsPerPixel;
  bool SortFlag;
  GifColorType* Colors;
};

struct GraphicsControlBlock {
  int DisposalMode;
  bool UserInputFlag;
  int DelayTime;  // 1/100 s
  int TransparentColor;
};

inline constexpr int GIF_OK = 1;
inline constexpr int GIF_ERROR = 0;
inline constexpr int DISPOSAL_UNSPECIFIED = 0;
inline constexpr int DISPOSE_DO_NOT = 1;
inline constexpr int DISPOSE_BACKGROUND = 2;
inline constexpr int DISPOSE_PREVIOUS = 3;
inline constexpr int NO_TRANSPARENT_COLOR = -1;
inline constexpr int GRAPHICS_EXT_FUNC_CODE = 0xf9;
inline constexpr int APPLICATION_EXT_FUNC_CODE = 0xff;

struct GifEncoderState;

struct GifFileType {
  int Error;
  void* UserData;
  GifEncoderState* State;
};

using OutputFunc = int (*)(GifFileType*, const GifByteType*, int);

GifFileType* EGifOpen(void* user, OutputFunc write, int* error);
void EGifSetGifVersion(GifFileType* gif, bool gif89);
int EGifPutScreenDesc(GifFileType* gif, int width, int height, int colour_res, int background,
                      const ColorMapObject* map);
int EGifPutImageDesc(GifFileType* gif, int left, int top, int width, int height, bool interlace,
                     const ColorMapObject* map);
int EGifPutLine(GifFileType* gif, GifByteType* line, int length);
int EGifPutExtension(GifFileType* gif, int code, int length, const void* data);
int EGifPutExtensionLeader(GifFileType* gif, int code);
int EGifPutExtensionBlock(GifFileType* gif, int length, const void* data);
int EGifPutExtensionTrailer(GifFileType* gif);
size_t EGifGCBToExtension(const GraphicsControlBlock* gcb, GifByteType* out);
int EGifCloseFile(GifFileType* gif, int* error);

ColorMapObject* GifMakeMapObject(int count, const GifColorType* colours);
void GifFreeMapObject(ColorMapObject* map);
const char* GifErrorString(int code);
