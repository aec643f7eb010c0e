// measure_bytes over any bytes, for the first faces: the glyph lookup, the outline drawing and
// the rasteriser. A shape it answers must stay inside the ranges its fields promise, and
// measure_file, which reads the same bytes as a file piece by piece and skips faces whose cmap
// maps no sample letter, must answer exactly the same.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "similarity/similarity.h"

namespace {

using kw::similarity::Shape;

bool in_range(const Shape& s) {
  return s.density >= 0 && s.density <= 1 && s.contrast >= 0.2f && s.contrast <= 12 &&
         std::isfinite(s.width) && std::isfinite(s.x_height) && std::isfinite(s.cap_height) &&
         std::isfinite(s.slant);
}

bool same(const std::optional<Shape>& a, const std::optional<Shape>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->density == b->density && a->width == b->width && a->x_height == b->x_height &&
         a->cap_height == b->cap_height && a->contrast == b->contrast &&
         std::signbit(a->slant) == std::signbit(b->slant) && a->slant == b->slant;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("face", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  const kw::bytes::Bytes bytes(data, size);
  const auto from_file =
      kw::similarity::measure_file("/proc/self/fd/" + std::to_string(fd), {0, 1, 2});
  for (std::uint32_t index = 0; index < 3; ++index) {
    auto shape = kw::similarity::measure_bytes(bytes, index);
    if ((shape && !in_range(*shape)) || !same(shape, from_file[index])) std::abort();
  }
  kw::font::cmap_glyph(bytes, U'n');
  return 0;
}
