// measure_bytes over any bytes, for the first faces: the glyph lookup, the outline drawing and
// the rasteriser. A shape it answers must stay inside the ranges its fields promise.
#include <cmath>
#include <cstdlib>

#include "similarity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kw::bytes::Bytes bytes(data, size);
  for (std::uint32_t index = 0; index < 3; ++index) {
    auto shape = kw::similarity::measure_bytes(bytes, index);
    if (!shape) continue;
    if (!(shape->density >= 0 && shape->density <= 1) ||
        !(shape->contrast >= 0.2f && shape->contrast <= 12) || !std::isfinite(shape->width) ||
        !std::isfinite(shape->x_height) || !std::isfinite(shape->cap_height) ||
        !std::isfinite(shape->slant)) {
      std::abort();
    }
  }
  kw::similarity::cmap_glyph(bytes, U'n');
  return 0;
}
