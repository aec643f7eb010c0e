// Pieces the HarfBuzz and tolerant readers share but nobody else uses: text decoding, the
// fixed-layout tables, and where a face's bytes come from.
#pragma once

#include <hb.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "font/font.h"

namespace kw::font::detail {

using bytes::Bytes;

/// Whether a `cmap` or `name` record's platform and encoding are Unicode: the Unicode
/// platform, or Windows BMP or full repertoire.
inline bool unicode_encoding(std::uint16_t platform, std::uint16_t encoding) {
  return platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
}

/// UTF-16 big-endian bytes as UTF-8 (an odd last byte ignored), or nothing for an unpaired
/// surrogate.
std::optional<std::string> utf16be_text(Bytes bytes);
/// Each byte as the character with the same code point (ISO-8859-1), as UTF-8.
std::string latin1_text(Bytes bytes);
/// Mac OS Roman bytes as UTF-8.
std::string mac_roman_text(Bytes bytes);
/// An OpenType tag as text: each of its four bytes as the character with that code point.
std::string latin1_tag(hb_tag_t tag);
/// `text` (valid UTF-8) without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);
/// `text` with each invalid UTF-8 sequence shown as U+FFFD.
std::string displayed(std::string_view text);
/// The file name of `path` without its extension, or nothing when empty or not UTF-8.
std::optional<std::string> file_stem(std::string_view path);

/// The OS/2 fields the reader uses.
struct Os2 {
  std::uint16_t weight = 400;
  std::uint16_t width = 5;
  std::uint16_t selection = 0;
  std::uint16_t fs_type = 0;
  std::string vendor_id;  // achVendID, the four bytes as Latin-1
  std::optional<std::int16_t> x_height;
  std::optional<std::int16_t> cap_height;
};
/// OS/2 when the table is long enough for its version (as HarfBuzz's sanitizer asks), else
/// nothing.
std::optional<Os2> read_os2(Bytes table);

/// The `post` header fields the reader uses.
struct Post {
  std::int32_t italic_angle = 0;
  std::uint32_t fixed_pitch = 0;
};
/// post's header when the table holds its 32 bytes, else nothing.
std::optional<Post> read_post(Bytes table);

/// Whether `head` holds its 54 bytes, major version 1 and the magic number.
bool usable_head(Bytes table);
/// Whether `hhea` holds its 36 bytes and major version 1.
bool usable_hhea(Bytes table);

/// The message for a damaged file: its path, then why.
FaceResult damaged(std::string_view path, std::string_view reason);
/// The message for a file whose reading overspent its budget.
FaceResult over_budget(std::string_view path, const Budget& budget);

/// Where a face's bytes come from: the file's bytes in memory, or the file itself.
class Source {
 public:
  virtual ~Source() = default;
  /// The length of the file.
  virtual std::uint64_t size() const = 0;
  /// The bytes at [offset, offset + length) cut at the end of the file (empty when unreadable).
  virtual HbBlob read(std::uint64_t offset, std::uint64_t length) const = 0;
};

/// File bytes already in memory; they must outlive every face made from them.
class MemorySource final : public Source {
 public:
  explicit MemorySource(Bytes data) : data_(data) {}
  std::uint64_t size() const override { return data_.size(); }
  HbBlob read(std::uint64_t offset, std::uint64_t length) const override;

 private:
  Bytes data_;
};

/// A name by name ID, or nothing.
using NameLookup = std::function<std::optional<std::string>(std::uint16_t)>;
/// Family, style, full and PostScript names from `name`, with their fallbacks (the file stem,
/// "Unknown", "Regular", the joined names).
void fill_names(FaceInfo& info, std::string_view path, const NameLookup& name);

/// Face `index` (whose directory starts at offsets[index]) read through HarfBuzz, or nothing
/// when HarfBuzz does not accept it (see accept_face) and the loose route must read it.
std::optional<FaceInfo> read_through_harfbuzz(std::shared_ptr<const Source> source,
                                              std::span<const std::size_t> offsets,
                                              std::uint32_t index, std::string_view path,
                                              Format format, Budget& budget);
/// read_face_loosely with the file's face offsets already known.
FaceResult read_loosely(Bytes data, std::span<const std::size_t> offsets, std::string_view path,
                        std::uint32_t index, Budget& budget);

/// The tolerant readers, spending from `budget` for the records they visit.
TableMap table_directory(Bytes data, std::size_t offset, Budget& budget);
NameMap parse_name(Bytes data, std::size_t offset, Budget& budget);

}  // namespace kw::font::detail
