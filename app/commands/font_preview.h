// Preview subsets: the few glyphs a list row draws, cut out of a face by HarfBuzz's subsetter,
// so that scrolling a large library never moves whole faces (a CJK face is 20 MB) into the page.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "commands/font_scheme.h"
#include "state/app.h"

namespace kw::app {

/// The most characters one preview may ask for: a sample line, not a document.
inline constexpr std::size_t kMaxPreviewCharacters = 256;

/// The distinct code points of `text` in ascending order, or nothing when the text is not
/// well-formed UTF-8 or holds more than kMaxPreviewCharacters distinct characters.
std::optional<std::vector<std::uint32_t>> preview_code_points(std::string_view text);

/// A font holding only face `id`'s glyphs for `code points` (with what shaping them needs);
/// characters the face lacks stay unmapped, so the page draws them as boxes. Nothing when the
/// face is unknown or unreadable.
std::optional<std::vector<std::uint8_t>> serve_preview(
    App& app, std::string_view id, const std::vector<std::uint32_t>& code_points);

/// Answers a preview request: face `id` for the characters of `text` (already URL-decoded).
FontResponse handle_preview_request(App& app, std::string_view id, std::string_view text);

}  // namespace kw::app
