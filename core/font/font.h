// Font containers and faces: which container a file is, how many faces it holds, cutting
// one face out of a collection, and reading a face's names, metrics, flags, axes, instances
// and code points through HarfBuzz (with the tolerant reader below as the loose route).
#pragma once

#include <hb.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/codepoints.h"

namespace kw::font {

using bytes::Bytes;

/// Container format of a font file.
enum class Format { truetype, opentype, collection, datafork, unsupported };

struct VariationAxis {
  std::string tag;
  std::string name;
  float min = 0;
  float default_value = 0;
  float max = 0;
};

struct NamedInstance {
  std::string subfamily;
  std::optional<std::string> postscript;
  std::vector<float> coordinates;
};

/// What a face says of itself that the library keeps as it is read: where it is, its names,
/// container, metrics, flags, axes, named instances and tables.
struct FaceTraits {
  std::string path;
  std::uint32_t index = 0;
  std::string family;
  std::string style;
  std::string full_name;
  std::string postscript_name;
  Format format = Format::unsupported;
  std::uint16_t glyph_count = 0;
  std::uint16_t units_per_em = 0;
  std::uint16_t weight = 400;
  std::uint16_t width = 5;
  bool italic = false;
  bool monospaced = false;
  bool variable = false;
  bool bitmap_only = false;
  std::vector<VariationAxis> axes;
  std::vector<NamedInstance> instances;
  std::vector<std::string> tables;
};

/// What the face reader returns for one face: the traits, the heights in font units and the
/// code points.
struct FaceInfo : FaceTraits {
  std::optional<std::int16_t> cap_height;
  std::optional<std::int16_t> x_height;
  CodepointSet codepoints;
};

/// A face, or the message saying why there is none. A face read by HarfBuzz has
/// `bitmap_only` false; one read by the loose route has it true.
struct FaceResult {
  std::optional<FaceInfo> face;
  std::string error;
};

/// Who may embed the face in a document, from OS/2 fsType's usage bits; when several are set
/// the least restrictive applies.
enum class Embedding { installable, restricted, preview_and_print, editable };

/// The OS/2 embedding permissions of a face.
struct EmbeddingRights {
  Embedding usage = Embedding::installable;
  bool no_subsetting = false;
  bool bitmap_only = false;
};

/// One OpenType layout feature of a face: its tag and, for a stylistic set or character
/// variant that names itself in the `name` table, that name.
struct Feature {
  std::string tag;
  std::optional<std::string> own_name;
};

/// What a face says about itself beyond what the library lists: the descriptive names, the
/// embedding permissions and the layout features.
struct FaceDetails {
  std::optional<std::string> version;
  std::optional<std::string> designer;
  std::optional<std::string> manufacturer;
  std::optional<std::string> copyright;
  std::optional<std::string> trademark;
  std::optional<std::string> description;
  std::optional<std::string> licence;
  std::optional<std::string> licence_url;
  std::optional<std::string> vendor_url;
  std::optional<std::string> designer_url;
  std::optional<std::string> vendor_id;      // OS/2 achVendID, trimmed
  std::optional<EmbeddingRights> embedding;  // nothing without a readable OS/2
  std::vector<Feature> features;             // GSUB then GPOS tags, sorted, each once
};

/// One raw record of a `name` table; `bytes` views the table.
struct NameRecord {
  std::uint16_t platform = 0;
  std::uint16_t encoding = 0;
  std::uint16_t language = 0;
  std::uint16_t name_id = 0;
  Bytes bytes;
};

/// The records of one `name` table.
struct NameTable {
  std::vector<NameRecord> records;
};

/// The work reading one file may cost: bytes read, records and groups visited, name text
/// decoded, memory the faces hold. Damaged tables can point thousands of records at the same
/// bytes; the budget keeps the work proportional to what a real font needs.
class Budget {
 public:
  explicit Budget(std::uint64_t units) : total_(units), left_(units) {}
  /// Takes `units`; false, now and for every later call, once the budget is spent.
  bool spend(std::uint64_t units) {
    if (units > left_) {
      left_ = 0;
      exhausted_ = true;
    }
    if (exhausted_) return false;
    left_ -= units;
    return true;
  }
  /// Whether a spend has failed.
  bool exhausted() const { return exhausted_; }
  /// The units taken so far.
  std::uint64_t spent() const { return total_ - left_; }
  /// The units the budget started with.
  std::uint64_t total() const { return total_; }

 private:
  std::uint64_t total_;
  std::uint64_t left_;
  bool exhausted_ = false;
};

/// Names decoded, records and groups visited that table_directory, parse_name and parse_cmap
/// may cost when called on their own: no real font comes near it, and it stops damaged tables
/// that point every record at the same long text.
constexpr std::uint64_t kFaceBudget = std::uint64_t{16} << 20;

/// The largest file read as a font. The largest fonts made (CJK super-collections, colour
/// emoji collections) stay under 256 MB; a larger file is refused unread, never read or served
/// whole.
constexpr std::uint64_t kLargestFontFile = std::uint64_t{512} << 20;

/// The work reading a file of `size` bytes may cost, in the budget's units: bytes read and held
/// (each table once per face, the loose route's whole file, the collection's offset list, a
/// result per listed face), records and groups visited, name text decoded. Reading a real font
/// costs about its size; the 64 MiB allowance covers the code point sets of many small faces.
constexpr std::uint64_t file_budget(std::uint64_t size) { return (std::uint64_t{64} << 20) + size; }

/// The most of a table that is ever read: a `name` table's 65,535 records fill 768 KiB and
/// every string lies within 192 KiB of its storage; the other tables the face reader reads
/// (cmap head hhea maxp OS/2 post fvar) are cut at 16 MiB, above the largest `cmap` (a format
/// 12 group for each of Unicode's 1,114,112 code points is 13 MB). Outlines, metrics and
/// layout, which only drawing reads, are bounded by the file alone.
std::uint64_t table_cap(std::uint32_t tag);

/// Whether a table directory must be whole or is read as far as it goes.
enum class Reading { strict, tolerant };

/// One record of a face's table directory.
struct TableRecord {
  std::uint32_t tag = 0;  // big-endian, as HarfBuzz's hb_tag_t
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

/// The container of a file, from its first bytes and else its extension.
Format detect_format(Bytes data, std::string_view path);
/// How many faces the file holds: the collection header's count, else 1.
std::uint32_t face_count(Bytes data);
/// Face `index` of a collection rebuilt as a standalone font; a copy for a single-face file.
std::optional<std::vector<std::uint8_t>> extract_face(Bytes data, std::uint32_t index);
/// Why the face list of a collection of `size` bytes starting with `start` is damaged, or
/// nothing when it is not (or the file is no collection). Each listed face needs its 4-byte
/// offset and a table directory of its own with at least one record (28 bytes): more faces
/// than the file has room for, two faces at one offset, or a directory overlapping another or
/// the list is damage. Offsets past the end of `start` are not looked at, and a face too near
/// the end of the file for a record is no fault of the list (its reading finds nothing).
std::optional<std::string> collection_fault(Bytes start, std::uint64_t size);

struct HbFaceRelease {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
using HbFace = std::unique_ptr<hb_face_t, HbFaceRelease>;
struct HbBlobRelease {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
using HbBlob = std::unique_ptr<hb_blob_t, HbBlobRelease>;

/// The bytes a blob holds.
Bytes blob_bytes(hb_blob_t* blob);

/// Where each face's table directory starts: the collection's listed offsets, else {0}.
std::vector<std::size_t> face_offsets(Bytes data);
/// The records of the table directory at the start of `directory` (its 12-byte header, then
/// 16 bytes a record); nothing without the record count. Strict: nothing unless every record
/// the header counts is there; tolerant: the records cut off by the end of the bytes are left
/// out.
std::optional<std::vector<TableRecord>> table_records(Bytes directory, Reading reading);

/// HarfBuzz's face `index` of the bytes when HarfBuzz accepts it, else null; the bytes must
/// outlive the face. Accepted means: `index` is one of the file's listed faces (a single-face
/// file lists only 0); the face's table directory starts with 0x00010000, "true" or "OTTO" and
/// all its records lie inside the file; `head` has 54 bytes, major version 1 and the magic
/// number; `hhea` has 36 bytes and major version 1; HarfBuzz reads a glyph count above 0 from
/// `maxp`. Tables are found in that directory (the first record of a tag, cut at the end of
/// the file and at table_cap, a `name` table also at the end of what its records reach) and
/// parsed by HarfBuzz. Every face it rejects takes the loose route.
HbFace accept_face(Bytes data, std::uint32_t index);

/// Face `index` of the file bytes: through HarfBuzz when it accepts the face, else loosely;
/// within the file's budget (file_budget of its size), else the message naming the budget. A
/// collection whose face list is damaged (collection_fault) has no face: the message says why.
/// `tables` lists, in the fixed order cmap glyf "CFF " GPOS GSUB kern OS/2 post COLR "SVG "
/// fvar, each table that is present and accepted: fvar when HarfBuzz accepts it; OS/2 and post
/// when their readers do (OS/2 long enough for its version, post at least 32 bytes); the
/// others when the directory's length covers their fixed header (glyf non-empty, cmap, kern
/// and "CFF " 4 bytes, GPOS, GSUB and "SVG " 10, COLR 14). Listing reads no table bytes.
FaceResult read_face(Bytes data, std::string_view path, std::uint32_t index);
/// The descriptive names, embedding permissions and layout features of face `index` of the
/// file bytes, when HarfBuzz accepts the face (see accept_face); nothing otherwise.
std::optional<FaceDetails> read_face_details(Bytes data, std::uint32_t index);
/// The embedding permissions OS/2 fsType states.
EmbeddingRights embedding_rights(std::uint16_t fs_type);
/// The registered name of a layout feature tag in words ("Small capitals", "Stylistic set 3"),
/// or nothing for a tag outside the registry.
std::optional<std::string> feature_name(std::string_view tag);
/// The loose route: names and code points from the tolerant table reader, within the file's
/// budget and refusing a damaged face list as read_face.
FaceResult read_face_loosely(Bytes data, std::string_view path, std::uint32_t index);
/// Every face of the file at `path` (one result per listed face offset, in index order), read
/// with only the bytes each face needs and equal to read_face over the whole file; nothing
/// when the file cannot be read. Indexes past the listed offsets, whose result could only be
/// the "no face" message, are left out. A file over kLargestFontFile is one message, unread;
/// so is a collection whose face list is damaged (collection_fault), read no further.
/// The faces share the file's budget: the face that overspends it is a message naming the
/// budget, and the results end there (at face 0 when the listing alone overspends it).
std::optional<std::vector<FaceResult>> read_file_faces(std::string_view path);

/// The records of the `name` table bytes in table order; a record whose text lies outside the
/// table is left out.
NameTable read_name_table(Bytes name);
/// A record's text: UTF-16BE for Unicode and Windows encodings 0 and 1, Mac OS Roman for
/// Macintosh Roman; nothing otherwise or for an unpaired surrogate.
std::optional<std::string> decode_name(const NameRecord& record);
/// The best-scoring usable text (trimmed) among the records of `name_id`, or nothing (also
/// once the budget is spent: each record visited costs 1, each text decoded its length).
std::optional<std::string> name_of(const NameTable& names, std::uint16_t name_id, Budget& budget);
/// The named instances of the `fvar` table bytes, their names looked up in `names`.
std::vector<NamedInstance> named_instances(Bytes fvar, const NameTable& names, Budget& budget);

// ---- cmap ----
// One reader of the `cmap` table for every question asked of it. A subtable's ranges cost a
// unit each, within the table's own bound (its size) and the caller's budget.

/// The code points of the best-ranked Unicode subtables of the `cmap` table bytes, without
/// surrogates; a subtable whose arrays do not lie wholly inside the table adds nothing.
CodepointSet readable_codepoints(Bytes cmap, Budget& budget);
/// The code points of every Unicode subtable (platform 0, Windows 1 and 10) of the `cmap`
/// bytes, read as far as they go (surrogates kept).
CodepointSet unicode_codepoints(Bytes cmap, Budget& budget);
/// The glyph the first Unicode subtable of the `cmap` table (in table order) maps the
/// character to; nothing when none maps it to a glyph other than 0.
std::optional<std::uint32_t> cmap_glyph(Bytes cmap, char32_t character);

// ---- The tolerant reader ----
// The few tables the loose route needs when HarfBuzz refuses a face: a face's table directory,
// its `name` table and its `cmap` table. Every field is bounds-checked on its own; what cannot
// be read is skipped and the rest is still used. Offsets are from the start of the file, and
// reads stop only at the end of the data.

/// A face's tables: tag (valid UTF-8) to (offset, length), in byte order of the tags.
using TableMap = std::map<std::string, std::pair<std::size_t, std::size_t>>;
/// Name ID to text.
using NameMap = std::map<std::uint16_t, std::string>;

/// The table directory at `offset`; a tag listed twice keeps its later record.
TableMap table_directory(Bytes data, std::size_t offset);
/// The names of the `name` table at `offset`: the last usable Unicode or Windows record of an
/// ID, else its first usable Macintosh record.
NameMap parse_name(Bytes data, std::size_t offset);
/// unicode_codepoints of the `cmap` at `offset`.
CodepointSet parse_cmap(Bytes data, std::size_t offset);

}  // namespace kw::font
