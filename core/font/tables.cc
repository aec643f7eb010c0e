// Fixed-layout tables read from the bytes HarfBuzz hands out: OS/2, post, head, hhea, and the
// named instances of fvar.
#include "detail.h"
#include "font/font.h"

namespace kw::font {
namespace detail {

using bytes::Reader;

std::optional<Os2> read_os2(Bytes table) {
  Reader r(table);
  auto version = r.u16(0);
  if (!version) return std::nullopt;
  // The minimum size depends on the version: 78 bytes for version 0, 86 for 1, 96 for 2 to 4, and
  // 100 for 5 and later. A version-2 table of 90 bytes therefore answers nothing.
  const std::size_t needed = *version >= 5 ? 100 : *version >= 2 ? 96 : *version >= 1 ? 86 : 78;
  if (table.size() < needed) return std::nullopt;
  Os2 os2;
  os2.weight = *r.u16(4);
  std::uint16_t width = *r.u16(6);
  // A width outside 1–9 is replaced by 5.
  os2.width = width >= 1 && width <= 9 ? width : 5;
  os2.selection = *r.u16(62);
  if (*version >= 2) {
    os2.x_height = *r.i16(86);
    os2.cap_height = *r.i16(88);
  }
  return os2;
}

// Needs 32 bytes, then reads the signed 32-bit value at offset 4 and the unsigned one at 12.
std::optional<Post> read_post(Bytes table) {
  Reader r(table);
  if (table.size() < 32) return std::nullopt;
  return Post{*r.i32(4), *r.u32(12)};
}

bool usable_head(Bytes table) {
  Reader r(table);
  // Accepts only version 1 with the fixed 32-bit value at offset 12, in at least 54 bytes.
  return table.size() >= 54 && r.u16(0) == 1 && r.u32(12) == 0x5F0F3CF5u;
}

bool usable_hhea(Bytes table) { return table.size() >= 36 && Reader(table).u16(0) == 1; }

}  // namespace detail

// Instances follow the axis records at axes_at + axis_count·axis_size, each taking `size` bytes.
// An instance holds a subfamily name ID at 0, then 16.16 coordinates from 4, then optionally a
// PostScript name ID.
std::vector<NamedInstance> named_instances(Bytes fvar, const NameTable& names, Budget& budget) {
  bytes::Reader r(fvar);
  std::vector<NamedInstance> instances;
  if (fvar.size() < 16) return instances;
  const std::size_t axes_at = *r.u16(4), axis_count = *r.u16(8), axis_size = *r.u16(10);
  const std::size_t count = *r.u16(12), size = *r.u16(14);
  if (axis_count == 0 || size < 4 * axis_count + 4 || count == 0) return instances;
  // For example, with two axes an instance needs 12 bytes, and it carries a PostScript ID only
  // when it has at least 14.
  const bool has_postscript = size >= 4 * axis_count + 6;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = axes_at + axis_count * axis_size + i * size;
    if (!r.readable(at, size)) break;  // this and every later instance run past the table
    NamedInstance instance;
    instance.coordinates.reserve(axis_count);
    for (std::size_t j = 0; j < axis_count; ++j) {
      // 16.16 fixed point, so a raw 26214400 becomes 400.0.
      instance.coordinates.push_back(static_cast<float>(*r.i32(at + 4 + 4 * j) / 65536.0));
    }
    if (has_postscript)
      instance.postscript = name_of(names, *r.u16(at + 4 + 4 * axis_count), budget);
    auto subfamily = name_of(names, *r.u16(at), budget);
    // Numbered from 1, so the first unnamed instance becomes "Instance 1".
    instance.subfamily = subfamily ? std::move(*subfamily) : "Instance " + std::to_string(i + 1);
    instances.push_back(std::move(instance));
  }
  return instances;
}

}  // namespace kw::font
