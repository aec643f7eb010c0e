// The tolerant table directory at the start of any bytes and at each collection offset.
#include "font/font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kw::bytes::Bytes bytes(data, size);
  for (std::size_t offset : kw::font::face_offsets(bytes)) {
    kw::font::table_directory(bytes, offset);
  }
  return 0;
}
