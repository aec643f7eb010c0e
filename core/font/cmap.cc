// The `cmap` table on the primary route: the subtables of the best rank, each enumerated by
// its format. A subtable whose arrays do not lie wholly inside the table adds nothing.
#include <set>

#include "detail.h"
#include "font/font.h"

namespace kw::font {
namespace {

using bytes::Reader;
using detail::Budget;

int subtable_rank(std::uint16_t platform, std::uint16_t encoding) {
  if (platform == 3) return encoding == 10 ? 100 : encoding == 1 ? 80 : encoding == 0 ? 10 : 0;
  if (platform != 0) return 0;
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

// Adds ranges to the set with the surrogates left out.
struct Sink {
  CodepointSet& set;
  Budget& budget;

  void add(std::uint32_t first, std::uint32_t last) {
    if (first > last) return;
    if (first < 0xD800) set.insert_range(first, std::min<std::uint32_t>(last, 0xD7FF));
    if (last > 0xDFFF) set.insert_range(std::max<std::uint32_t>(first, 0xE000), last);
  }
};

void add_format0(Reader t, Sink& sink) {
  if (!t.readable(6, 256)) return;
  for (std::uint32_t code = 0; code < 256; ++code) {
    if (*t.u8(6 + code) != 0) sink.add(code, code);
  }
}

// High bytes whose subheader is 0 are one-byte codes; the others lead two-byte codes.
void add_format2(Reader t, Sink& sink) {
  if (!t.readable(6, 512)) return;
  for (std::uint32_t high = 0; high < 256; ++high) {
    if (!sink.budget.spend(1)) return;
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

void add_format4(Reader t, Sink& sink) {
  auto doubled = t.u16(6);
  if (!doubled || !t.readable(14, 4 * std::size_t{*doubled} + 2)) return;
  const std::size_t segments = *doubled / 2;
  for (std::size_t j = 0; j < segments; ++j) {
    const std::uint16_t end = *t.u16(14 + 2 * j), start = *t.u16(16 + *doubled + 2 * j);
    if (start == 0xFFFF && end == 0xFFFF) return;
    if (!sink.budget.spend(1)) return;
    sink.add(start, end);
  }
}

void add_format6(Reader t, Sink& sink) {
  auto first = t.u16(6), count = t.u16(8);
  if (!first || !count || *count == 0 || !t.readable(10, 2 * std::size_t{*count})) return;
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
  if (!groups || !t.readable(16, 12 * std::size_t{*groups})) return;
  for (std::size_t g = 0; g < *groups; ++g) {
    if (!sink.budget.spend(1)) return;
    sink.add(*t.u32(16 + 12 * g), *t.u32(20 + 12 * g));
  }
}

void add_subtable(Reader t, Sink& sink) {
  auto format = t.u16(0);
  if (!format) return;
  switch (*format) {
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

struct Record {
  int rank;
  std::uint32_t offset;
};

std::vector<Record> encoding_records(Reader r) {
  std::vector<Record> records;
  auto count = r.u16(2);
  if (!count) return records;
  for (std::size_t k = 0; k < *count; ++k) {
    const std::size_t at = 4 + 8 * k;
    if (!r.readable(at, 8)) break;  // the record array ends with the table
    records.push_back({subtable_rank(*r.u16(at), *r.u16(at + 2)), *r.u32(at + 4)});
  }
  return records;
}

}  // namespace

CodepointSet readable_codepoints(Bytes cmap) {
  std::size_t work = 0;
  return detail::readable_codepoints(cmap, work);
}

CodepointSet detail::readable_codepoints(Bytes cmap, std::size_t& work) {
  Reader r(cmap);
  CodepointSet out;
  const auto records = encoding_records(r);
  work += records.size();
  int best = 0;
  for (const auto& record : records) best = std::max(best, record.rank);
  if (best == 0) return out;
  // Records sharing a subtable add nothing new; the budget bounds subtables that overlap one
  // another, which only damage produces.
  Budget budget(cmap.size());
  Sink sink{out, budget};
  std::set<std::uint32_t> read;
  for (const auto& record : records) {
    if (record.rank != best || !read.insert(record.offset).second) continue;
    add_subtable(r.from(record.offset), sink);
  }
  work += budget.spent();
  return out;
}

}  // namespace kw::font
