#include <algorithm>
#include <set>

#include "base/utf8.h"
#include "detail.h"
#include "font/font.h"

namespace kw::font {
namespace {

using bytes::Reader;
using font::detail::Budget;

bool unicode_record(std::uint16_t platform, std::uint16_t encoding) {
  return platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
}

void add_format0(Reader table, CodepointSet& out) {
  for (std::uint32_t code = 0; code < 256; ++code) {
    auto glyph = table.u8(6 + code);
    if (glyph && *glyph != 0) out.insert(code);
  }
}

// Segments are read for as long as their start codes lie inside the data; glyph IDs are not
// consulted, so a segment of surrogates is added like any other.
void add_format4(Reader table, CodepointSet& out, Budget& budget) {
  auto doubled = table.u16(6);
  if (!doubled) return;
  const std::size_t segments = *doubled / 2;
  for (std::size_t j = 0; j < segments; ++j) {
    auto start = table.u16(16 + *doubled + 2 * j);
    if (!start) break;  // every later start code lies further on
    auto end = table.u16(14 + 2 * j);
    if (!end || *start == 0xFFFF) continue;
    if (!budget.spend(1)) return;
    out.insert_range(*start, *end);
  }
}

void add_format6(Reader table, CodepointSet& out) {
  auto first = table.u16(6), count = table.u16(8);
  if (!first || !count || *count == 0) return;
  out.insert_range(*first, std::uint32_t{*first} + *count - 1);
}

// A group spanning more than 0x20000 code points is damage: skipping it bounds the work.
void add_format12(Reader table, CodepointSet& out, Budget& budget) {
  auto groups = table.u32(12);
  if (!groups) return;
  for (std::size_t g = 0; g < *groups; ++g) {
    auto start = table.u32(16 + 12 * g), end = table.u32(20 + 12 * g);
    if (!start || !end) break;  // every later group lies further on
    if (!budget.spend(1)) return;
    if (*end < *start || *end - *start > 0x20000) continue;
    out.insert_range(*start, *end);
  }
}

void add_subtable(Reader table, CodepointSet& out, Budget& budget) {
  auto format = table.u16(0);
  if (!format) return;
  switch (*format) {
    case 0:
      return add_format0(table, out);
    case 4:
      return add_format4(table, out, budget);
    case 6:
      return add_format6(table, out);
    case 12:
      return add_format12(table, out, budget);
    default:
      return;
  }
}

// The text of a name record decoded as its platform says, or nothing when it is skipped.
std::optional<std::string> record_text(std::uint16_t platform, std::uint16_t encoding,
                                       Bytes bytes) {
  if (unicode_record(platform, encoding)) return font::detail::utf16be_text(bytes);
  if (platform == 1) return font::detail::latin1_text(bytes);
  return std::nullopt;
}

}  // namespace

std::vector<std::size_t> face_offsets(Bytes data) {
  Reader r(data);
  if (data.size() < 12 || r.tag(0) != "ttcf") return {0};
  // Entries cut off by the end of the data are skipped, and all later ones lie further on.
  const std::size_t listed = std::min<std::size_t>(*r.u32(8), (data.size() - 12) / 4);
  std::vector<std::size_t> offsets;
  offsets.reserve(listed);
  for (std::size_t i = 0; i < listed; ++i) offsets.push_back(*r.u32(12 + 4 * i));
  return offsets;
}

TableMap table_directory(Bytes data, std::size_t offset) {
  std::size_t work = 0;
  return detail::table_directory(data, offset, work);
}

NameMap parse_name(Bytes data, std::size_t offset) {
  std::size_t work = 0;
  return detail::parse_name(data, offset, work);
}

CodepointSet parse_cmap(Bytes data, std::size_t offset) {
  std::size_t work = 0;
  return detail::parse_cmap(data, offset, work);
}

namespace detail {

TableMap table_directory(Bytes data, std::size_t offset, std::size_t& work) {
  Reader r = Reader(data).from(offset);
  TableMap tables;
  auto count = r.u16(4);
  if (!count) return tables;
  std::size_t k = 0;
  for (; k < *count; ++k) {
    const std::size_t record = 12 + 16 * k;
    auto tag = r.tag(record);
    auto table_offset = r.u32(record + 8), length = r.u32(record + 12);
    if (!length) break;  // the last field is cut off: every later record lies further on
    if (!utf8::valid(*tag)) continue;
    tables[std::string(*tag)] = {*table_offset, *length};
  }
  work += k;
  return tables;
}

NameMap parse_name(Bytes data, std::size_t offset, std::size_t& work) {
  Reader r = Reader(data).from(offset);
  NameMap names;
  auto count = r.u16(2), storage = r.u16(4);
  if (!count || !storage) return names;
  Budget budget(font::kNameBudget);
  std::size_t i = 0;
  for (; i < *count; ++i) {
    const std::size_t record = 6 + 12 * i;
    auto platform = r.u16(record), encoding = r.u16(record + 2), id = r.u16(record + 6);
    auto length = r.u16(record + 8), string_offset = r.u16(record + 10);
    if (!string_offset) break;  // the last field is cut off: every later record lies further on
    auto bytes = r.slice(std::size_t{*storage} + *string_offset, *length);
    if (!bytes) continue;
    const bool unicode = unicode_record(*platform, *encoding);
    // A Macintosh record never replaces a name already found.
    if (!unicode && names.contains(*id)) continue;
    if (!budget.spend(1 + bytes->size())) break;
    auto text = record_text(*platform, *encoding, *bytes);
    if (!text) continue;
    std::string_view trimmed = font::detail::trim_white_space(*text);
    if (trimmed.empty()) continue;
    names[*id] = std::string(trimmed);
  }
  work += i + budget.spent();
  return names;
}

CodepointSet parse_cmap(Bytes data, std::size_t offset, std::size_t& work) {
  Reader r = Reader(data).from(offset);
  CodepointSet out;
  auto count = r.u16(2);
  if (!count) return out;
  // Records pointing at a subtable already read add nothing new; the budget bounds subtables
  // that overlap one another, which only damage produces.
  std::set<std::uint32_t> read;
  Budget budget(r.size());
  std::size_t k = 0;
  for (; k < *count; ++k) {
    const std::size_t record = 4 + 8 * k;
    auto platform = r.u16(record), encoding = r.u16(record + 2);
    auto subtable = r.u32(record + 4);
    if (!subtable) break;  // the last field is cut off: every later record lies further on
    if (!unicode_record(*platform, *encoding)) continue;
    if (!read.insert(*subtable).second) continue;
    add_subtable(r.from(*subtable), out, budget);
  }
  work += k + budget.spent();
  return out;
}

}  // namespace detail
}  // namespace kw::font
