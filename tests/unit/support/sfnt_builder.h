// Damaged and minimal fonts built field by field: a big-endian byte writer and a few table
// builders. Every test that needs a font HarfBuzz would refuse builds it here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kw::test {

/// Big-endian bytes appended field by field.
class ByteWriter {
 public:
  ByteWriter& u8(std::uint32_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  ByteWriter& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  ByteWriter& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
  ByteWriter& tag(std::string_view t) {
    for (char c : t) u8(static_cast<std::uint8_t>(c));
    return *this;
  }
  ByteWriter& raw(const std::vector<std::uint8_t>& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  ByteWriter& zeros(std::size_t n) {
    bytes_.resize(bytes_.size() + n, 0);
    return *this;
  }
  std::size_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

using Table = std::pair<std::string, std::vector<std::uint8_t>>;

/// A single-face font: the table directory (zero checksums) and the tables, 4-byte aligned.
inline std::vector<std::uint8_t> sfnt(const std::vector<Table>& tables,
                                      std::uint32_t version = 0x00010000) {
  ByteWriter out;
  out.u32(version).u16(static_cast<std::uint32_t>(tables.size())).u16(0).u16(0).u16(0);
  std::uint32_t offset = 12 + 16 * static_cast<std::uint32_t>(tables.size());
  for (const auto& [tag, bytes] : tables) {
    out.tag(tag).u32(0).u32(offset).u32(static_cast<std::uint32_t>(bytes.size()));
    offset += (static_cast<std::uint32_t>(bytes.size()) + 3) / 4 * 4;
  }
  for (const auto& table : tables) out.raw(table.second).zeros((4 - table.second.size() % 4) % 4);
  return out.take();
}

/// A `head` table: version 1.0, the magic number, `units_per_em`.
inline std::vector<std::uint8_t> head_table(std::uint16_t units_per_em = 1000) {
  ByteWriter w;
  w.u16(1).u16(0);         // version 1.0
  w.u32(0x00010000);       // font revision
  w.u32(0);                // checksum adjustment
  w.u32(0x5F0F3CF5);       // magic number
  w.u16(0);                // flags
  w.u16(units_per_em);     // units per em
  w.zeros(16);             // created, modified
  w.zeros(8);              // x/y min/max
  w.u16(0).u16(8).u16(0);  // mac style, lowest rec ppem, font direction hint
  w.u16(0).u16(0);         // index to loc format, glyph data format
  return w.take();         // 54 bytes
}

/// An `hhea` table, version 1.0, all metrics 0.
inline std::vector<std::uint8_t> hhea_table() {
  ByteWriter w;
  w.u16(1).u16(0).zeros(32);
  return w.take();  // 36 bytes
}

/// A version 0.5 `maxp` table.
inline std::vector<std::uint8_t> maxp_table(std::uint16_t glyphs) {
  ByteWriter w;
  w.u32(0x00005000).u16(glyphs);
  return w.take();
}

/// One name record: platform, encoding, language, name ID and its raw text bytes.
struct NameSpec {
  std::uint16_t platform, encoding, language, name_id;
  std::vector<std::uint8_t> text;
};

/// UTF-16BE bytes of an ASCII string.
inline std::vector<std::uint8_t> utf16(std::string_view ascii) {
  std::vector<std::uint8_t> out;
  for (char c : ascii) {
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

/// The bytes of an ASCII string, as a Macintosh record holds them.
inline std::vector<std::uint8_t> latin(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

/// A format-0 `name` table holding the records in order, each text stored once.
inline std::vector<std::uint8_t> name_table(const std::vector<NameSpec>& records) {
  ByteWriter w;
  const auto count = static_cast<std::uint32_t>(records.size());
  w.u16(0).u16(count).u16(6 + 12 * count);  // format, count, storage offset
  std::uint32_t at = 0;
  for (const auto& r : records) {
    w.u16(r.platform).u16(r.encoding).u16(r.language).u16(r.name_id);
    w.u16(static_cast<std::uint32_t>(r.text.size())).u16(at);
    at += static_cast<std::uint32_t>(r.text.size());
  }
  for (const auto& r : records) w.raw(r.text);
  return w.take();
}

/// One cmap encoding record and its subtable bytes.
struct SubtableSpec {
  std::uint16_t platform, encoding;
  std::vector<std::uint8_t> bytes;
};

/// A `cmap` table with the subtables in order, each stored after the records.
inline std::vector<std::uint8_t> cmap_table(const std::vector<SubtableSpec>& subtables) {
  ByteWriter w;
  const auto count = static_cast<std::uint32_t>(subtables.size());
  w.u16(0).u16(count);  // version, number of encoding records
  std::uint32_t at = 4 + 8 * count;
  for (const auto& s : subtables) {
    w.u16(s.platform).u16(s.encoding).u32(at);
    at += static_cast<std::uint32_t>(s.bytes.size());
  }
  for (const auto& s : subtables) w.raw(s.bytes);
  return w.take();
}

/// A format-4 subtable of (start, end) segments; glyph data all zero.
inline std::vector<std::uint8_t> format4(
    const std::vector<std::pair<std::uint16_t, std::uint16_t>>& segments) {
  ByteWriter w;
  const auto count = static_cast<std::uint32_t>(segments.size());
  w.u16(4).u16(16 + 8 * count).u16(0);             // format, length, language
  w.u16(2 * count).u16(0).u16(0).u16(0);           // segCountX2, search range, selector, shift
  for (const auto& s : segments) w.u16(s.second);  // end codes
  w.u16(0);                                        // reserved pad
  for (const auto& s : segments) w.u16(s.first);   // start codes
  w.zeros(4 * count);                              // id deltas, id range offsets
  return w.take();
}

/// A format-6 subtable: `count` codes from `first`, glyph IDs 1 upwards.
inline std::vector<std::uint8_t> format6(std::uint16_t first, std::uint16_t count) {
  ByteWriter w;
  w.u16(6).u16(10 + 2 * count).u16(0).u16(first).u16(count);
  for (std::uint32_t i = 0; i < count; ++i) w.u16(i + 1);
  return w.take();
}

/// A format-12 (or 13) subtable of (start, end) groups.
inline std::vector<std::uint8_t> format12(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& groups, std::uint16_t format = 12) {
  ByteWriter w;
  const auto count = static_cast<std::uint32_t>(groups.size());
  w.u16(format).u16(0).u32(16 + 12 * count).u32(0).u32(count);
  for (const auto& g : groups) w.u32(g.first).u32(g.second).u32(1);
  return w.take();
}

/// A collection listing the single-face font `face` `listed` times, every face at its one
/// offset (its table offsets moved to count from the start of the collection).
inline std::vector<std::uint8_t> one_offset_collection(std::vector<std::uint8_t> face,
                                                       std::uint32_t listed) {
  const std::uint32_t start = 12 + 4 * listed;
  const std::uint32_t tables = std::uint32_t{face[4]} << 8 | face[5];
  for (std::uint32_t k = 0; k < tables; ++k) {
    std::uint8_t* offset = &face[12 + 16 * k + 8];
    std::uint32_t moved = (std::uint32_t{offset[0]} << 24 | std::uint32_t{offset[1]} << 16 |
                           std::uint32_t{offset[2]} << 8 | offset[3]) +
                          start;
    for (int b = 0; b < 4; ++b) offset[b] = static_cast<std::uint8_t>(moved >> (24 - 8 * b));
  }
  ByteWriter w;
  w.tag("ttcf").u32(0x00010000).u32(listed);  // tag, version, number of faces
  for (std::uint32_t k = 0; k < listed; ++k) w.u32(start);
  return w.raw(face).take();
}

}  // namespace kw::test
