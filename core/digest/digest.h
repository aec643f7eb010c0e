// Short names made from SHA-256 and hex digits: face ids, link names, socket names, tokens,
// the content digests of font files.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// OpenSSL's digest context, kept out of the callers' sight.
struct evp_md_ctx_st;

namespace kw::digest {

/// The bytes as lower-case hex digits, two per byte.
std::string hex(std::span<const unsigned char> bytes);
/// The first `bytes` bytes (at most 32) of the SHA-256 of `text`, as lower-case hex.
std::string sha256_hex(std::string_view text, std::size_t bytes);

/// SHA-256 taken over pieces given one after another (a file read piece by piece).
class Sha256 {
 public:
  Sha256();
  /// Adds the next piece.
  void add(std::string_view piece);
  /// The first `bytes` bytes (at most 32) of the digest of the pieces added, as lower-case hex.
  std::string hex(std::size_t bytes);

 private:
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};

}  // namespace kw::digest
