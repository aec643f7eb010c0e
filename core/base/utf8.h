// UTF-8 decoding with the standard replacement of ill-formed sequences by U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kw::utf8 {

/// Whether `text` is well-formed UTF-8.
bool valid(std::string_view text);
/// Decodes the scalar value at `pos` and advances past it; an ill-formed sequence yields
/// U+FFFD and advances past its maximal valid prefix (at least one byte).
std::uint32_t next(std::string_view text, std::size_t& pos);
/// Appends the UTF-8 encoding of a scalar value.
void append(std::string& out, std::uint32_t cp);
/// The text with every ill-formed sequence replaced by U+FFFD.
std::string lossy(std::string_view text);

}  // namespace kw::utf8
