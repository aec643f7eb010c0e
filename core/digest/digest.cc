/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes it as lowercase hex, cut to a chosen
 * number of bytes: sha256_hex in a single call, Sha256 over pieces given to add and ended by hex.
 */
#include "digest/digest.h"

#include <openssl/evp.h>

#include <algorithm>

namespace kw::digest {

std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  digits.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // The high nibble comes first, so the byte 0x3A gives "3a".
    digits.push_back(kHex[b >> 4]);
    digits.push_back(kHex[b & 15]);
  }
  return digits;
}

std::string sha256_hex(std::string_view text, std::size_t bytes) {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), sum, &length, EVP_sha256(), nullptr);
  // A request beyond the 32 digest bytes is clamped to them; asking for 8 gives 16 hex digits.
  return hex(std::span<const unsigned char>(sum, std::min<std::size_t>(bytes, length)));
}

Sha256::Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
}

void Sha256::add(std::string_view piece) {
  EVP_DigestUpdate(context_.get(), piece.data(), piece.size());
}

std::string Sha256::hex(std::size_t bytes) {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Finalising ends the context's digest, so each Sha256 answers hex once; more input needs a new
  // object.
  EVP_DigestFinal_ex(context_.get(), sum, &length);
  return digest::hex(std::span<const unsigned char>(sum, std::min<std::size_t>(bytes, length)));
}

}  // namespace kw::digest
