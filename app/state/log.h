// The diagnostic log: kernwell.log in the data directory, one line per entry, readable by the
// user alone, kept small by turning it over to one older file.
#pragma once

#include <cstddef>
#include <string_view>

namespace kw::app {

/// The longest entry in bytes: a longer message is cut, and the line says so.
inline constexpr std::size_t kLogLineBytesAtMost = 4096;
/// The log's size at which it is renamed to kernwell.log.1 (replacing the older one) and begun
/// again, so that the two together stay under twice this.
inline constexpr std::size_t kLogBytesAtMost = std::size_t{128} * 1024;

/// Appends "<seconds> <message>\n" (cut with " [cut]" past the longest entry); opens and closes
/// the file each time; never fails.
void log_line(std::string_view message);

}  // namespace kw::app
