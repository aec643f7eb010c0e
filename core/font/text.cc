// Text of name records: UTF-16, ISO-8859-1 and Mac OS Roman to UTF-8, white space trimming
// and the path shown in messages.
#include <array>

#include "base/utf8.h"
#include "detail.h"

namespace kw::font::detail {
namespace {

// Mac OS Roman bytes 0x80 to 0xFF (Apple's ROMAN.TXT, with the euro sign at 0xDB).
constexpr std::array<char16_t, 128> kMacRoman = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The Unicode White_Space property.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The code point of the valid UTF-8 sequence starting at `at`, and its length.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
  // Assumes the sequence is well formed and reads no byte past it. For example, E2 80 AF gives
  // (0x2 << 12) | (0x00 << 6) | 0x2F = 0x202F with length 3.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xE0) return {((lead & 0x1F) << 6) | (byte(1) & 0x3F), 2};
  if (lead < 0xF0) return {((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F), 3};
  return {
      ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F),
      4};
}

// The bytes of the UTF-8 sequence starting at text[at] that are well formed so far, and
// whether they make a whole character (the maximal subpart of the Unicode standard).
std::pair<std::size_t, bool> utf8_prefix(std::string_view text, std::size_t at) {
  // Lead bytes C0, C1, F5–FF and lone continuation bytes count as one bad byte. The second-byte
  // bounds exclude overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF (F4).
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return {1, true};
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0) return {1, false};
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  std::size_t i = 1;
  // Stops at the end of the text, so "\xE2\x82" as the final bytes answers {2, false}, and both
  // bytes become one U+FFFD.
  for (; i < length && at + i < text.size(); ++i) {
    unsigned char b = byte(i);
    if (i == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) break;
  }
  return {i, i == length};
}

}  // namespace

std::optional<std::string> utf16be_text(Bytes bytes) {
  std::string out;
  out.reserve(bytes.size());
  // A trailing odd byte is ignored.
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t unit = static_cast<char32_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= units) return std::nullopt;
      char32_t low = static_cast<char32_t>(bytes[2 * i + 2] << 8 | bytes[2 * i + 3]);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    utf8::append(out, unit);
  }
  return out;
}

std::string latin1_text(Bytes bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Each byte is its own code point, so 0xE9 becomes U+00E9 as two UTF-8 bytes.
  for (std::uint8_t b : bytes) utf8::append(out, b);
  return out;
}

std::string mac_roman_text(Bytes bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Bytes below 0x80 are ASCII, and the rest index the 128-entry table from 0x80.
  for (std::uint8_t b : bytes) utf8::append(out, b < 0x80 ? b : kMacRoman[b - 0x80]);
  return out;
}

// Trims White_Space code points from both ends of valid UTF-8. The front is decoded forward, and
// the back steps over continuation bytes to find where the last character starts. For example,
// "\xC2\xA0x\xC2\xA0" trims to "x".
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [cp, length] = decode_at(text, begin);
    if (!is_white_space(cp)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode_at(text, start).first)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Replaces each maximal ill-formed subpart with the three UTF-8 bytes of U+FFFD, so a message
// built from any path is valid UTF-8.
std::string displayed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    auto [length, whole] = utf8_prefix(text, at);
    out.append(whole ? text.substr(at, length) : std::string_view("\xEF\xBF\xBD"));
    at += length;
  }
  return out;
}

std::optional<std::string> file_stem(std::string_view path) {
  // When there is no '/', npos + 1 wraps to 0 and the whole path is the name.
  std::string_view name = path.substr(path.rfind('/') + 1);
  std::size_t dot = name.rfind('.');
  // A leading dot is not treated as an extension, so ".fonts" stays whole, while "Inter.ttf" gives
  // "Inter".
  std::string_view stem = (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
  if (stem.empty() || !utf8::valid(stem)) return std::nullopt;
  return std::string(stem);
}

}  // namespace kw::font::detail

namespace kw::font {

Bytes blob_bytes(hb_blob_t* blob) {
  unsigned int length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  // The span views the blob's own memory, and a null data pointer gives an empty span.
  if (data == nullptr) return {};
  return Bytes(reinterpret_cast<const std::uint8_t*>(data), length);
}

}  // namespace kw::font
