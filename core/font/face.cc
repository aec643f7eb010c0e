// Reading one face: through HarfBuzz when it accepts the face, else the loose route over the
// tolerant table reader.
#include <hb-ot.h>

#include <array>
#include <limits>
#include <utility>

#include "detail.h"
#include "font/font.h"

namespace kw::font {
namespace {

using bytes::Reader;
using detail::Source;

// What HarfBuzz's table callback reads from: the file and the face's directory, each length
// cut at the end of the file as HarfBuzz cuts a table that runs past the end of its blob.
struct FaceTables {
  // Held here so the file's source lives as long as HarfBuzz's face, which owns this struct and
  // frees it through release_tables.
  std::shared_ptr<const Source> source;
  std::vector<TableRecord> records;

  // The first record of `tag`, as HarfBuzz's own directory lookup finds it.
  const TableRecord* find(hb_tag_t tag) const {
    // With duplicate tags the first record wins; the scan is linear in the directory's size.
    for (const auto& record : records) {
      if (record.tag == tag) return &record;
    }
    return nullptr;
  }
};

// Where the text a `name` table's records (and a version 1 table's language tags) reach ends:
// nothing the name readers use lies past it.
std::uint64_t name_extent(Bytes name) {
  const Reader r(name);
  auto version = r.u16(0), count = r.u16(2), storage = r.u16(4);
  // When the version, the count or the storage offset cannot be read, the whole table is kept.
  if (!version || !count || !storage) return name.size();
  const std::size_t records_end = 6 + 12 * std::size_t{*count};
  std::uint64_t end = records_end;
  // Each (length, offset) pair at `at` reaches into the storage.
  auto reach = [&](std::size_t at) {
    // Reads a length and then an offset at `at`: with storage at 0x40, a record of length 10 at
    // offset 20 pushes the end to at least 0x5E. Both callers check readability first, so both
    // reads succeed.
    end = std::max<std::uint64_t>(end, std::uint64_t{*storage} + *r.u16(at) + *r.u16(at + 2));
  };
  // Each 12-byte record holds its length and offset at bytes 8 and 10; the loop stops at the first
  // record that is cut off.
  for (std::size_t at = 6; at < records_end && r.readable(at, 12); at += 12) reach(at + 8);
  auto tags = r.u16(records_end);
  // Version 1 adds a count at the end of the records and then 4-byte (length, offset) language tag
  // records, which reach into the storage too.
  if (*version == 1 && tags) {
    const std::size_t tags_end = records_end + 2 + 4 * std::size_t{*tags};
    end = std::max<std::uint64_t>(end, tags_end);
    for (std::size_t at = records_end + 2; at < tags_end && r.readable(at, 4); at += 4) reach(at);
  }
  return std::min<std::uint64_t>(end, name.size());
}

// A table as HarfBuzz and the readers see it: cut at the end of the file and at its cap, a
// `name` table also where its records' text ends.
hb_blob_t* reference_table(hb_face_t*, hb_tag_t tag, void* user_data) {
  // `user_data` is the FaceTables given to hb_face_create_for_tables; a tag the directory lacks
  // gives nullptr.
  const auto* tables = static_cast<const FaceTables*>(user_data);
  const TableRecord* record = tables->find(tag);
  if (record == nullptr) return nullptr;
  // A table longer than its cap is cut: a 40 MiB cmap is read as its first 16 MiB.
  HbBlob blob =
      tables->source->read(record->offset, std::min<std::uint64_t>(record->length, table_cap(tag)));
  if (tag != HB_TAG('n', 'a', 'm', 'e')) return blob.release();
  // The sub-blob keeps its parent referenced, so releasing `blob` at the end of scope leaves the
  // bytes reachable; the extent never exceeds the blob's length.
  const auto extent = static_cast<unsigned int>(name_extent(blob_bytes(blob.get())));
  return hb_blob_create_sub_blob(blob.get(), 0, extent);
}

// Called by HarfBuzz when the face is destroyed; it frees the directory and drops the face's share
// of the source.
void release_tables(void* user_data) { delete static_cast<FaceTables*>(user_data); }

bool known_version(std::uint32_t version) {
  // The TrueType version 1.0, 'true' and the CFF-flavoured 'OTTO'; anything else, a collection
  // header included, is not taken as a table directory.
  return version == 0x00010000 || version == HB_TAG('t', 'r', 'u', 'e') ||
         version == HB_TAG('O', 'T', 'T', 'O');
}

// The directory at `at` when its version is known and all its records lie inside the file.
std::optional<std::vector<TableRecord>> read_directory(const Source& source, std::uint64_t at) {
  // The source cuts reads at the file's end, so when the 12-byte header is not all there the u32
  // or u16 read fails and the face is refused.
  HbBlob header = source.read(at, 12);
  Reader h(blob_bytes(header.get()));
  auto version = h.u32(0);
  auto count = h.u16(4);
  if (!version || !count || !known_version(*version)) return std::nullopt;
  // Only now is the whole directory read, its size set by the count; the strict reading refuses a
  // directory cut off by the end of the file.
  HbBlob directory = source.read(at, 12 + 16 * std::uint64_t{*count});
  auto records = table_records(blob_bytes(directory.get()), Reading::strict);
  if (!records) return std::nullopt;
  for (auto& record : *records) {
    // Each length is cut to the bytes left after its offset: in a 1000-byte file, offset 900 and
    // length 300 give length 100, and an offset at or past the end gives 0.
    const std::uint64_t inside = record.offset < source.size() ? source.size() - record.offset : 0;
    record.length = static_cast<std::uint32_t>(std::min<std::uint64_t>(record.length, inside));
  }
  return records;
}

HbBlob table(hb_face_t* face, const char* tag) {
  return HbBlob(hb_face_reference_table(face, hb_tag_from_string(tag, 4)));
}

// The one definition of a face HarfBuzz accepts (documented at accept_face): the face and its
// directory, or nothing.
std::optional<std::pair<HbFace, const FaceTables*>> open_face(std::shared_ptr<const Source> source,
                                                              std::span<const std::size_t> offsets,
                                                              std::uint32_t index) {
  // The offset list decides which faces exist, so an index beyond it is refused before anything is
  // read.
  if (index >= offsets.size()) return std::nullopt;
  auto records = read_directory(*source, offsets[index]);
  if (!records) return std::nullopt;
  // From here the directory belongs to HarfBuzz's face, which deletes it through release_tables,
  // so the early return below frees it when the face is destroyed.
  auto* tables = new FaceTables{std::move(source), std::move(*records)};
  HbFace face(hb_face_create_for_tables(reference_table, tables, release_tables));
  // A face counts as accepted only with a usable head and hhea and at least one glyph as HarfBuzz
  // counts them; the returned directory pointer is borrowed and valid only while the face lives.
  if (!detail::usable_head(blob_bytes(table(face.get(), "head").get())) ||
      !detail::usable_hhea(blob_bytes(table(face.get(), "hhea").get())) ||
      hb_face_get_glyph_count(face.get()) == 0) {
    return std::nullopt;
  }
  return std::make_pair(std::move(face), tables);
}

std::string_view axis_name(std::string_view tag) {
  // Registered axis tags, compared exactly, so "GRAD" must be upper-case; any other tag is named
  // plain "Axis".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNames = {{
      {"wght", "Weight"},
      {"wdth", "Width"},
      {"slnt", "Slant"},
      {"ital", "Italic"},
      {"opsz", "Optical Size"},
      {"GRAD", "Grade"},
  }};
  for (auto [known, name] : kNames) {
    if (known == tag) return name;
  }
  return "Axis";
}

std::vector<VariationAxis> axes_of(hb_face_t* face) {
  // The same two-step pattern as for feature tags: `count` goes in as the vector's size and comes
  // back as how many infos were written.
  unsigned int count = hb_ot_var_get_axis_count(face);
  std::vector<hb_ot_var_axis_info_t> infos(count);
  hb_ot_var_get_axis_infos(face, 0, &count, infos.data());
  std::vector<VariationAxis> axes;
  for (unsigned int i = 0; i < count; ++i) {
    std::string tag = detail::latin1_tag(infos[i].tag);
    std::string name(axis_name(tag));
    axes.push_back({std::move(tag), std::move(name), infos[i].min_value, infos[i].default_value,
                    infos[i].max_value});
  }
  return axes;
}

// The notable tables, in their fixed order: OS/2, post and fvar when their readers accept
// them, the others when the directory's length covers their fixed header.
std::vector<std::string> listed_tables(const FaceTables& tables, bool os2, bool post, bool fvar) {
  // A table counts only when its recorded length reaches the fixed header given in bytes; a GSUB
  // of 8 bytes is not listed, since 10 are needed.
  auto covers = [&](const char* tag, std::uint64_t header) {
    const TableRecord* record = tables.find(hb_tag_from_string(tag, 4));
    return record != nullptr && record->length >= header;
  };
  const std::pair<const char*, bool> notable[] = {
      {"cmap", covers("cmap", 4)},
      {"glyf", covers("glyf", 1)},
      {"CFF ", covers("CFF ", 4)},
      {"GPOS", covers("GPOS", 10)},
      {"GSUB", covers("GSUB", 10)},
      {"kern", covers("kern", 4)},
      {"OS/2", os2},
      {"post", post},
      {"COLR", covers("COLR", 14)},
      {"SVG ", covers("SVG ", 10)},
      {"fvar", fvar},
  };
  std::vector<std::string> listed;
  for (auto [tag, present] : notable) {
    if (present) listed.emplace_back(tag, 4);
  }
  return listed;
}

void fill_metrics(FaceInfo& info, const std::optional<detail::Os2>& os2,
                  const std::optional<detail::Post>& post) {
  // Italic comes from fsSelection bit 0 or any nonzero post italic angle; without OS/2 only the
  // angle decides, and weight, width and heights keep FaceInfo's defaults. Monospaced needs post
  // with a nonzero fixed-pitch field.
  const bool slanted = post && post->italic_angle != 0;
  if (os2) {
    info.weight = os2->weight;
    info.width = os2->width;
    info.italic = (os2->selection & 1) != 0 || slanted;
    info.cap_height = os2->cap_height;
    info.x_height = os2->x_height;
  } else {
    info.italic = slanted;
  }
  info.monospaced = post && post->fixed_pitch != 0;
}

FaceInfo read_accepted(hb_face_t* face, const FaceTables& tables, std::string_view path,
                       Budget& budget) {
  FaceInfo info;
  HbBlob name = table(face, "name"), cmap = table(face, "cmap");
  HbBlob os2_table = table(face, "OS/2"), post_table = table(face, "post");
  HbBlob head = table(face, "head"), fvar = table(face, "fvar");
  NameTable names = read_name_table(blob_bytes(name.get()));
  // The directory's records are charged first, one unit each; names are then looked up on demand
  // through the lambda, each lookup spending from the same budget.
  budget.spend(tables.records.size());
  detail::fill_names(info, path, [&](std::uint16_t id) { return name_of(names, id, budget); });
  info.codepoints = readable_codepoints(blob_bytes(cmap.get()), budget);
  auto os2 = detail::read_os2(blob_bytes(os2_table.get()));
  auto post = detail::read_post(blob_bytes(post_table.get()));
  fill_metrics(info, os2, post);
  info.glyph_count = static_cast<std::uint16_t>(hb_face_get_glyph_count(face));
  // unitsPerEm sits at byte 18 of head, which open_face already found to hold its 54 bytes.
  info.units_per_em = Reader(blob_bytes(head.get())).u16(18).value_or(0);
  info.variable = hb_ot_var_has_data(face);
  info.axes = axes_of(face);
  info.tables = listed_tables(tables, os2.has_value(), post.has_value(), info.variable);
  info.instances = named_instances(blob_bytes(fvar.get()), names, budget);
  return info;
}

}  // namespace

std::uint64_t table_cap(std::uint32_t tag) {
  // name is cut at 768 KiB and the tables the readers parse at 16 MiB; any other table is read in
  // full, up to the end of the file.
  if (tag == HB_TAG('n', 'a', 'm', 'e')) return std::uint64_t{768} << 10;
  for (const char* read : {"cmap", "head", "hhea", "maxp", "OS/2", "post", "fvar"}) {
    if (tag == hb_tag_from_string(read, 4)) return std::uint64_t{16} << 20;
  }
  return std::numeric_limits<std::uint64_t>::max();
}

namespace detail {

FaceResult damaged(std::string_view path, std::string_view reason) {
  // The path goes through displayed, so invalid UTF-8 in it shows as U+FFFD; the result carries no
  // face.
  return {std::nullopt, displayed(path) + ": damaged: " + std::string(reason)};
}

FaceResult over_budget(std::string_view path, const Budget& budget) {
  // The total is shown in whole MiB, rounded down: a budget of 1.5 MiB reads as 1 MiB.
  return damaged(path, "reading it would cost more than its work budget of " +
                           std::to_string(budget.total() >> 20) + " MiB");
}

HbBlob MemorySource::read(std::uint64_t offset, std::uint64_t length) const {
  // An offset at or past the end gives HarfBuzz's empty blob; otherwise the length is cut, so
  // offset 90 and length 40 in 100 bytes give 10. The blob points into `data_` without copying, so
  // those bytes must outlive it.
  if (offset >= data_.size()) return HbBlob(hb_blob_get_empty());
  const std::uint64_t n = std::min(length, data_.size() - offset);
  return HbBlob(hb_blob_create(reinterpret_cast<const char*>(data_.data() + offset),
                               static_cast<unsigned int>(n), HB_MEMORY_MODE_READONLY, nullptr,
                               nullptr));
}

std::optional<FaceInfo> read_through_harfbuzz(std::shared_ptr<const Source> source,
                                              std::span<const std::size_t> offsets,
                                              std::uint32_t index, std::string_view path,
                                              Format format, Budget& budget) {
  auto opened = open_face(std::move(source), offsets, index);
  if (!opened) return std::nullopt;
  FaceInfo info = read_accepted(opened->first.get(), *opened->second, path, budget);
  info.path = std::string(path);
  info.index = index;
  info.format = format;
  return info;
}

}  // namespace detail

HbFace accept_face(Bytes data, std::uint32_t index) {
  // The face keeps the MemorySource, which only refers to `data`, so the caller's bytes must
  // outlive the returned face.
  auto opened =
      open_face(std::make_shared<detail::MemorySource>(data), font::face_offsets(data), index);
  if (!opened) return nullptr;
  return std::move(opened->first);
}

FaceResult read_face(Bytes data, std::string_view path, std::uint32_t index) {
  // The collection's face list is checked first; a damaged list is reported without trying either
  // route.
  if (auto fault = collection_fault(data, data.size())) return detail::damaged(path, *fault);
  const auto offsets = font::face_offsets(data);
  // One budget, sized from the file's length, serves both routes; the loose route runs only when
  // HarfBuzz refuses the face.
  Budget budget(file_budget(data.size()));
  auto info = detail::read_through_harfbuzz(std::make_shared<detail::MemorySource>(data), offsets,
                                            index, path, detect_format(data, path), budget);
  FaceResult result = info ? FaceResult{std::move(info), {}}
                           : detail::read_loosely(data, offsets, path, index, budget);
  // Checked after either route, so a reading that overspent is reported as over budget even when
  // it produced a face.
  if (budget.exhausted()) return detail::over_budget(path, budget);
  return result;
}

}  // namespace kw::font
