// The kwfont scheme: a face's font data by face id, whatever transport asks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "state/app.h"

namespace kw::app {

/// The bytes of face `id` (cut out of its collection when it is in one), or nothing.
std::optional<std::vector<std::uint8_t>> serve_font(App& app, std::string_view id);

/// The font data of face `id` as a transport sends it, without holding a whole file twice.
struct FontData {
  files::OpenFile file;               // the answer is this file's first `file.size` bytes,
  std::vector<std::uint8_t> rebuilt;  // unless it is a collection's face, rebuilt here
};
/// The data serve_font answers, a file not in a collection left open and unread; nothing as
/// for serve_font.
std::optional<FontData> open_font(App& app, std::string_view id);

/// A transport-free answer of the scheme.
struct FontResponse {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

/// The headers of an answer carrying font bytes: its type, cacheable for a day, for any origin.
std::vector<std::pair<std::string, std::string>> font_headers();
/// The answer carrying font bytes, cacheable for a day; nothing (404) when there are none.
FontResponse font_response(std::optional<std::vector<std::uint8_t>> bytes);
/// Answers a kwfont request from its URI path (the query, if any, is dropped here).
FontResponse handle_font_request(App& app, std::string_view path);

}  // namespace kw::app
