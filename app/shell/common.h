// What the window and the loopback HTTP mode share: the page files compiled into the program
// and the page's content security policy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kw::app {

/// One page file as compiled into the program: brotli-compressed at build time.
struct EmbeddedFile {
  std::string_view path;  // the URL path it is served under, e.g. "/main.js"
  std::string_view content_type;
  std::span<const std::uint8_t> brotli;
  std::size_t size = 0;  // uncompressed
};

/// Every embedded page file (generated at build time by scripts/embed_page.py).
std::span<const EmbeddedFile> embedded_files();
/// The embedded file served under `path` ("/" names "/index.html"), or null.
const EmbeddedFile* find_embedded(std::string_view path);
/// The file's uncompressed bytes.
std::string decompress(const EmbeddedFile& file);

/// The page's content security policy; `font_scheme` ("kwfont:", or empty over HTTP) is where
/// fonts come from besides the page's own origin.
std::string content_security_policy(std::string_view font_scheme);

}  // namespace kw::app
