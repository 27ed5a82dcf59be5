/*
 * Closes the frame store, joins its frames with delays in 1/100 s and writes the GIF.
 */
#include "frontend/record/gif/writer.h"

#include <utility>

#include "frontend/record/gif/container.h"

namespace kx98 {

void GifWriter::finish(const FrameTimes& times, OutputFile& out) {
  GifFrameStore::Finished encoded = frames_.finish();
  // The map stays owned by encoded, which must outlive write_gif.
  GifAnimation animation{encoded.palette.map(), loop_, std::move(encoded.frames), {}, scale_};
  for (size_t k = 0; k < times.starts_ns.size(); ++k)
    animation.delays_cs.push_back(times.duration_in_units(k, unit_ns()));
  write_gif(out, animation);
}

}  // namespace kx98
