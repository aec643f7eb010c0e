// The `cmap` table: its encoding records, and each subtable format read once, for the three
// questions asked of it (the best-ranked code points, every Unicode code point, the glyph of a
// character).
#include <set>

#include "detail.h"
#include "font/font.h"

namespace kw::font {
namespace {

using bytes::Reader;

struct EncodingRecord {
  std::uint16_t platform;
  std::uint16_t encoding;
  std::uint32_t offset;
};

// The encoding records in table order; the record array ends with the table.
std::vector<EncodingRecord> encoding_records(Reader r) {
  std::vector<EncodingRecord> records;
  auto count = r.u16(2);
  if (!count) return records;
  for (std::size_t k = 0; k < *count; ++k) {
    const std::size_t at = 4 + 8 * k;
    if (!r.readable(at, 8)) break;  // every later record lies further on
    records.push_back({*r.u16(at), *r.u16(at + 2), *r.u32(at + 4)});
  }
  return records;
}

bool is_unicode(const EncodingRecord& record) {
  return detail::unicode_encoding(record.platform, record.encoding);
}

int rank(const EncodingRecord& record) {
  const std::uint16_t encoding = record.encoding;
  if (record.platform == 3)
    return encoding == 10 ? 100 : encoding == 1 ? 80 : encoding == 0 ? 10 : 0;
  if (record.platform != 0) return 0;
  switch (encoding) {
    case 6:
      return 95;
    case 4:
      return 90;
    case 3:
      return 70;
    case 2:
      return 60;
    case 1:
      return 50;
    case 0:
      return 40;
    default:
      return 0;
  }
}

// ---- Code point ranges ----

// Where a subtable's ranges go: a strict reading leaves the surrogates out (they are no
// characters); each range costs a unit of the table's bound.
struct Sink {
  CodepointSet& set;
  Budget& bound;
  Reading reading;

  bool strict() const { return reading == Reading::strict; }
  void add(std::uint32_t first, std::uint32_t last) {
    if (first > last) return;
    if (!strict()) return set.insert_range(first, last);
    if (first < 0xD800) set.insert_range(first, std::min<std::uint32_t>(last, 0xD7FF));
    if (last > 0xDFFF) set.insert_range(std::max<std::uint32_t>(first, 0xE000), last);
  }
};

void add_format0(Reader t, Sink& sink) {
  if (sink.strict() && !t.readable(6, 256)) return;
  for (std::uint32_t code = 0; code < 256; ++code) {
    auto glyph = t.u8(6 + code);
    if (glyph && *glyph != 0) sink.add(code, code);
  }
}

// High bytes whose subheader is 0 are one-byte codes; the others lead two-byte codes.
void add_format2(Reader t, Sink& sink) {
  if (!t.readable(6, 512)) return;
  for (std::uint32_t high = 0; high < 256; ++high) {
    if (!sink.bound.spend(1)) return;
    const std::size_t header = 6 + 512 + std::size_t{*t.u16(6 + 2 * high)} / 8 * 8;
    if (!t.readable(header, 8)) continue;
    const std::uint32_t first = *t.u16(header), count = *t.u16(header + 2);
    if (count == 0) continue;
    if (header == 6 + 512) {
      if (high >= first && high < first + count) sink.add(high, high);
    } else {
      sink.add((high << 8) + first,
               std::min<std::uint32_t>((high << 8) + first + count - 1, 0xFFFF));
    }
  }
}

// Glyph IDs are not consulted, so a segment mapping only to glyph 0 is added like any other.
void add_format4(Reader t, Sink& sink) {
  auto doubled = t.u16(6);
  if (!doubled) return;
  if (sink.strict() && !t.readable(14, 4 * std::size_t{*doubled} + 2)) return;
  for (std::size_t j = 0; j < *doubled / 2u; ++j) {
    // Tolerant: segments are read for as long as their start codes lie inside the data.
    auto start = t.u16(16 + *doubled + 2 * j);
    if (!start) break;  // every later start code lies further on
    const std::uint16_t end = *t.u16(14 + 2 * j);
    if (*start == 0xFFFF) {
      // The 0xFFFF segment ends a whole table; a tolerant reading goes on past a stray one.
      if (sink.strict() && end == 0xFFFF) return;
      continue;
    }
    if (!sink.bound.spend(1)) return;
    sink.add(*start, end);
  }
}

void add_format6(Reader t, Sink& sink) {
  auto first = t.u16(6), count = t.u16(8);
  if (!first || !count || *count == 0) return;
  if (sink.strict() && !t.readable(10, 2 * std::size_t{*count})) return;
  sink.add(*first, std::uint32_t{*first} + *count - 1);
}

void add_format10(Reader t, Sink& sink) {
  auto first = t.u32(12), count = t.u32(16);
  if (!first || !count || *count == 0 || !t.readable(20, 2 * std::size_t{*count})) return;
  sink.add(*first, static_cast<std::uint32_t>(
                       std::min<std::uint64_t>(std::uint64_t{*first} + *count - 1, 0xFFFFFFFF)));
}

// Formats 12 and 13 share their group layout; only the glyph meaning differs.
void add_groups(Reader t, Sink& sink) {
  auto groups = t.u32(12);
  if (!groups) return;
  if (sink.strict() && !t.readable(16, 12 * std::size_t{*groups})) return;
  for (std::size_t g = 0; g < *groups; ++g) {
    auto first = t.u32(16 + 12 * g), last = t.u32(20 + 12 * g);
    if (!first || !last) break;  // every later group lies further on
    if (!sink.bound.spend(1)) return;
    // Tolerant: a group spanning more than 0x20000 code points is damage; skipping it bounds
    // the work.
    if (!sink.strict() && *last >= *first && *last - *first > 0x20000) continue;
    sink.add(*first, *last);
  }
}

void add_subtable(Reader t, Sink& sink) {
  const std::uint16_t format = t.u16(0).value_or(0xFFFF);
  // Tolerant: only the formats that give each character its own glyph in the BMP or as
  // groups (0, 4, 6, 12); a damaged face's 13 (all of a range on one glyph, as last-resort
  // fonts do) or legacy 2 and 10 would claim coverage the face does not have.
  if (!sink.strict() && format != 0 && format != 4 && format != 6 && format != 12) return;
  switch (format) {
    case 0:
      return add_format0(t, sink);
    case 2:
      return add_format2(t, sink);
    case 4:
      return add_format4(t, sink);
    case 6:
      return add_format6(t, sink);
    case 10:
      return add_format10(t, sink);
    case 12:
    case 13:
      return add_groups(t, sink);
    default:  // 8 and 14 map no single code points
      return;
  }
}

// The code points of the subtables `chosen` keeps. Records sharing a subtable add nothing
// new; the table's size bounds the ranges of subtables that overlap one another, which only
// damage produces.
template <typename Chosen>
CodepointSet codepoints(Bytes cmap, Reading reading, Budget& budget, Chosen chosen) {
  const Reader r(cmap);
  CodepointSet out;
  const auto records = encoding_records(r);
  Budget bound(cmap.size());
  Sink sink{out, bound, reading};
  std::set<std::uint32_t> read;
  for (const auto& record : records) {
    if (!chosen(record) || !read.insert(record.offset).second) continue;
    add_subtable(r.from(record.offset), sink);
  }
  budget.spend(records.size() + bound.spent());
  return out;
}

// ---- The glyph of a character ----

std::optional<std::uint32_t> format0_glyph(const Reader& r, char32_t c) {
  if (c > 0xFF) return std::nullopt;
  return r.u8(6 + c);
}

// Segments sorted by end code, searched by halves as table readers do; a segment that cannot
// be read (the count claims more than is there) is searched as if it lay above everything.
std::optional<std::uint32_t> format4_glyph(const Reader& r, char32_t c) {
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
      auto glyph = r.u16(range_offsets + 2 * std::size_t{i} + *range_offset +
                         2 * static_cast<std::size_t>(c - *start));
      if (!glyph || *glyph == 0) return std::nullopt;
      return (*glyph + *delta) & 0xFFFF;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> format6_glyph(const Reader& r, char32_t c) {
  auto first = r.u16(6), count = r.u16(8);
  if (!first || !count || c < *first || c - *first >= *count) return std::nullopt;
  return r.u16(10 + 2 * (c - *first));
}

std::optional<std::uint32_t> format10_glyph(const Reader& r, char32_t c) {
  auto first = r.u32(12), count = r.u32(16);
  if (!first || !count || c < *first || c - *first >= *count) return std::nullopt;
  return r.u16(20 + 2 * std::size_t{c - *first});
}

// Formats 12 and 13: sorted groups of (first, last, glyph), searched by halves like format 4;
// 13 maps a whole group to one glyph.
std::optional<std::uint32_t> groups_glyph(const Reader& r, char32_t c, bool many_to_one) {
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
      return format0_glyph(r, c);
    case 4:
      return format4_glyph(r, c);
    case 6:
      return format6_glyph(r, c);
    case 10:
      return format10_glyph(r, c);
    case 12:
      return groups_glyph(r, c, false);
    case 13:
      return groups_glyph(r, c, true);
    default:
      return std::nullopt;
  }
}

}  // namespace

CodepointSet readable_codepoints(Bytes cmap, Budget& budget) {
  int best = 0;
  for (const auto& record : encoding_records(Reader(cmap))) best = std::max(best, rank(record));
  if (best == 0) return {};
  return codepoints(cmap, Reading::strict, budget,
                    [best](const EncodingRecord& record) { return rank(record) == best; });
}

CodepointSet unicode_codepoints(Bytes cmap, Budget& budget) {
  return codepoints(cmap, Reading::tolerant, budget, is_unicode);
}

std::optional<std::uint32_t> cmap_glyph(Bytes cmap, char32_t character) {
  const Reader r(cmap);
  for (const auto& record : encoding_records(r)) {
    if (!is_unicode(record)) continue;
    auto glyph = subtable_glyph(r.from(record.offset), character);
    if (glyph && *glyph != 0) return glyph;
  }
  return std::nullopt;
}

}  // namespace kw::font
