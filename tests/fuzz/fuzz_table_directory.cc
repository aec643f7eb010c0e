// The tolerant table directory at the start of any bytes and at each collection offset. As the
// reader does, a collection whose face list is damaged is read no further; of the others the
// first faces are read, each within its own budget, so that one input never costs the whole
// list times the largest directory.
#include <algorithm>

#include "font/font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kw::bytes::Bytes bytes(data, size);
  if (kw::font::collection_fault(bytes, size)) return 0;
  const auto offsets = kw::font::face_offsets(bytes);
  const std::size_t read = std::min<std::size_t>(offsets.size(), 16);
  for (std::size_t i = 0; i < read; ++i) kw::font::table_directory(bytes, offsets[i]);
  return 0;
}
