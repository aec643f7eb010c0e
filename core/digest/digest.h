// Short names made from SHA-256 and hex digits: face ids, link names, socket names, tokens.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kw::digest {

/// The bytes as lower-case hex digits, two per byte.
std::string hex(std::span<const unsigned char> bytes);
/// The first `bytes` bytes (at most 32) of the SHA-256 of `text`, as lower-case hex.
std::string sha256_hex(std::string_view text, std::size_t bytes);

}  // namespace kw::digest
