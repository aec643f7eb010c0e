#include <algorithm>

#include "base/utf8.h"
#include "detail.h"
#include "font/font.h"

namespace kw::font {
namespace {

using bytes::Reader;

// A tag's four bytes as text.
std::string tag_text(std::uint32_t tag) {
  return {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
          static_cast<char>(tag)};
}

// The text of a name record decoded as its platform says, or nothing when it is skipped.
std::optional<std::string> record_text(std::uint16_t platform, std::uint16_t encoding,
                                       Bytes bytes) {
  if (detail::unicode_encoding(platform, encoding)) return detail::utf16be_text(bytes);
  if (platform == 1) return detail::latin1_text(bytes);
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

std::optional<std::vector<TableRecord>> table_records(Bytes directory, Reading reading) {
  Reader r(directory);
  auto count = r.u16(4);
  if (!count) return std::nullopt;
  // The header's search hints (its last 6 bytes) are never read.
  const std::size_t whole = 12 + 16 * std::size_t{*count};
  if (reading == Reading::strict && *count > 0 && directory.size() < whole) return std::nullopt;
  // Tolerant: a directory cut off by the end of the data keeps the records it still holds.
  const std::size_t there = std::min(whole, directory.size());
  std::vector<TableRecord> records;
  records.reserve(there < 12 ? 0 : (there - 12) / 16);
  for (std::size_t at = 12; at + 16 <= there; at += 16) {
    records.push_back({*r.u32(at), *r.u32(at + 8), *r.u32(at + 12)});
  }
  return records;
}

TableMap table_directory(Bytes data, std::size_t offset) {
  Budget budget(kFaceBudget);
  return detail::table_directory(data, offset, budget);
}

NameMap parse_name(Bytes data, std::size_t offset) {
  Budget budget(kFaceBudget);
  return detail::parse_name(data, offset, budget);
}

CodepointSet parse_cmap(Bytes data, std::size_t offset) {
  Budget budget(kFaceBudget);
  return unicode_codepoints(Reader(data).from(offset).data(), budget);
}

namespace detail {

TableMap table_directory(Bytes data, std::size_t offset, Budget& budget) {
  TableMap tables;
  auto records = table_records(Reader(data).from(offset).data(), Reading::tolerant);
  if (!records) return tables;
  budget.spend(records->size());
  for (const auto& record : *records) {
    const std::string tag = tag_text(record.tag);
    if (!utf8::valid(tag)) continue;
    tables[tag] = {record.offset, record.length};
  }
  return tables;
}

NameMap parse_name(Bytes data, std::size_t offset, Budget& budget) {
  Reader r = Reader(data).from(offset);
  NameMap names;
  auto count = r.u16(2), storage = r.u16(4);
  if (!count || !storage) return names;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t record = 6 + 12 * i;
    auto platform = r.u16(record), encoding = r.u16(record + 2), id = r.u16(record + 6);
    auto length = r.u16(record + 8), string_offset = r.u16(record + 10);
    if (!string_offset) break;  // the last field is cut off: every later record lies further on
    if (!budget.spend(1)) break;
    auto bytes = r.slice(std::size_t{*storage} + *string_offset, *length);
    if (!bytes) continue;
    const bool unicode = detail::unicode_encoding(*platform, *encoding);
    // A Macintosh record never replaces a name already found.
    if (!unicode && names.contains(*id)) continue;
    if (!budget.spend(bytes->size())) break;
    auto text = record_text(*platform, *encoding, *bytes);
    if (!text) continue;
    std::string_view trimmed = detail::trim_white_space(*text);
    if (trimmed.empty()) continue;
    names[*id] = std::string(trimmed);
  }
  return names;
}

}  // namespace detail
}  // namespace kw::font
