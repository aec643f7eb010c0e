// extract_face over any bytes; a face it cuts out must say it holds what it was built from.
#include <cstdlib>

#include "font/font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kw::bytes::Bytes bytes(data, size);
  for (std::uint32_t index = 0; index < 3; ++index) {
    auto face = kw::font::extract_face(bytes, index);
    if (!face || kw::font::face_offsets(bytes).size() <= 1) continue;
    // A rebuilt face lists its tables, each inside the new file.
    const auto tables = kw::font::table_directory(*face, 0);
    for (const auto& [tag, place] : tables) {
      if (place.first + place.second > face->size()) std::abort();
    }
  }
  return 0;
}
