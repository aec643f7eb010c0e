// Containers: which format a file is, how many faces it holds, and one face of a collection
// rebuilt as a standalone font.
#include <algorithm>
#include <bit>

#include "base/utf8.h"
#include "font/font.h"

namespace kw::font {
namespace {

using bytes::Reader;

// The extension of the file name: after its last dot, none for ".name" or "name".
std::optional<std::string_view> extension(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

Format format_of_extension(std::string_view path) {
  auto ext = extension(path);
  if (!ext || ext->empty() || !utf8::valid(*ext)) return Format::unsupported;
  std::string lower(*ext);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "ttf") return Format::truetype;
  if (lower == "otf") return Format::opentype;
  if (lower == "ttc" || lower == "otc") return Format::collection;
  if (lower == "suit" || lower == "dfont") return Format::datafork;
  return Format::unsupported;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void put32(std::vector<std::uint8_t>& out, std::uint64_t value) {
  put16(out, static_cast<std::uint32_t>(value >> 16) & 0xFFFF);
  put16(out, static_cast<std::uint32_t>(value) & 0xFFFF);
}

std::uint64_t padded(std::uint64_t length) { return (length + 3) / 4 * 4; }

// The least a face of a collection needs besides its offset: a table directory's header and
// one record (a face of no table is no face).
constexpr std::uint64_t kSmallestDirectory = 12 + 16;

struct KeptTable {
  std::uint32_t tag;
  Bytes bytes;
};

// The face's tables at directory offset `base`, or nothing when any of them is cut off.
std::optional<std::vector<KeptTable>> face_tables(Bytes data, std::size_t base) {
  auto records = table_records(Reader(data).from(base).data(), Reading::strict);
  if (!records) return std::nullopt;
  std::vector<KeptTable> tables;
  tables.reserve(records->size());
  std::uint64_t total = 0;
  for (const auto& record : *records) {
    auto bytes = Reader(data).slice(record.offset, record.length);
    if (!bytes) return std::nullopt;
    // The distinct tables of one face cannot hold more than the file; records that point at
    // the same bytes over and over would make the output grow without bound.
    total += bytes->size();
    if (total > data.size()) return std::nullopt;
    tables.push_back({record.tag, *bytes});
  }
  return tables;
}

std::vector<std::uint8_t> standalone(Bytes version, std::vector<KeptTable> tables,
                                     std::size_t capacity) {
  std::stable_sort(tables.begin(), tables.end(),
                   [](const KeptTable& a, const KeptTable& b) { return a.tag < b.tag; });
  const std::uint32_t count = static_cast<std::uint32_t>(tables.size());
  const std::uint32_t selector = std::bit_width(std::max<std::uint32_t>(count, 1)) - 1;
  const std::uint32_t search = selector >= 12 ? 0xFFFF : 16u << selector;
  const std::uint32_t shifted = std::min<std::uint32_t>(16 * count, 0xFFFF);
  std::vector<std::uint8_t> out;
  out.reserve(capacity);
  out.insert(out.end(), version.begin(), version.end());
  put16(out, count);
  put16(out, search);
  put16(out, selector);
  put16(out, shifted > search ? shifted - search : 0);
  std::uint64_t offset = 12 + 16 * std::uint64_t{count};
  for (const auto& table : tables) {
    put32(out, table.tag);
    put32(out, 0);  // checksums are not recomputed
    put32(out, offset);
    put32(out, table.bytes.size());
    offset += padded(table.bytes.size());
  }
  for (const auto& table : tables) {
    out.insert(out.end(), table.bytes.begin(), table.bytes.end());
    out.resize(padded(out.size()), 0);
  }
  return out;
}

// Why the faces' table directories cannot each hold a record of their own after the face
// list, or nothing. A face too near the end of the file for any record is left to its reading,
// which finds nothing there.
std::optional<std::string> placement_fault(const std::vector<std::size_t>& offsets,
                                           std::uint64_t list_end, std::uint64_t size) {
  std::vector<std::pair<std::uint64_t, std::size_t>> by_offset;  // offset, face
  by_offset.reserve(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) by_offset.emplace_back(offsets[i], i);
  std::sort(by_offset.begin(), by_offset.end());
  for (std::size_t k = 0; k < by_offset.size(); ++k) {
    const auto [offset, face] = by_offset[k];
    if (offset + kSmallestDirectory > size) break;
    if (offset < list_end) return "face " + std::to_string(face) + " starts inside the face list";
    if (k == 0 || offset >= by_offset[k - 1].first + kSmallestDirectory) continue;
    const std::string pair =
        "faces " + std::to_string(by_offset[k - 1].second) + " and " + std::to_string(face);
    if (offset == by_offset[k - 1].first) return pair + " start at the same offset";
    return "the table directories of " + pair + " overlap";
  }
  return std::nullopt;
}

}  // namespace

Format detect_format(Bytes data, std::string_view path) {
  if (auto tag = Reader(data).tag(0)) {
    if (*tag == std::string_view("\0\1\0\0", 4) || *tag == "true") return Format::truetype;
    if (*tag == "OTTO") return Format::opentype;
    if (*tag == "ttcf") return Format::collection;
    if (*tag == "wOFF" || *tag == "wOF2") return Format::unsupported;
  }
  return format_of_extension(path);
}

std::uint32_t face_count(Bytes data) {
  Reader r(data);
  if (data.size() >= 12 && r.tag(0) == "ttcf") return *r.u32(8);
  return static_cast<std::uint32_t>(font::face_offsets(data).size());
}

std::optional<std::string> collection_fault(Bytes start, std::uint64_t size) {
  Reader r(start);
  if (start.size() < 12 || r.tag(0) != "ttcf") return std::nullopt;
  const std::uint64_t listed = *r.u32(8);
  const std::uint64_t list_end = 12 + 4 * listed;
  if (list_end + kSmallestDirectory * listed > size) {
    return "lists " + std::to_string(listed) + " faces, more than its " + std::to_string(size) +
           " bytes have room for";
  }
  return placement_fault(font::face_offsets(start), list_end, size);
}

std::optional<std::vector<std::uint8_t>> extract_face(Bytes data, std::uint32_t index) {
  const auto offsets = font::face_offsets(data);
  if (index == 0 && offsets.size() <= 1) return std::vector<std::uint8_t>(data.begin(), data.end());
  if (index >= offsets.size()) return std::nullopt;
  const std::size_t base = offsets[index];
  auto version = Reader(data).slice(base, 4);
  if (!version || !Reader(data).readable(base, 6)) return std::nullopt;
  auto tables = face_tables(data, base);
  if (!tables) return std::nullopt;
  return standalone(*version, std::move(*tables), data.size() / offsets.size() + 4096);
}

}  // namespace kw::font
