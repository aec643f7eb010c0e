/*
 * Decodes UTF-8 one scalar at a time, narrowing the allowed second byte for some lead bytes so
 * that overlong forms, surrogates and values past U+10FFFF come out as U+FFFD; valid and lossy
 * both walk the text with next, and append encodes a value back.
 */
#include "base/utf8.h"

namespace kw::utf8 {

std::uint32_t next(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(pos++);
  if (lead < 0x80) return lead;
  int extra;
  std::uint32_t cp;
  std::uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
  // C0 and C1 are left out as leads because they could only begin overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07;
    // F0 needs a second byte of at least 90 to rule out overlong forms; F4 allows at most 8F,
    // keeping the value at or below 10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0xFFFD;
  }
  for (int i = 0; i < extra; ++i) {
    if (pos >= text.size()) return 0xFFFD;
    std::uint8_t b = byte(pos);
    // The offending byte is not consumed: E2 82 41 yields U+FFFD after E2 82, and the next call
    // decodes 41.
    if (b < low || b > high) return 0xFFFD;
    // Only the second byte has a narrowed range; every later one is 80..BF.
    low = 0x80, high = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++pos;
  }
  return cp;
}

void append(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Example: U+00E9 gives C0|(E9>>6) = C3, then 80|(E9&3F) = A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool valid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // next() answers U+FFFD for an ill-formed sequence; only EF BF BD is that character itself.
    if (next(text, pos) == 0xFFFD && text.substr(start, pos - start) != "\xEF\xBF\xBD") {
      return false;
    }
  }
  return true;
}

std::string lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) append(out, next(text, pos));
  return out;
}

}  // namespace kw::utf8
