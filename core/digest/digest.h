// Short names made from SHA-256 and hex digits: face ids, link names, socket names, tokens,
// the content digests of font files.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kw::digest {

/// The bytes as lower-case hex digits, two per byte.
std::string hex(std::span<const unsigned char> bytes);
/// The first `bytes` bytes (at most 32) of the SHA-256 of `text`, as lower-case hex.
std::string sha256_hex(std::string_view text, std::size_t bytes);
/// The same of everything `fd` reads from where it stands to its end, or nothing when a read
/// fails.
std::optional<std::string> sha256_hex_of(int fd, std::size_t bytes);

}  // namespace kw::digest
