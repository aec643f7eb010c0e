/*
 * Checks that the font table readers keep whatever they can still read from damaged or odd input
 * and drop only the records they cannot read. The readers are `table_directory`, `parse_name` and
 * `parse_cmap`. Each test builds its bytes with `ByteWriter` or the sfnt_builder helpers and
 * compares the result with the expected tags, names or code points. Table-driven cases run under
 * `SCOPED_TRACE`, so a failure names its case.
 */
#include <gtest/gtest.h>

#include "font/font.h"
#include "support/sfnt_builder.h"

namespace kw::font {
namespace {

using test::ByteWriter;
using test::latin;
using test::utf16;

// Returns the map's keys in its own iteration order, so comparing against a vector also checks the
// order the map keeps.
std::vector<std::string> tags_of(const TableMap& tables) {
  std::vector<std::string> tags;
  for (const auto& entry : tables) tags.push_back(entry.first);
  return tags;
}

TEST(TableDirectory, SkipsWhatCannotBeRead) {
  // Builds a 12-byte header (u32 version, u16 count, six zero bytes) and one 16-byte record per
  // tag: tag, checksum 0, offset 100, 101, … and length 7. It then drops `cut` bytes from the end.
  // With three tags and cut 1, the 60 bytes become 59, so the third record is one byte short.
  auto directory = [](std::uint16_t count, std::vector<std::string> tags, std::size_t cut) {
    ByteWriter w;
    w.u32(0x00010000).u16(count).zeros(6);  // version, number of tables, search fields
    std::uint32_t offset = 100;
    for (const auto& tag : tags) w.tag(tag).u32(0).u32(offset++).u32(7);
    auto bytes = w.take();
    bytes.resize(bytes.size() - cut);
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    std::vector<std::string> tags;
  };
  // The stated count is not trusted: 65535 with one record yields that record, and a count of zero
  // yields nothing even with a record present. Five bytes cannot hold the u16 count at offset 4.
  const Case cases[] = {
      {"third record cut off", directory(3, {"cmap", "head", "name"}, 1), {"cmap", "head"}},
      {"tag bytes not UTF-8", directory(2, {"\xFF\xFF\xFF\xFF", "name"}, 0), {"name"}},
      {"count larger than the records", directory(65535, {"cmap"}, 0), {"cmap"}},
      {"zero tables", directory(0, {"cmap"}, 0), {}},
      {"count cut off", {0, 1, 0, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tags_of(table_directory(c.data, 0)), c.tags);
  }
}

// The directory starts 8 bytes in, and both records carry the same tag. Offsets are reported as
// stored even though 80 lies past the 52 bytes given, so table bounds are not checked here.
TEST(TableDirectory, KeepsTheLaterRecordOfATagAndReadsAtTheOffset) {
  ByteWriter w;
  w.zeros(8);                            // bytes before the directory
  w.u32(0x00010000).u16(2).zeros(6);     // version, two tables
  w.tag("cmap").u32(0).u32(40).u32(4);   // first cmap record
  w.tag("cmap").u32(0).u32(80).u32(12);  // second cmap record
  auto tables = table_directory(w.take(), 8);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables.at("cmap"), std::make_pair(std::size_t{80}, std::size_t{12}));
  // A directory offset far past empty data gives an empty map rather than a failure.
  EXPECT_TRUE(table_directory({}, 1000).empty());
}

// Each `NameSpec` is read here as platform, encoding, language, name ID and the text's bytes.
TEST(ParseName, PrefersUnicodeRecordsAndTrims) {
  struct Case {
    const char* name;
    std::vector<test::NameSpec> records;
    std::string expected;  // the text of ID 1, empty when absent
  };
  // The cases show these rules: Unicode-platform and Windows encoding 1 or 10 records beat
  // Macintosh ones in either order, the first Macintosh record wins, and the last Unicode one
  // wins. The trim case is UTF-16BE U+3000, 'A', U+200A, so non-ASCII spaces are trimmed too. An
  // unpaired surrogate discards the whole record, and in five bytes the odd last byte is dropped.
  const Case cases[] = {
      {"Macintosh then Windows",
       {{1, 0, 0, 1, latin("Old")}, {3, 1, 0x409, 1, utf16("New")}},
       "New"},
      {"Windows then Macintosh",
       {{3, 1, 0x409, 1, utf16("New")}, {1, 0, 0, 1, latin("Old")}},
       "New"},
      {"two Macintosh records",
       {{1, 0, 0, 1, latin("First")}, {1, 0, 0, 1, latin("Second")}},
       "First"},
      {"last Unicode record wins", {{0, 3, 0, 1, utf16("A")}, {3, 10, 0, 1, utf16("B")}}, "B"},
      {"Macintosh byte 0xE9 is ISO-8859-1", {{1, 0, 0, 1, {'C', 'a', 'f', 0xE9}}}, "Caf\u00e9"},
      {"Windows Symbol is skipped", {{3, 0, 0x409, 1, utf16("Sym")}}, ""},
      {"Windows encoding 2 is skipped", {{3, 2, 0x409, 1, utf16("Big")}}, ""},
      {"white space only is skipped",
       {{1, 0, 0, 1, latin("Kept")}, {3, 1, 0, 1, utf16(" \t ")}},
       "Kept"},
      {"trimmed both ends", {{3, 1, 0x409, 1, {0x30, 0x00, 0, 'A', 0x20, 0x0A}}}, "A"},
      {"unpaired surrogate is skipped", {{3, 1, 0, 1, {0xD8, 0x00, 0, 'A'}}}, ""},
      {"odd last byte is ignored", {{0, 3, 0, 1, {0, 'O', 0, 'k', 0x41}}}, "Ok"},
      {"other platform is skipped", {{2, 0, 0, 1, latin("ISO")}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto names = parse_name(test::name_table(c.records), 0);
    // An absent ID 1 compares as the empty string.
    EXPECT_EQ(names.contains(1) ? names.at(1) : "", c.expected);
  }
}

TEST(ParseName, SkipsRecordsWhoseTextRunsPastTheEnd) {
  ByteWriter w;
  // The 6-byte header plus three 12-byte records is 42, so storage begins right after the records.
  // Each record is platform, encoding, language, ID, length and offset within storage.
  w.u16(0).u16(3).u16(42);                            // format, three records, storage at 42
  w.u16(3).u16(1).u16(0x409).u16(1).u16(4).u16(0);    // ID 1: "Ab" at 0
  // 200 bytes cannot fit in the 6 stored bytes, so only this record is dropped and IDs 1 and 4
  // remain.
  w.u16(3).u16(1).u16(0x409).u16(2).u16(200).u16(0);  // ID 2: 200 bytes, past the end
  w.u16(3).u16(1).u16(0x409).u16(4).u16(2).u16(4);    // ID 4: "C" at 4
  w.raw(utf16("AbC"));
  auto names = parse_name(w.take(), 0);
  EXPECT_EQ(names, (NameMap{{1, "Ab"}, {4, "C"}}));
  // With three bytes, the count at bytes 2–3 is only half there.
  EXPECT_TRUE(parse_name(std::vector<std::uint8_t>{0, 0, 0}, 0).empty()) << "count cut off";
}

// Parses a cmap built from the specs at offset 0; the expected vectors are in ascending order.
std::vector<std::uint32_t> codes(const std::vector<test::SubtableSpec>& subtables) {
  return parse_cmap(test::cmap_table(subtables), 0).to_vector();
}

TEST(ParseCmap, ReadsEachFormatAsTheTolerantRulesSay) {
  // 0x10000 through 0x30000 is 0x20001 = 131073 code points, the widest group read below; one
  // ending at 0x30001 is skipped whole.
  std::vector<std::uint32_t> wide(131073);
  for (std::uint32_t i = 0; i < wide.size(); ++i) wide[i] = 0x10000 + i;
  std::vector<std::uint32_t> top16;
  // The 16 code points 0xFFF0–0xFFFF: a segment ending at 0xFFFF is read, while one starting at
  // 0xFFFF is skipped.
  for (std::uint32_t c = 0xFFF0; c <= 0xFFFF; ++c) top16.push_back(c);
  // Format 0 is a 6-byte header then 256 glyph bytes indexed by code; only 'a' and 'z' get
  // non-zero glyphs, so only they are mapped.
  std::vector<std::uint8_t> format0 = ByteWriter().u16(0).u16(262).u16(0).take();
  format0.resize(262, 0);
  format0[6 + 'a'] = 3;
  format0[6 + 'z'] = 4;
  struct Case {
    const char* name;
    std::vector<test::SubtableSpec> subtables;
    std::vector<std::uint32_t> expected;
  };
  // Format 6 starting at 0xFFFF with two entries reaches 0x10000 rather than wrapping to 0.
  // Platform 1 subtables are ignored, while platform 0 and 3 subtables are joined.
  const Case cases[] = {
      {"format 4 segment", {{3, 1, test::format4({{0x41, 0x43}})}}, {0x41, 0x42, 0x43}},
      {"format 4 start 0xFFFF skipped",
       {{3, 1, test::format4({{0x41, 0x41}, {0xFFFF, 0xFFFF}})}},
       {0x41}},
      {"format 4 up to 0xFFFF", {{3, 1, test::format4({{0xFFF0, 0xFFFF}})}}, top16},
      {"format 4 surrogates kept", {{3, 1, test::format4({{0xD800, 0xD801}})}}, {0xD800, 0xD801}},
      {"format 4 start above end", {{3, 1, test::format4({{0x50, 0x40}})}}, {}},
      {"format 6 not wrapped", {{0, 3, test::format6(0xFFFF, 2)}}, {0xFFFF, 0x10000}},
      {"format 12 group of 131073 skipped", {{3, 10, test::format12({{0x10000, 0x30001}})}}, {}},
      {"format 12 group of 131072 + 1", {{3, 10, test::format12({{0x10000, 0x30000}})}}, wide},
      {"format 12 end below start",
       {{3, 10, test::format12({{0x50, 0x40}, {0x41, 0x41}})}},
       {0x41}},
      {"format 0", {{0, 0, format0}}, {'a', 'z'}},
      {"format 13 not read", {{3, 10, test::format12({{0x41, 0x41}}, 13)}}, {}},
      {"Macintosh subtable unused",
       {{1, 0, test::format6(0x30, 2)}, {3, 1, test::format4({{0x41, 0x41}})}},
       {0x41}},
      {"every Unicode subtable joined",
       {{0, 3, test::format4({{0x41, 0x41}})}, {3, 1, test::format4({{0x42, 0x42}})}},
       {0x41, 0x42}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codes(c.subtables), c.expected);
  }
}

TEST(ParseCmap, DamageGivesWhatCanStillBeRead) {
  auto cmap = test::cmap_table({{3, 1, test::format4({{0x41, 0x42}, {0x61, 0x62}})}});
  EXPECT_TRUE(parse_cmap(cmap, cmap.size() + 10).empty()) << "offset past the end";
  // Cut inside the start codes: the first segment's start is still there, the second's not.
  auto cut = cmap;
  // Cmap header 4, one encoding record 8, format 4 header 14, two end codes 4, reserved pad 2 and
  // the first start code 2 make 34 bytes. The second start code is gone, so only the first segment
  // is read.
  cut.resize(4 + 8 + 14 + 4 + 2 + 2);
  EXPECT_EQ(parse_cmap(cut, 0).to_vector(), (std::vector<std::uint32_t>{0x41, 0x42}));
  // A group count of 2^32 - 1 with one real group behind it.
  auto groups = test::format12({{0x41, 0x41}});
  // Bytes 12–15 of a format 12 subtable hold its group count; 0xFFFFFFFF must not make the reader
  // go past the one real group.
  groups[12] = groups[13] = groups[14] = groups[15] = 0xFF;
  EXPECT_EQ(codes({{3, 10, groups}}), (std::vector<std::uint32_t>{0x41}));
}

TEST(ParseCmap, RecordsSharingASubtableReadItOnce) {
  // 65535 records all pointing at one format-12 subtable of wide groups: read once.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> groups;
  for (std::uint32_t g = 0; g < 8; ++g) groups.push_back({g * 0x20000, g * 0x20000 + 0x1FFFF});
  ByteWriter w;
  w.u16(0).u16(65535);
  // The 4-byte header plus 65535 records of 8 bytes puts the shared subtable at 524284.
  const std::uint32_t subtable = 4 + 8 * 65535;
  for (int k = 0; k < 65535; ++k) w.u16(3).u16(10).u32(subtable);
  w.raw(test::format12(groups));
  // Eight groups of 0x20000 cover 0 through 0xFFFFF, and 1048576 code points are expected, however
  // many records point there.
  EXPECT_EQ(parse_cmap(w.take(), 0).size(), 8u * 0x20000);
}

}  // namespace
}  // namespace kw::font
