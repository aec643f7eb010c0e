// The glyph lookup through the first Unicode cmap subtable in table order that maps a
// character, as the OpenType table parsers do it (HarfBuzz's own lookup prefers one subtable).
#include "similarity/similarity.h"

namespace kw::similarity {
namespace {

using bytes::Reader;

bool is_unicode(std::uint16_t platform, std::uint16_t encoding) {
  return platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
}

std::optional<std::uint32_t> format0(const Reader& r, char32_t c) {
  if (c > 0xFF) return std::nullopt;
  return r.u8(6 + c);
}

// Segments sorted by end code, searched by halves as table readers do; a segment that cannot
// be read (the count claims more than is there) is searched as if it lay above everything.
std::optional<std::uint32_t> format4(const Reader& r, char32_t c) {
  auto seg_x2 = r.u16(6);
  if (!seg_x2 || c > 0xFFFF) return std::nullopt;
  const std::size_t starts = 16 + *seg_x2, deltas = starts + *seg_x2;
  const std::size_t range_offsets = deltas + *seg_x2;
  std::size_t low = 0, high = *seg_x2 / 2;
  while (low < high) {
    const std::size_t i = low + (high - low) / 2;
    auto end = r.u16(14 + 2 * i), start = r.u16(starts + 2 * i);
    auto delta = r.u16(deltas + 2 * i), range_offset = r.u16(range_offsets + 2 * i);
    if (!end || !start || !delta || !range_offset || *start > c) {
      high = i;
    } else if (*end < c) {
      low = i + 1;
    } else {
      if (*range_offset == 0) return (c + *delta) & 0xFFFF;
      auto glyph = r.u16(range_offsets + 2 * i + *range_offset + 2 * (c - *start));
      if (!glyph || *glyph == 0) return std::nullopt;
      return (*glyph + *delta) & 0xFFFF;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> format6(const Reader& r, char32_t c) {
  auto first = r.u16(6), count = r.u16(8);
  if (!first || !count || c < *first || c - *first >= *count) return std::nullopt;
  return r.u16(10 + 2 * (c - *first));
}

std::optional<std::uint32_t> format10(const Reader& r, char32_t c) {
  auto first = r.u32(12), count = r.u32(16);
  if (!first || !count || c < *first || c - *first >= *count) return std::nullopt;
  return r.u16(20 + 2 * std::size_t{c - *first});
}

// Formats 12 and 13: sorted groups of (first, last, glyph), searched by halves like format 4;
// 13 maps a whole group to one glyph.
std::optional<std::uint32_t> groups(const Reader& r, char32_t c, bool many_to_one) {
  std::size_t low = 0, high = r.u32(12).value_or(0);
  while (low < high) {
    const std::size_t i = low + (high - low) / 2, at = 16 + 12 * i;
    auto first = r.u32(at), last = r.u32(at + 4), glyph = r.u32(at + 8);
    if (!first || !last || !glyph || c < *first) {
      high = i;
    } else if (c > *last) {
      low = i + 1;
    } else {
      return many_to_one ? *glyph : *glyph + (c - *first);
    }
  }
  return std::nullopt;
}

// Formats 2 (multi-byte legacy encodings), 8 (mixed 16/32-bit) and 14 (variation
// sequences) map no plain Unicode character in practice, so they map nothing here.
std::optional<std::uint32_t> subtable_glyph(const Reader& r, char32_t c) {
  switch (r.u16(0).value_or(0xFFFF)) {
    case 0:
      return format0(r, c);
    case 4:
      return format4(r, c);
    case 6:
      return format6(r, c);
    case 10:
      return format10(r, c);
    case 12:
      return groups(r, c, false);
    case 13:
      return groups(r, c, true);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::uint32_t> cmap_glyph(bytes::Bytes cmap, char32_t character) {
  const Reader r(cmap);
  const std::uint16_t count = r.u16(2).value_or(0);
  for (std::size_t i = 0; i < count; ++i) {
    auto platform = r.u16(4 + 8 * i), encoding = r.u16(6 + 8 * i);
    auto offset = r.u32(8 + 8 * i);
    if (!platform || !encoding || !offset) break;
    if (!is_unicode(*platform, *encoding)) continue;
    auto glyph = subtable_glyph(r.from(*offset), character);
    if (glyph && *glyph != 0) return glyph;
  }
  return std::nullopt;
}

}  // namespace kw::similarity
