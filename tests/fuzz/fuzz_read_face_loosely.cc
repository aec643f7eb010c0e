// The loose route over any bytes, also for faces HarfBuzz would accept.
#include "font/font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kw::bytes::Bytes bytes(data, size);
  for (std::uint32_t index = 0; index < 3; ++index) {
    kw::font::read_face_loosely(bytes, "/fuzz/Face.ttf", index);
  }
  return 0;
}
