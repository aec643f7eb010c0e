// detect_format, face_count, face_offsets and collection_fault over any bytes.
#include <cstdlib>

#include "font/font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kw::bytes::Bytes bytes(data, size);
  kw::font::detect_format(bytes, "/fuzz/Face.ttf");
  kw::font::detect_format(bytes, "/fuzz/Face");
  // The listed offsets never outnumber the faces the header claims.
  if (kw::font::face_offsets(bytes).size() > kw::font::face_count(bytes)) std::abort();
  kw::font::collection_fault(bytes, size);
  return 0;
}
