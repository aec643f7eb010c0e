// The tolerant name reader at the offset the first face's directory gives (else 0).
#include "font/font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kw::bytes::Bytes bytes(data, size);
  const auto tables = kw::font::table_directory(bytes, 0);
  auto name = tables.find("name");
  kw::font::parse_name(bytes, name == tables.end() ? 0 : name->second.first);
  return 0;
}
