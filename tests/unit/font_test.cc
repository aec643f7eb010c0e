/*
 * Checks the font reader from raw bytes upward: format detection, collection headers and their
 * faults, rebuilding one face of a collection as a standalone font, and read_face's names,
 * metrics, code points and variation data. Inputs are fixture files under KW_FIXTURES/face_reading
 * plus fonts assembled byte by byte with the sfnt_builder helpers, minimal_face and collection.
 * read_face takes the HarfBuzz route when accept_face returns non-null and a tolerant route
 * otherwise, the latter showing as bitmap_only. Budget objects cap the work of name and cmap
 * reading, and read_file_faces must agree face by face with read_face over the whole file until
 * its file budget runs out. The last test runs the kernwell binary and parses its JSON.
 */
#include "font/font.h"

#include <gtest/gtest.h>
#include <simdjson.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/scoped_env.h"
#include "support/sfnt_builder.h"

namespace kw::font {
namespace {

namespace fs = std::filesystem;
using test::ByteWriter;
using test::latin;
using test::utf16;
using Data = std::vector<std::uint8_t>;

std::string fixture(const std::string& name) {
  return (fs::path(KW_FIXTURES) / "face_reading" / name).string();
}

// Reads the whole file; a missing file leaves the stream failed and yields an empty vector.
Data read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Data(std::istreambuf_iterator<char>(in), {});
}

// Records a test failure carrying the reader's error text when no face comes back, and returns a
// default FaceInfo so the caller's checks still run and fail visibly.
FaceInfo read_fixture(const std::string& name, std::uint32_t index = 0) {
  const std::string path = fixture(name);
  auto result = read_face(read_bytes(path), path, index);
  EXPECT_TRUE(result.face) << result.error;
  return result.face ? std::move(*result.face) : FaceInfo{};
}

// Every field of a result as text, so that two results compare in one assertion.
std::string describe(const FaceResult& result) {
  if (!result.face) return "error: " + result.error;
  const FaceInfo& f = *result.face;
  std::ostringstream out;
  // The four flags italic, monospaced, variable and bitmap_only print as adjacent digits, absent
  // cap and x heights print as -1, and code points only as a count, so set contents are compared
  // separately where needed.
  out << f.path << '|' << f.index << '|' << f.family << '|' << f.style << '|' << f.full_name << '|'
      << f.postscript_name << '|' << static_cast<int>(f.format) << '|' << f.glyph_count << '|'
      << f.units_per_em << '|' << f.weight << '|' << f.width << '|' << f.italic << f.monospaced
      << f.variable << f.bitmap_only << '|' << f.cap_height.value_or(-1) << '|'
      << f.x_height.value_or(-1) << '|' << f.codepoints.size() << '|';
  for (const auto& a : f.axes) {
    out << a.tag << ' ' << a.name << ' ' << a.min << ' ' << a.default_value << ' ' << a.max << ';';
  }
  for (const auto& i : f.instances) {
    out << i.subfamily << ' ' << i.postscript.value_or("-");
    for (float c : i.coordinates) out << ' ' << c;
    out << ';';
  }
  for (const auto& t : f.tables) out << t << ',';
  return out.str();
}

// A face HarfBuzz accepts, built from its parts; `change` edits the table list first.
Data minimal_face(const std::function<void(std::vector<test::Table>&)>& change = {}) {
  // Five tables are enough for HarfBuzz: a Windows (3,1) format 4 cmap mapping 0x41 to 0x43, head,
  // hhea, a maxp of 3 glyphs and a name table whose ID 1 is "Mini", the family later tests expect.
  std::vector<test::Table> tables = {
      {"cmap", test::cmap_table({{3, 1, test::format4({{0x41, 0x43}})}})},
      {"head", test::head_table()},
      {"hhea", test::hhea_table()},
      {"maxp", test::maxp_table(3)},
      {"name", test::name_table({{3, 1, 0x409, 1, utf16("Mini")}})},
  };
  // change runs before the tables are serialised, so a test can drop or swap any of them.
  if (change) change(tables);
  return test::sfnt(tables);
}

// The bytes without the last one.
Data cut(Data bytes) {
  // Takes the bytes by value, so the caller's copy keeps its last byte.
  bytes.pop_back();
  return bytes;
}

void replace(std::vector<test::Table>& tables, const std::string& tag, Data bytes) {
  for (auto& table : tables) {
    // Swaps only the bytes, so the table keeps its place in the list.
    if (table.first == tag) table.second = std::move(bytes);
  }
}

void remove(std::vector<test::Table>& tables, const std::string& tag) {
  std::erase_if(tables, [&](const test::Table& t) { return t.first == tag; });
}

// A collection header listing `offsets` while claiming `claimed` faces, then `faces` appended;
// each offset is relative to the end of the header.
Data collection(std::uint32_t claimed, const std::vector<std::uint32_t>& offsets,
                const std::vector<Data>& faces) {
  ByteWriter w;
  // Header size is 12 bytes plus 4 per listed offset: two offsets give 20, so offset 0 names the
  // first byte after the list.
  const std::uint32_t header = 12 + 4 * static_cast<std::uint32_t>(offsets.size());
  w.tag("ttcf").u32(0x00010000).u32(claimed);  // tag, version, number of faces
  // Offsets are stored from the start of the file, as a collection header holds them; claimed may
  // differ from offsets.size() to build inconsistent headers.
  for (std::uint32_t offset : offsets) w.u32(header + offset);
  for (const auto& face : faces) w.raw(face);
  return w.take();
}

// Known leading bytes decide first, whatever the extension says, so OTTO in A.ttc is opentype and
// WOFF or WOFF2 bytes stay unsupported even as .ttf. Otherwise the extension of the last path
// component decides, case-insensitively; a hidden name like .ttf, a dot only in a directory, a
// trailing dot or a non-ASCII byte in the suffix all give unsupported, and Font.tar.otf uses its
// last suffix.
TEST(DetectFormat, FirstBytesThenExtension) {
  struct Case {
    Data data;
    const char* path;
    Format expected;
  };
  const Data unknown = {'a', 'b', 'c', 'd'};
  const Case cases[] = {
      {{'a', 'b', 'c'}, "A.TTF", Format::truetype},
      {{'a', 'b', 'c'}, "A", Format::unsupported},
      {{0, 1, 0, 0}, "A.otf", Format::truetype},
      {{'t', 'r', 'u', 'e'}, "A", Format::truetype},
      {{'O', 'T', 'T', 'O'}, "A.ttc", Format::opentype},
      {{'t', 't', 'c', 'f'}, "A.ttf", Format::collection},
      {{'w', 'O', 'F', '2'}, "A.ttf", Format::unsupported},
      {{'w', 'O', 'F', 'F'}, "A.ttf", Format::unsupported},
      {unknown, "A.Dfont", Format::datafork},
      {unknown, "A.suit", Format::datafork},
      {unknown, "A.OTC", Format::collection},
      {unknown, "A.woff", Format::unsupported},
      {unknown, "/fonts/.ttf", Format::unsupported},
      {unknown, "/fonts.v2/Font", Format::unsupported},
      {unknown, "Font.", Format::unsupported},
      {unknown, "Font.t\xFFtf", Format::unsupported},
      {unknown, "/a/Font.tar.otf", Format::opentype},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(detect_format(c.data, c.path), c.expected);
  }
}

// face_count reports the header's claim, even 2^32 - 1, while face_offsets returns only the
// entries actually present, as file offsets. Example: five claimed with offsets 4 and 8 makes a
// 20-byte header, giving 24 and 28. A header too short to hold the count reads as one face at 0,
// and a cut entry is left out.
TEST(FaceCount, CountsWhatTheHeaderClaimsAndListsWhatIsThere) {
  struct Case {
    const char* name;
    Data data;
    std::uint32_t count;
    std::vector<std::size_t> offsets;
  };
  Data short_header = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0};
  Data cut_entry = collection(2, {0, 0}, {});
  cut_entry.pop_back();
  const Case cases[] = {
      {"single face", minimal_face(), 1, {0}},
      {"11-byte collection header", short_header, 1, {0}},
      {"five claimed, two listed", collection(5, {4, 8}, {}), 5, {24, 28}},
      {"2^32 - 1 claimed, three listed",
       collection(0xFFFFFFFF, {0, 0, 0}, {}),
       0xFFFFFFFF,
       {24, 24, 24}},
      {"entry cut by the end", cut_entry, 2, {20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(face_count(c.data), c.count);
    EXPECT_EQ(font::face_offsets(c.data), c.offsets);
  }
}

TEST(CollectionFault, EachFaceNeedsAnOffsetAndADirectoryOfItsOwn) {
  struct Case {
    const char* name;
    Data data;
    std::optional<std::string> fault;
  };
  const Data face = minimal_face();
  // Messages quote the file size in bytes.
  const auto size = [](const Data& data) { return std::to_string(data.size()); };
  const Data one_offset = test::one_offset_collection(face, 65535);
  // Claims one face at offset 4, which falls inside its own 16-byte header and list, followed by
  // 40 zero bytes.
  Data inside_list = ByteWriter().tag("ttcf").u32(0x00010000).u32(1).u32(4).zeros(40).take();
  // The 65535-faces case reports lack of room rather than the shared offset, so the room check
  // comes first. Two zero-table directories 28 bytes apart pass, while the 92-byte directory of
  // minimal_face (12 + 16 * 5) overlaps a second face 16 bytes later. Out-of-order offsets report
  // the first repeated pair, 0 and 2. An offset past the end is no fault here; reading that face
  // deals with it.
  const Case cases[] = {
      {"single face", face, std::nullopt},
      {"two faces, a directory each", collection(2, {0, 28}, {Data(56, 0)}), std::nullopt},
      {"no faces", collection(0, {}, {}), std::nullopt},
      {"65535 faces at one offset", one_offset,
       "lists 65535 faces, more than its " + size(one_offset) + " bytes have room for"},
      {"list cut by the end", collection(9, {0}, {face}),
       "lists 9 faces, more than its " + size(collection(9, {0}, {face})) + " bytes have room for"},
      {"two faces at one offset", collection(2, {0, 0}, {face}),
       "faces 0 and 1 start at the same offset"},
      {"listed out of order", collection(3, {60, 0, 60}, {face}),
       "faces 0 and 2 start at the same offset"},
      {"directories overlapping", collection(2, {0, 16}, {face}),
       "the table directories of faces 0 and 1 overlap"},
      {"inside the face list", inside_list, "face 0 starts inside the face list"},
      {"a face past the end, left to its reading", collection(2, {0, 4000}, {Data(60, 0)}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collection_fault(c.data, c.data.size()), c.fault);
    const FaceResult read = read_face(c.data, "/d/c.ttc", 0);
    if (c.fault) {
      // read_face repeats the fault with the path and "damaged:" in front.
      EXPECT_EQ(read.error, "/d/c.ttc: damaged: " + *c.fault);
    }
  }
}

// The tags, checksums, offsets and lengths of a directory written by extract_face.
struct Record {
  // One 16-byte table record: the tag and three big-endian 32-bit fields.
  std::string tag;
  std::uint32_t checksum, offset, length;
  bool operator==(const Record&) const = default;
};

std::vector<Record> records_of(const Data& font) {
  bytes::Reader r(font);
  std::vector<Record> records;
  // The table count sits at byte 4, read as 0 when absent; records follow the 12-byte header, 16
  // bytes each, and the field reads assume every record is present.
  for (std::size_t k = 0; k < r.u16(4).value_or(0); ++k) {
    const std::size_t at = 12 + 16 * k;
    records.push_back({std::string(*r.tag(at)), *r.u32(at + 4), *r.u32(at + 8), *r.u32(at + 12)});
  }
  return records;
}

TEST(ExtractFace, RebuildsOneFaceSortedAndAligned) {
  const Data first = test::sfnt({{"head", test::head_table()}});
  // The second face's tables are given out of tag order and with odd lengths, to check sorting and
  // padding.
  const Data second = test::sfnt({{"name", Data(5, 'n')},
                                  {"OS/2", Data(6, 'o')},
                                  {"cmap", Data(3, 'c')},
                                  {"head", Data(8, 'h')}},
                                 0x4F54544F);  // "OTTO"
  // The second face's table offsets are relative to its own start: move them.
  Data file = collection(2, {0, static_cast<std::uint32_t>(first.size())}, {first, second});
  // Two offsets make a 20-byte header, so the second face begins right after first; each record's
  // offset field is 8 bytes into its 16-byte record after the face's 12-byte header, and the sum
  // is written back high byte first.
  const std::size_t base = 20 + first.size();
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t at = base + 12 + 16 * k + 8;
    std::uint32_t moved = *bytes::Reader(file).u32(at) + static_cast<std::uint32_t>(base);
    for (int b = 0; b < 4; ++b) file[at + b] = static_cast<std::uint8_t>(moved >> (24 - 8 * b));
  }
  auto out = extract_face(file, 1);
  ASSERT_TRUE(out);
  EXPECT_EQ(Data(out->begin(), out->begin() + 12),
            (Data{'O', 'T', 'T', 'O', 0, 4, 0, 64, 0, 2, 0, 0}));
  EXPECT_EQ(records_of(*out),
            (std::vector<Record>{
                {"OS/2", 0, 76, 6}, {"cmap", 0, 84, 3}, {"head", 0, 88, 8}, {"name", 0, 96, 5}}));
  EXPECT_EQ(out->size(), 104u);
  // The byte after cmap's three bytes is zero padding.
  EXPECT_EQ(Data(out->begin() + 84, out->begin() + 88), (Data{'c', 'c', 'c', 0}));
}

TEST(ExtractFace, EdgeCases) {
  const Data single = minimal_face();
  Data many;
  {
    ByteWriter w;
    w.u32(0x00010000).u16(4096).zeros(6);
    // 4096 zero-length records of one tag, making a directory with no table data.
    for (int k = 0; k < 4096; ++k) w.tag("zzzz").u32(0).u32(0).u32(0);
    many = w.take();
  }
  Data past_end = single;
  past_end[12 + 8] = 0xF0;  // first table's offset now lies past the end
  Data repeated;
  {
    // 100 records pointing at the same 1000 bytes: more than the file holds.
    ByteWriter w;
    w.u32(0x00010000).u16(100).zeros(6);
    // Each record claims 1000 bytes at 1612 = 12 + 16 * 100, right after the directory, so all
    // hundred share the single 1000 bytes appended.
    for (int k = 0; k < 100; ++k) w.tag("blob").u32(0).u32(1612).u32(1000);
    repeated = w.zeros(1000).take();
  }
  struct Case {
    const char* name;
    Data data;
    std::uint32_t index;
    std::optional<Data> header;  // the first 12 bytes of the result; nothing for no result
  };
  // A lone face has only index 0, and a collection listing one face is returned as the collection
  // itself. Zero tables still get a searchRange of 16; with 4096 tables 16 * 4096 does not fit 16
  // bits, so 0xFFFF is written with entrySelector 12. An index the header claims but does not
  // list, a cut directory, a table past the end, or tables whose total exceeds the file give
  // nothing.
  const Case cases[] = {
      {"single face, index 1", single, 1, std::nullopt},
      {"one listed face is served whole", collection(1, {0}, {single}), 0,
       Data{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1}},
      {"zero tables", collection(2, {0, 0}, {Data{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}), 1,
       Data{0, 1, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0}},
      {"4096 tables", collection(2, {0, 0}, {many}), 0,
       Data{0, 1, 0, 0, 0x10, 0, 0xFF, 0xFF, 0, 12, 0, 0}},
      {"index beyond the list", collection(3, {0, 0}, {single}), 2, std::nullopt},
      {"directory cut off", collection(2, {0, 0}, {Data{0, 1, 0, 0, 0}}), 1, std::nullopt},
      {"table past the end", collection(2, {0, 0}, {past_end}), 0, std::nullopt},
      {"tables repeating the same bytes", collection(2, {0, 0}, {repeated}), 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = extract_face(c.data, c.index);
    ASSERT_EQ(out.has_value(), c.header.has_value());
    if (out) {
      EXPECT_EQ(Data(out->begin(), out->begin() + 12), *c.header);
    }
  }
  EXPECT_EQ(extract_face(single, 0), single) << "a single face is copied unchanged";
  // Zero-length tables add no data, so the result is the directory alone: 12 + 16 * 4096 bytes.
  EXPECT_EQ(extract_face(collection(2, {0, 0}, {many}), 0)->size(), 12u + 16 * 4096);
}

TEST(ExtractFace, AFaceOfACollectionReadsAsItself) {
  const std::string path = fixture("trio.ttc");
  const Data trio = read_bytes(path);
  ASSERT_EQ(face_count(trio), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Each extracted face, read as a standalone file at index 0, must take the HarfBuzz route and
    // match its reading inside the collection in style, tables and code points.
    auto single = extract_face(trio, i);
    ASSERT_TRUE(single);
    auto alone = read_face(*single, "/x/Trio.ttf", 0);
    auto inside = read_face(trio, path, i);
    ASSERT_TRUE(alone.face && inside.face);
    EXPECT_FALSE(alone.face->bitmap_only);
    EXPECT_EQ(alone.face->style, inside.face->style);
    EXPECT_EQ(alone.face->tables, inside.face->tables);
    EXPECT_TRUE(alone.face->codepoints == inside.face->codepoints);
  }
}

TEST(ReadFace, Names) {
  struct Case {
    const char* file;
    std::uint32_t index;
    const char* family;
    const char* style;
    const char* full;
    const char* postscript;
  };
  // Each fixture pairs with the family, style, full and PostScript names read_face must report;
  // path and index are carried into FaceInfo unchanged.
  const Case cases[] = {
      {"names-platforms.ttf", 0, "Acme Pro", "Bold", "Acme Pro Bold", "AcmePro-Bold"},
      {"names-mac-roman.ttf", 0, "Caf\u00e9", "Regular", "Caf\u00e9 Regular", "Caf\u00e9-Regular"},
      {"Foo-Bold.ttf", 0, "Foo-Bold", "Regular", "Foo-Bold Regular", "Foo-Bold-Regular"},
      {"os2-v4.ttf", 0, "Metrics Bold", "Regular", "Metrics Bold Regular", "MetricsBold-Regular"},
      {"cff.otf", 0, "Compact", "Regular", "Compact Regular", "Compact-Regular"},
      {"trio.ttc", 2, "Trio", "Bold", "Trio Bold", "Trio-Bold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FaceInfo face = read_fixture(c.file, c.index);
    EXPECT_EQ(face.family, c.family);
    EXPECT_EQ(face.style, c.style);
    EXPECT_EQ(face.full_name, c.full);
    EXPECT_EQ(face.postscript_name, c.postscript);
    EXPECT_EQ(face.path, fixture(c.file));
    EXPECT_EQ(face.index, c.index);
  }
}

TEST(ReadFace, MetricsFlagsAndTables) {
  struct Case {
    const char* file;
    Format format;
    std::uint16_t weight, width;
    bool italic, monospaced;
    std::optional<std::int16_t> cap_height, x_height;
    std::vector<std::string> tables;
  };
  const std::vector<std::string> usual = {"cmap", "glyf", "OS/2", "post"};
  // Every fixture has 7 glyphs and 1000 units per em. The width 0 and width 10 fixtures expect 5,
  // like a face with no OS/2 table; cap and x heights are absent for OS/2 version 1, which
  // predates those fields, and without OS/2 the slant still yields italic. tables holds only the
  // tags the cases list.
  const Case cases[] = {
      {"truetype.ttf", Format::truetype, 400, 5, false, false, 700, 500, usual},
      {"cff.otf",
       Format::opentype,
       400,
       5,
       false,
       false,
       700,
       500,
       {"cmap", "CFF ", "OS/2", "post"}},
      {"trio.ttc", Format::collection, 400, 5, false, false, 700, 500, usual},
      {"os2-v4.ttf", Format::truetype, 700, 3, true, true, 720, 510, usual},
      {"os2-width-0.ttf", Format::truetype, 400, 5, false, false, 0, 0, usual},
      {"os2-width-10.ttf", Format::truetype, 400, 5, false, false, 0, 0, usual},
      {"os2-v1.ttf", Format::truetype, 400, 5, false, false, std::nullopt, std::nullopt, usual},
      {"no-os2-slanted.ttf",
       Format::truetype,
       400,
       5,
       true,
       false,
       std::nullopt,
       std::nullopt,
       {"cmap", "glyf", "post"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FaceInfo face = read_fixture(c.file);
    EXPECT_EQ(face.format, c.format);
    EXPECT_EQ(face.weight, c.weight);
    EXPECT_EQ(face.width, c.width);
    EXPECT_EQ(face.italic, c.italic);
    EXPECT_EQ(face.monospaced, c.monospaced);
    EXPECT_EQ(face.cap_height, c.cap_height);
    EXPECT_EQ(face.x_height, c.x_height);
    EXPECT_EQ(face.tables, c.tables);
    EXPECT_EQ(face.units_per_em, 1000);
    EXPECT_EQ(face.glyph_count, 7);
    EXPECT_FALSE(face.variable);
    EXPECT_FALSE(face.bitmap_only);
  }
}

TEST(ReadFace, CodepointsOfTheBestRankedSubtables) {
  struct Case {
    const char* file;
    std::vector<std::uint32_t> expected;
  };
  // Only the best-ranked subtables count: a Unicode subtable outranks the Windows one, a
  // full-repertoire subtable outranks its BMP one, two equal Windows subtables merge, Mac-only
  // gives nothing, and surrogates are dropped.
  const Case cases[] = {
      {"cmap-unicode-bmp-and-windows.ttf", {'X', 'Y', 'Z'}},
      {"cmap-windows-bmp-and-full.ttf", {'B', 0x1F600}},
      {"cmap-two-windows-bmp.ttf", {'A', 'B', 'C', 'X', 'Y', 'Z'}},
      {"cmap-mac-only.ttf", {}},
      {"cmap-surrogates.ttf", {'A'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(read_fixture(c.file).codepoints.to_vector(), c.expected);
  }
  const CodepointSet all = read_fixture("cmap-format13-all.ttf").codepoints;
  // A format 13 subtable covering all of Unicode yields 0x110000 minus the 0x800 surrogates D800
  // to DFFF.
  EXPECT_EQ(all.size(), 0x110000u - 0x800);
  EXPECT_TRUE(all.contains(0) && all.contains(0xD7FF) && all.contains(0x10FFFF));
  EXPECT_FALSE(all.contains(0xD800) || all.contains(0xDFFF));
}

TEST(ReadFace, VariableFonts) {
  struct Case {
    const char* file;
    std::vector<std::string> instances;  // "subfamily postscript coordinates"
  };
  // Each instance prints as subfamily, PostScript name or "-", then its coordinates; an instance
  // without a subfamily name becomes "Instance" plus its 1-based position.
  const Case cases[] = {
      {"variable.ttf", {"Thin - 100 100", "Bold Condensed - 700 75", "Black Wide - 900 125"}},
      {"variable-postscript.ttf",
       {"Thin Vary-Thin 100 100", "Bold Condensed Vary-BoldCondensed 700 75",
        "Black Wide Vary-BlackWide 900 125"}},
      {"variable-unnamed-instance.ttf",
       {"Thin - 100 100", "Instance 2 - 700 75", "Black Wide - 900 125"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FaceInfo face = read_fixture(c.file);
    EXPECT_TRUE(face.variable);
    // fvar is listed last among the tables.
    EXPECT_EQ(face.tables.back(), "fvar");
    ASSERT_EQ(face.axes.size(), 2u);
    EXPECT_EQ(face.axes[0].tag, "wght");
    EXPECT_EQ(face.axes[0].name, "Weight");
    EXPECT_EQ(face.axes[1].name, "Width");
    EXPECT_EQ(face.axes[1].min, 75);
    EXPECT_EQ(face.axes[1].default_value, 100);
    EXPECT_EQ(face.axes[1].max, 125);
    std::vector<std::string> instances;
    for (const auto& i : face.instances) {
      std::ostringstream out;
      out << i.subfamily << ' ' << i.postscript.value_or("-");
      for (float v : i.coordinates) out << ' ' << v;
      instances.push_back(out.str());
    }
    EXPECT_EQ(instances, c.instances);
  }
}

Data fvar_table(std::uint16_t axes, std::uint16_t count, std::uint16_t size, std::size_t cut) {
  ByteWriter w;
  // The header is 16 bytes, so axes start at 16 and each axis record is 20 bytes.
  w.u16(1).u16(0).u16(16).u16(2);  // version, axes array offset, reserved
  w.u16(axes).u16(20).u16(count).u16(size);
  // Each axis has its tag, zero min, default and max, zero flags and name ID 256.
  for (std::uint16_t a = 0; a < axes; ++a) w.tag("wght").u32(0).u32(0).u32(0).u16(0).u16(256);
  for (std::uint16_t i = 0; i < count; ++i) {
    w.u16(256 + i).u16(0);  // subfamily name ID, flags
    // The 16.16 fixed value 0x00018000 is 1.5.
    for (std::uint16_t a = 0; a < axes; ++a) w.u32(0x00018000 * (i + 1));  // 1.5 * (i + 1)
    // Pads each record out to size bytes: size 8 with one axis adds nothing, and size 16 with two
    // axes adds four zero bytes, whose first two make a PostScript name ID of 0.
    w.zeros(size - 4 - 4 * axes);
  }
  Data out = w.take();
  // cut drops bytes from the end, truncating the last instance record.
  out.resize(out.size() - cut);
  return out;
}

TEST(NamedInstances, DegradeWhenDamaged) {
  // Only name ID 256 exists, and instance i points at ID 256 + i, so only instance 0 finds a name.
  Data name_bytes = test::name_table({{3, 1, 0x409, 256, utf16("First")}});
  NameTable names = read_name_table(name_bytes);  // records point into name_bytes
  struct Case {
    const char* name;
    Data fvar;
    std::vector<std::string> subfamilies;
  };
  // A truncated last record drops only that instance; records too small for their coordinates,
  // zero axes, zero instances, or a header under 16 bytes give no instances at all.
  const Case cases[] = {
      {"all three", fvar_table(1, 3, 8, 0), {"First", "Instance 2", "Instance 3"}},
      {"third cut off", fvar_table(1, 3, 8, 1), {"First", "Instance 2"}},
      {"records too small", fvar_table(1, 3, 7, 0), {}},
      {"no axes", fvar_table(0, 3, 8, 0), {}},
      {"no instances", fvar_table(2, 0, 12, 0), {}},
      {"shorter than 16 bytes", Data(15, 0), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> subfamilies;
    Budget budget(kFaceBudget);
    for (const auto& i : named_instances(c.fvar, names, budget)) subfamilies.push_back(i.subfamily);
    EXPECT_EQ(subfamilies, c.subfamilies);
  }
  Budget budget(kFaceBudget);
  auto two_axes = named_instances(fvar_table(2, 1, 16, 0), names, budget);
  ASSERT_EQ(two_axes.size(), 1u);
  EXPECT_EQ(two_axes[0].coordinates, (std::vector<float>{1.5f, 1.5f}));
  // With two axes at size 16, both coordinates read 1.5 and the PostScript field is ID 0, which
  // has no record.
  EXPECT_FALSE(two_axes[0].postscript) << "the name ID 0 it points at has no record";
}

TEST(NameOf, ScoresRecordsAndDecodes) {
  struct Case {
    const char* name;
    std::vector<test::NameSpec> records;
    std::optional<std::string> expected;
  };
  // Windows English outranks Mac English, which outranks Unicode, which outranks other Windows
  // languages, and a later record wins a tie. Whitespace-only names are skipped. Mac Roman bytes
  // are converted to UTF-8; other Mac encodings give nothing. Windows encoding 0 is read as UTF-16
  // and encoding 10 is refused. An unpaired surrogate spoils the name, while a pair combines into
  // one code point. Only the requested ID counts.
  const Case cases[] = {
      {"later of equal scores", {{3, 1, 0x409, 1, utf16("A")}, {3, 1, 0x409, 1, utf16("B")}}, "B"},
      {"Windows English over Mac English",
       {{3, 1, 0x409, 1, utf16("A")}, {1, 0, 0, 1, latin("B")}},
       "A"},
      {"Mac English over Unicode", {{1, 0, 0, 1, latin("Mac")}, {0, 3, 0, 1, utf16("Uni")}}, "Mac"},
      {"Unicode over other Windows",
       {{0, 4, 7, 1, utf16("Uni")}, {3, 1, 0x40C, 1, utf16("Fr")}},
       "Uni"},
      {"spaces only ignored",
       {{3, 1, 0x409, 1, utf16("   ")}, {3, 1, 0x40C, 1, utf16("Fr")}},
       "Fr"},
      {"Mac Roman bytes", {{1, 0, 0, 1, {0x43, 0x61, 0x66, 0x8E}}}, "Caf\u00e9"},
      {"Mac Roman euro and Apple sign", {{1, 0, 11, 1, {0xDB, 0xF0, 0x80}}}, "\u20ac\uf8ff\u00c4"},
      {"Mac other encoding", {{1, 1, 0, 1, latin("Jp")}}, std::nullopt},
      {"Windows Symbol is UTF-16", {{3, 0, 0x409, 1, utf16("Sym")}}, "Sym"},
      {"Windows full repertoire is not", {{3, 10, 0x409, 1, utf16("Full")}}, std::nullopt},
      {"unpaired surrogate", {{0, 3, 0, 1, {0xDC, 0x00}}}, std::nullopt},
      {"surrogate pair", {{0, 4, 0, 1, {0xD8, 0x3D, 0xDE, 0x00}}}, "\U0001F600"},
      {"other IDs ignored", {{3, 1, 0x409, 2, utf16("Style")}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Data name_bytes = test::name_table(c.records);
    NameTable names = read_name_table(name_bytes);
    Budget budget(kFaceBudget);
    EXPECT_EQ(name_of(names, 1, budget), c.expected);
  }
}

TEST(NameOf, StopsWhenTheBudgetIsSpent) {
  std::vector<test::NameSpec> records(10, {3, 1, 0x409, 2, utf16("x")});
  records.push_back({3, 1, 0x409, 1, utf16("Last")});
  Data name_bytes = test::name_table(records);
  NameTable names = read_name_table(name_bytes);
  Budget short_budget(12);  // scanning 11 records and decoding 8 bytes needs 19
  // An exhausted budget returns nothing rather than a partial name and stays marked exhausted.
  EXPECT_EQ(name_of(names, 1, short_budget), std::nullopt);
  EXPECT_TRUE(short_budget.exhausted());
  // Exactly 19 is enough, so the cost is not over-counted.
  Budget budget(19);
  EXPECT_EQ(name_of(names, 1, budget), "Last");
  EXPECT_FALSE(budget.exhausted());
}

TEST(ReadableCodepoints, RanksFormatsAndDamage) {
  // Format 0 is a 6-byte header plus 256 one-byte glyph IDs; only 'q' gets a nonzero one.
  Data format0 = ByteWriter().u16(0).u16(262).u16(0).take();
  format0.resize(262, 0);
  format0[6 + 'q'] = 1;
  // Format 10 has a 20-byte header with first code 0x10000 and count 3, then three 2-byte glyph
  // IDs: 26 bytes.
  Data format10 = ByteWriter().u16(10).u16(0).u32(26).u32(0).u32(0x10000).u32(3).take();
  format10.resize(26, 0);
  Data short4 = test::format4({{0x41, 0x41}});
  short4.resize(short4.size() - 1);  // the last id range offset is cut
  struct Case {
    const char* name;
    std::vector<test::SubtableSpec> subtables;
    std::vector<std::uint32_t> expected;
  };
  // Between platform 0 subtables (0,6) outranks (0,4), which outranks (3,1), and (0,2) outranks
  // (0,1) and (0,0); (3,0) counts only when alone, and (0,5) and (0,7) map nothing. Format 0 skips
  // zero glyph IDs, yet the format 10 case expects all three code points though its glyph IDs are
  // zero. Format 4 stops at the 0xFFFF segment, format 13 keeps values above 0x10FFFF, and damaged
  // arrays yield nothing.
  const Case cases[] = {
      {"(0,6) over (0,4)", {{0, 4, test::format6('a', 1)}, {0, 6, test::format6('b', 1)}}, {'b'}},
      {"(0,4) over (3,1)", {{3, 1, test::format6('a', 1)}, {0, 4, test::format6('b', 1)}}, {'b'}},
      {"(0,2) over (0,1) over (0,0)",
       {{0, 0, test::format6('a', 1)},
        {0, 2, test::format6('b', 1)},
        {0, 1, test::format6('c', 1)}},
       {'b'}},
      {"(3,0) symbol alone", {{3, 0, test::format6(0xF041, 1)}}, {0xF041}},
      {"(0,5) ranks 0", {{0, 5, test::format6('a', 1)}}, {}},
      {"(0,7) ranks 0", {{0, 7, test::format6('a', 1)}}, {}},
      {"format 4 stops at 0xFFFF",
       {{3, 1, test::format4({{'a', 'a'}, {0xFFFF, 0xFFFF}, {'z', 'z'}})}},
       {'a'}},
      {"format 4 with an array cut off", {{3, 1, short4}}, {}},
      {"format 0", {{3, 1, format0}}, {'q'}},
      {"format 10", {{3, 10, format10}}, {0x10000, 0x10001, 0x10002}},
      {"format 13 beyond Unicode kept",
       {{3, 10, test::format12({{0x10FFFF, 0x110001}}, 13)}},
       {0x10FFFF, 0x110000, 0x110001}},
      {"format 12 groups cut off", {{3, 10, cut(test::format12({{1, 1}}))}}, {}},
      {"format 14 maps nothing", {{0, 5, ByteWriter().u16(14).u32(10).u32(0).take()}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Budget budget(kFaceBudget);
    EXPECT_EQ(readable_codepoints(test::cmap_table(c.subtables), budget).to_vector(), c.expected);
  }
}

TEST(ReadableCodepoints, ManyRecordsOverOneFullRangeSubtable) {
  ByteWriter w;
  w.u16(0).u16(65535);
  // 65535 encoding records all point at one subtable placed right after the record list, at 4 + 8
  // * 65535.
  for (int k = 0; k < 65535; ++k) w.u16(3).u16(10).u32(4 + 8 * 65535);
  w.raw(test::format12({{0, 0xFFFFFFFF}}, 13));
  Budget budget(kFaceBudget);
  const CodepointSet set = readable_codepoints(w.take(), budget);
  // The set holds each code point once however many records name the subtable: 2^32 minus the
  // 0x800 surrogates.
  EXPECT_EQ(set.size(), 0x100000000u - 0x800);
}

TEST(LooseRoute, ReadsWhatHarfBuzzRefuses) {
  // No head, hhea or maxp glyphs: HarfBuzz refuses it; the tolerant reader finds the names.
  const Data font = test::sfnt({
      {"zzzz", Data(3, 1)},
      {"name", test::name_table({{3, 1, 0x409, 1, utf16("Loose")}, {1, 0, 0, 2, latin("Bold")}})},
      {"maxp", test::maxp_table(9)},
  });
  auto result = read_face(font, "/f/Loose.ttf", 0);
  ASSERT_TRUE(result.face) << result.error;
  const FaceInfo& face = *result.face;
  // bitmap_only marks the tolerant route; without head, units_per_em is 0, weight and width take
  // 400 and 5, and the table list is sorted by tag.
  EXPECT_TRUE(face.bitmap_only);
  EXPECT_EQ(face.family, "Loose");
  // The style comes from the Mac record of name ID 2, and full and PostScript names are built from
  // family and style.
  EXPECT_EQ(face.style, "Bold");
  EXPECT_EQ(face.full_name, "Loose Bold");
  EXPECT_EQ(face.postscript_name, "Loose-Bold");
  EXPECT_EQ(face.tables, (std::vector<std::string>{"maxp", "name", "zzzz"}));
  EXPECT_EQ(face.glyph_count, 9);
  EXPECT_EQ(face.units_per_em, 0);
  EXPECT_EQ(face.weight, 400);
  EXPECT_EQ(face.width, 5);
  EXPECT_TRUE(face.codepoints.empty());
  EXPECT_EQ(face.format, Format::truetype);

  // Only a cmap: names from the file stem; the tolerant reader keeps surrogates.
  const Data cmap_only = test::sfnt(
      {{"cmap", test::cmap_table({{0, 3, test::format4({{0xD800, 0xD800}, {'a', 'b'}})}})}});
  auto stem = read_face(cmap_only, "/f/Stem.otf", 0);
  ASSERT_TRUE(stem.face) << stem.error;
  EXPECT_EQ(stem.face->family, "Stem");
  // With no name table the family is the file stem, and unlike the HarfBuzz route the surrogate
  // 0xD800 is kept, sorted after a and b.
  EXPECT_EQ(stem.face->codepoints.to_vector(), (std::vector<std::uint32_t>{'a', 'b', 0xD800}));
}

TEST(LooseRoute, Failures) {
  const Data nothing = test::sfnt({{"zzzz", Data(8, 0)}});
  struct Case {
    const char* name;
    Data data;
    std::string path;
    std::uint32_t index;
    std::string error;
  };
  // An index past the listed faces, including 1 for a single face, names the missing index; a file
  // with no usable tables, including an empty one, says so; invalid bytes in the path show as
  // U+FFFD in the message.
  const Case cases[] = {
      {"index beyond the listed faces", collection(1, {0}, {minimal_face()}), "/d/c.ttc", 2,
       "/d/c.ttc: no face 2"},
      {"single face, index 1", minimal_face(), "/d/a.ttf", 1, "/d/a.ttf: no face 1"},
      {"no usable tables", nothing, "/d/z.ttf", 0, "/d/z.ttf: no usable tables"},
      {"path shown with replacements", nothing, "/d/\xFFz\xE2\x82.ttf", 0,
       "/d/\uFFFDz\uFFFD.ttf: no usable tables"},
      {"empty file", {}, "/d/e.ttf", 0, "/d/e.ttf: no usable tables"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = read_face(c.data, c.path, c.index);
    EXPECT_FALSE(result.face);
    EXPECT_EQ(result.error, c.error);
  }
}

TEST(AcceptFace, DecidesTheRoute) {
  auto with = [](auto change) { return minimal_face(change); };
  Data bad_magic = test::head_table();
  // Byte 12 of head starts its magic number field.
  bad_magic[12] = 0;
  Data hhea_v2 = test::hhea_table();
  // Byte 1 is the low byte of hhea's major version, making it 2.
  hhea_v2[1] = 2;
  Data cut_directory = minimal_face();
  // Byte 5 is the low byte of the table count, so the directory now runs past the file.
  cut_directory[5] = 40;  // the directory now claims 40 tables
  Data typ1 = minimal_face();
  typ1[0] = 't', typ1[1] = 'y', typ1[2] = 'p', typ1[3] = '1';
  Data otto = minimal_face();
  otto[0] = 'O', otto[1] = 'T', otto[2] = 'T', otto[3] = 'O';
  struct Case {
    const char* name;
    Data data;
    bool accepted;
  };
  // Every refused face must still read, by the tolerant route, with family Mini; OTTO is accepted
  // but typ1 is not, and a maxp of zero glyphs or of version 2 refuses the HarfBuzz route.
  const Case cases[] = {
      {"complete", minimal_face(), true},
      {"OTTO version", otto, true},
      {"typ1 version", typ1, false},
      {"directory cut off", cut_directory, false},
      {"no head", with([](auto& t) { remove(t, "head"); }), false},
      {"head without magic", with([&](auto& t) { replace(t, "head", bad_magic); }), false},
      {"head of 53 bytes", with([](auto& t) { replace(t, "head", cut(test::head_table())); }),
       false},
      {"no hhea", with([](auto& t) { remove(t, "hhea"); }), false},
      {"hhea version 2", with([&](auto& t) { replace(t, "hhea", hhea_v2); }), false},
      {"maxp of 0 glyphs", with([](auto& t) { replace(t, "maxp", test::maxp_table(0)); }), false},
      {"maxp version 2",
       with([](auto& t) { replace(t, "maxp", ByteWriter().u32(0x20000).u16(3).take()); }), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accept_face(c.data, 0) != nullptr, c.accepted);
    auto result = read_face(c.data, "/m/Mini.ttf", 0);
    ASSERT_TRUE(result.face) << result.error;
    EXPECT_EQ(result.face->bitmap_only, !c.accepted);
    EXPECT_EQ(result.face->family, "Mini");
  }
  EXPECT_EQ(accept_face(minimal_face(), 1), nullptr) << "a single face lists only index 0";
}

// Every font the tests know: the fixtures, damaged files, and some of the system's fonts.
std::vector<std::pair<std::string, Data>> corpus(const testing::TempFolder& folder) {
  std::vector<std::pair<std::string, Data>> files;
  for (const auto& entry : fs::directory_iterator(fs::path(KW_FIXTURES) / "face_reading")) {
    files.push_back({entry.path().string(), read_bytes(entry.path().string())});
  }
  // Damaged inputs are written to the folder, since read_file_faces reads from a path.
  const Data damaged[] = {
      minimal_face(),
      minimal_face([](auto& t) { remove(t, "head"); }),
      collection(5, {0, 0}, {minimal_face()}),
      test::sfnt({{"zzzz", Data(8, 0)}}),
      {},
  };
  int n = 0;
  for (const auto& data : damaged) {
    const std::string path = folder / ("damaged-" + std::to_string(n++) + ".ttf");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    files.push_back({path, data});
  }
  std::error_code ignored;
  // A missing /usr/share/fonts sets ignored and leaves the loop empty; system fonts are added only
  // while the list holds fewer than 60 files.
  for (const auto& entry : fs::recursive_directory_iterator("/usr/share/fonts", ignored)) {
    if (entry.is_regular_file() && files.size() < 60) {
      files.push_back({entry.path().string(), read_bytes(entry.path().string())});
    }
  }
  return files;
}

TEST(ReadFileFaces, EqualsReadFaceOverTheWholeFile) {
  testing::TempFolder folder;
  for (const auto& [path, data] : corpus(folder)) {
    SCOPED_TRACE(path);
    auto faces = read_file_faces(path);
    ASSERT_TRUE(faces);
    // A damaged face list is one message.
    const bool damaged = font::collection_fault(data, data.size()).has_value();
    // Without a fault there is one result per listed offset, not per claimed face.
    ASSERT_EQ(faces->size(), damaged ? 1 : font::face_offsets(data).size());
    for (std::uint32_t i = 0; i < faces->size(); ++i) {
      auto whole = read_face(data, path, i);
      EXPECT_EQ(describe((*faces)[i]), describe(whole)) << "index " << i;
      if ((*faces)[i].face && whole.face) {
        // describe shows only the count of code points, so the sets are compared here.
        EXPECT_TRUE((*faces)[i].face->codepoints == whole.face->codepoints);
      }
    }
  }
}

// A collection of `faces` directories of one record each, a cmap mapping all of Unicode that
// they share, so each face costs a full code point set.
Data shared_cmap_collection(std::uint32_t faces) {
  // Each directory is 12 bytes plus one 16-byte record, 28 in all, and every record points at one
  // cmap at 0x10000; 1000 faces need 12 + 4000 + 28000 bytes, which fit below it.
  const std::uint32_t base = 12 + 4 * faces, cmap = 0x10000;
  ByteWriter w;
  w.tag("ttcf").u32(0x00010000).u32(faces);
  for (std::uint32_t k = 0; k < faces; ++k) w.u32(base + 28 * k);
  for (std::uint32_t k = 0; k < faces; ++k) {
    w.u32(0).u16(1).zeros(6);                  // version, table count, search fields
    w.tag("cmap").u32(0).u32(cmap).u32(1000);  // tag, checksum, offset, length
  }
  // Pads up to 0x10000, where the shared cmap goes.
  w.zeros(cmap - w.size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> groups;
  // Nine groups of 0x20000 code points each cover 0 to 0x10FFFF; the last, starting at 0x100000,
  // is clamped.
  for (std::uint32_t start = 0; start < 0x110000; start += 0x20000) {
    groups.push_back({start, std::min(start + 0x1FFFF, 0x10FFFFu)});
  }
  w.raw(test::cmap_table({{3, 10, test::format12(groups)}}));
  return w.take();
}

TEST(ReadFileFaces, LeavesOutFacesPastTheFileAllowance) {
  testing::TempFolder folder;
  const Data data = shared_cmap_collection(1000);
  const std::string path = folder / "shared.ttc";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  auto faces = read_file_faces(path);
  ASSERT_TRUE(faces);
  // The budget stops reading somewhere between 100 and 1000 faces.
  EXPECT_GT(faces->size(), 100u);
  EXPECT_LT(faces->size(), 1000u);
  // The first face and the last one read before the budget ran out each match a whole-file read
  // and hold the full 0x110000 set.
  for (std::uint32_t i : {0u, static_cast<std::uint32_t>(faces->size() - 2)}) {
    EXPECT_EQ(describe((*faces)[i]), describe(read_face(data, path, i)));
    EXPECT_EQ((*faces)[i].face->codepoints.size(), 0x110000u);
  }
  // The budget is quoted in MiB, file_budget shifted right by 20.
  EXPECT_EQ(describe(faces->back()),
            "error: " + path + ": damaged: reading it would cost more than its work budget of " +
                std::to_string(file_budget(data.size()) >> 20) + " MiB")
      << "the face that overspends the budget says so, and ends the list";
}

TEST(ReadFileFaces, NothingForWhatCannotBeRead) {
  testing::TempFolder folder;
  // A missing path, a directory and a FIFO each give nothing.
  EXPECT_FALSE(read_file_faces(folder / "missing.ttf"));
  EXPECT_FALSE(read_file_faces(folder.path().string()));
  ASSERT_EQ(::mkfifo((folder / "pipe.ttf").c_str(), 0600), 0);
  EXPECT_FALSE(read_file_faces(folder / "pipe.ttf")) << "and without waiting for a writer";
}

// The standard output of `kernwell face` with these arguments.
std::string face_command_output(const std::string& arguments) {
  std::string output;
  // Runs the KW_KERNWELL binary through the shell and collects its standard output until end of
  // file.
  FILE* pipe = ::popen((std::string(KW_KERNWELL) + " face " + arguments).c_str(), "r");
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

TEST(FaceCommand, PrintsEveryFaceWithItsRoute) {
  testing::TempFolder folder;
  const std::string loose = folder / "Loose.ttf";
  const Data data = minimal_face([](auto& t) { remove(t, "head"); });
  std::ofstream(loose, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  simdjson::dom::parser parser;
  const std::string trio = face_command_output(fixture("trio.ttc"));
  // A collection path without an index prints an array of every face; with an index, one object; a
  // missing index, an object with an error.
  simdjson::dom::array faces = parser.parse(trio).get_array();
  ASSERT_EQ(faces.size(), 3u);
  for (auto face : faces) {
    // trio's faces go by the HarfBuzz route and map six code points each.
    EXPECT_EQ(std::string_view(face["route"]), "harfbuzz");
    EXPECT_EQ(std::string_view(face["format"]), "collection");
    EXPECT_EQ(std::uint64_t(face["codepointCount"]), 6u);
  }
  EXPECT_EQ(std::string_view(faces.at(2)["style"]), "Bold");
  const std::string one = face_command_output(loose + " 0");
  simdjson::dom::element face = parser.parse(one);
  // Without head the face goes by the loose route, keeping its family from the name table.
  EXPECT_EQ(std::string_view(face["route"]), "loose");
  EXPECT_EQ(std::string_view(face["family"]), "Mini");
  const std::string missing = face_command_output(loose + " 3");
  EXPECT_EQ(std::string_view(parser.parse(missing)["error"]), loose + ": no face 3");
}

}  // namespace
}  // namespace kw::font
