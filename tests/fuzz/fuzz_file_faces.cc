// read_file_faces against read_face: the file is a memory file, and every face read piece by
// piece must equal the face read from the whole bytes. Both spend the file's budget, which the
// faces of a file share: the face that overspends it ends the list with the budget's message.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "font/font.h"

namespace {

bool same(const kw::font::FaceResult& a, const kw::font::FaceResult& b) {
  if (a.face.has_value() != b.face.has_value()) return false;
  if (!a.face) return a.error == b.error;
  const kw::font::FaceInfo &x = *a.face, &y = *b.face;
  if (x.axes.size() != y.axes.size() || x.instances.size() != y.instances.size()) return false;
  for (std::size_t i = 0; i < x.instances.size(); ++i) {
    const auto &p = x.instances[i], &q = y.instances[i];
    if (p.subfamily != q.subfamily || p.postscript != q.postscript ||
        p.coordinates.size() != q.coordinates.size()) {
      return false;
    }
  }
  return x.index == y.index && x.family == y.family && x.style == y.style &&
         x.full_name == y.full_name && x.postscript_name == y.postscript_name &&
         x.format == y.format && x.glyph_count == y.glyph_count &&
         x.units_per_em == y.units_per_em && x.weight == y.weight && x.width == y.width &&
         x.italic == y.italic && x.monospaced == y.monospaced && x.variable == y.variable &&
         x.bitmap_only == y.bitmap_only && x.cap_height == y.cap_height &&
         x.x_height == y.x_height && x.tables == y.tables && x.codepoints == y.codepoints;
}

bool over_budget(const kw::font::FaceResult& result) {
  return !result.face && result.error.find("work budget") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("face", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  auto faces = kw::font::read_file_faces(path);
  if (!faces) std::abort();
  const kw::bytes::Bytes bytes(data, size);
  for (std::uint32_t index = 0; index < faces->size() && index < 4; ++index) {
    if (over_budget((*faces)[index])) {
      if (index + 1 != faces->size()) std::abort();  // the list ends at the budget's message
      break;
    }
    if (!same((*faces)[index], kw::font::read_face(bytes, path, index))) std::abort();
  }
  return 0;
}
