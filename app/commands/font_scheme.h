// The kwfont scheme: a face's font data by face id, whatever transport asks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/app.h"

namespace kw::app {

/// The bytes of face `id` (cut out of its collection when it is in one), or nothing.
std::optional<std::vector<std::uint8_t>> serve_font(App& app, std::string_view id);

/// A transport-free answer of the scheme.
struct FontResponse {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

/// The answer carrying font bytes, cacheable for a day; nothing (404) when there are none.
FontResponse font_response(std::optional<std::vector<std::uint8_t>> bytes);
/// Answers a kwfont request from its URI path (the query, if any, is dropped here).
FontResponse handle_font_request(App& app, std::string_view path);

}  // namespace kw::app
