// The embedded page files and the content security policy, shared by both transports.
#include "shell/common.h"

#include <brotli/decode.h>

namespace kw::app {

const EmbeddedFile* find_embedded(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const auto& file : embedded_files()) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::string decompress(const EmbeddedFile& file) {
  std::string plain(file.size, '\0');
  std::size_t size = plain.size();
  auto* out = reinterpret_cast<std::uint8_t*>(plain.data());
  // The bytes were written by the build from the same files, so a failure is a broken build.
  if (BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size, out) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.size) {
    return {};
  }
  return plain;
}

std::string content_security_policy(std::string_view font_scheme) {
  // The page has no inline script and never frames, posts forms or sets a base: everything
  // not needed is refused outright, and nothing comes from any other origin. Fonts come from
  // the page's own origin or the font scheme, as FontFace sources and as fetched bytes.
  const std::string fonts = font_scheme.empty() ? "" : " " + std::string(font_scheme);
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data:; font-src 'self' data:" +
         fonts + "; connect-src 'self'" + fonts +
         "; object-src 'none'; frame-src 'none'; "
         "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace kw::app
