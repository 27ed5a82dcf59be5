#pragma once
// A recording's frames compressed by the page's Web Workers (web/kx98.js starts them, each
// with gif_coder.cpp's module), while this module runs the machine.
#include <memory>

#include "frontend/record/gif/frame_offload.h"

// The page's coders for the next recording; none when the page has no workers to offer (the
// frames are then compressed on this thread).
std::shared_ptr<kx98::GifFrameOffload> page_coders();
