// What a face holds beyond the list: descriptive names, embedding permissions, layout
// features, Unicode blocks and names, and the character search with its code point index.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <filesystem>
#include <fstream>

#include "commands/commands.h"
#include "font/font.h"
#include "language/language.h"
#include "library/library.h"
#include "state/app.h"
#include "support/calls.h"
#include "support/temporary_user.h"

namespace kw {
namespace {

namespace fs = std::filesystem;
using Data = std::vector<std::uint8_t>;
using library::CodepointRange;
using testing::id_of;

// Paths under the details folder of the fixtures; an empty name gives the folder itself, which the
// command tests use as their library.
fs::path fixture(const std::string& name) { return fs::path(KW_FIXTURES) / "details" / name; }

Data read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Data(std::istreambuf_iterator<char>(in), {});
}

// A face that fails to read is reported with its file name and replaced by empty details, so later
// expectations fail instead of dereferencing nothing.
font::FaceDetails details_of(const std::string& name) {
  auto details = font::read_face_details(read_bytes(fixture(name)), 0);
  EXPECT_TRUE(details) << name;
  return details ? std::move(*details) : font::FaceDetails{};
}

TEST(FaceDetails, ReadsEveryDescriptiveName) {
  auto details = details_of("DetailsBlocks.ttf");
  EXPECT_EQ(details.version, "Version 2.005");
  EXPECT_EQ(details.designer, "Ada Lovelace");
  EXPECT_EQ(details.designer_url, "https://foundry.example/ada");
  EXPECT_EQ(details.manufacturer, "Kernwell Test Foundry");
  EXPECT_EQ(details.vendor_id, "KWTF");
  EXPECT_EQ(details.vendor_url, "https://foundry.example/");
  EXPECT_EQ(details.copyright, "Copyright 2026 Kernwell Test Foundry");
  EXPECT_EQ(details.trademark, "Details Sans is a trademark of Kernwell Test Foundry");
  EXPECT_EQ(details.description, "A face for reading what a font says about itself");
  EXPECT_EQ(details.licence,
            "This Font Software is licensed under the SIL Open Font License, Version 1.1.");
  EXPECT_EQ(details.licence_url, "https://openfontlicense.org");
  EXPECT_TRUE(details.features.empty());

  // This fixture carries none of the optional names, so each of these fields stays empty.
  auto bare = details_of("DetailsRestricted.ttf");
  EXPECT_FALSE(bare.designer);
  EXPECT_FALSE(bare.licence);
  EXPECT_FALSE(bare.version) << "fontTools leaves the version out unless asked";
}

TEST(FaceDetails, EmbeddingPermissionsOfEachFixture) {
  struct Case {
    const char* file;
    font::Embedding usage;
    bool no_subsetting;
    bool bitmap_only;
  };
  const Case cases[] = {
      {"DetailsBlocks.ttf", font::Embedding::installable, false, false},
      {"DetailsRestricted.ttf", font::Embedding::restricted, false, false},
      {"DetailsPreview.ttf", font::Embedding::preview_and_print, false, false},
      {"DetailsEditable.ttf", font::Embedding::editable, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto details = details_of(c.file);
    ASSERT_TRUE(details.embedding);
    EXPECT_EQ(details.embedding->usage, c.usage);
    EXPECT_EQ(details.embedding->no_subsetting, c.no_subsetting);
    EXPECT_EQ(details.embedding->bitmap_only, c.bitmap_only);
  }
}

TEST(FaceDetails, SeveralUsageBitsGiveTheLeastRestrictive) {
  struct Case {
    std::uint16_t fs_type;
    font::Embedding usage;
  };
  // Bit 0x0002 alone is restricted, and adding 0x0004 or 0x0008 loosens the usage, the least
  // restrictive granted bit winning. In OpenType fsType, 0x0100 and 0x0200 are the no-subsetting
  // and bitmap-only flags, so 0x0302 keeps the restricted usage of its 0x0002 bit.
  const Case cases[] = {
      {0x0000, font::Embedding::installable},       {0x0002, font::Embedding::restricted},
      {0x0006, font::Embedding::preview_and_print}, {0x000E, font::Embedding::editable},
      {0x0001, font::Embedding::installable},  // the reserved bit grants nothing
      {0x0302, font::Embedding::restricted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fs_type);
    EXPECT_EQ(font::embedding_rights(c.fs_type).usage, c.usage);
  }
}

TEST(FaceDetails, FeaturesOfGsubAndGposWithTheirNames) {
  auto details = details_of("DetailsFeatures.ttf");
  // Only ss01 carries a name of its own from the font; kern has none.
  ASSERT_EQ(details.features.size(), 3u);
  EXPECT_EQ(details.features[0].tag, "kern");
  EXPECT_FALSE(details.features[0].own_name);
  EXPECT_EQ(details.features[1].tag, "smcp");
  EXPECT_EQ(details.features[2].tag, "ss01");
  EXPECT_EQ(details.features[2].own_name, "Open digits");

  // feature_name knows fixed tags and numbers stylistic sets and character variants: ss01 to ss20
  // are named while ss00 and ss21 are not, cv05 drops its leading zero, and unknown or
  // three-letter tags give no name.
  const std::pair<const char*, std::optional<std::string>> names[] = {
      {"smcp", "Small capitals"},      {"kern", "Kerning"},    {"ss01", "Stylistic set 1"},
      {"ss20", "Stylistic set 20"},    {"ss21", std::nullopt}, {"ss00", std::nullopt},
      {"cv05", "Character variant 5"}, {"zzzz", std::nullopt}, {"ss1", std::nullopt},
  };
  for (const auto& [tag, name] : names) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(font::feature_name(tag), name);
  }
}

TEST(FaceDetails, AFaceHarfBuzzRefusesHasNoDetails) {
  Data bytes = read_bytes(fixture("DetailsBlocks.ttf"));
  // Forty bytes cannot hold a whole font, and a .ttf file has no face at index 1, so both reads
  // give nothing.
  bytes.resize(40);
  EXPECT_FALSE(font::read_face_details(bytes, 0));
  EXPECT_FALSE(font::read_face_details(read_bytes(fixture("DetailsBlocks.ttf")), 1));
}

TEST(UnicodeBlocks, GroupsAFaceByBlockWithCounts) {
  const auto path = fixture("DetailsBlocks.ttf").string();
  auto read = font::read_face(read_bytes(path), path, 0);
  ASSERT_TRUE(read.face);
  // Groups come in block order with a count and the runs of consecutive code points; Greek has
  // 0x391 to 0x3A1 (17) and 0x3A3 to 0x3A9 (7), 24 in all, the gap at 0x3A2 splitting the range.
  auto blocks = language::blocks_of(read.face->codepoints);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].name, "Basic Latin");
  EXPECT_EQ(blocks[0].count, 27u);  // the space and 26 capitals
  EXPECT_EQ(blocks[0].ranges, (std::vector<CodepointRange>{{0x20, 0x20}, {0x41, 0x5A}}));
  EXPECT_EQ(blocks[1].name, "Greek and Coptic");
  EXPECT_EQ(blocks[1].count, 24u);
  EXPECT_EQ(blocks[1].ranges, (std::vector<CodepointRange>{{0x391, 0x3A1}, {0x3A3, 0x3A9}}));
  EXPECT_EQ(blocks[2].name, "Cyrillic");
  EXPECT_EQ(blocks[2].count, 64u);

  CodepointSet odd;
  odd.insert(0x0870 - 1);  // the last of Syriac Supplement
  odd.insert(0x2FE0);      // between blocks
  odd.insert(0x1F600);
  // A code point in no block gets a group named "No block", placed between its neighbours by code
  // point.
  auto groups = language::blocks_of(odd);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1].name, "No block");
  EXPECT_EQ(groups[2].name, "Emoticons");
}

TEST(UnicodeBlocks, CharacterNames) {
  EXPECT_EQ(language::character_name(0x20AC), "EURO SIGN");
  EXPECT_EQ(language::character_name(0x0416), "CYRILLIC CAPITAL LETTER ZHE");
  // Control characters get a label with four hex digits instead of a name; 0x110000 lies past the
  // last code point and gives no name.
  EXPECT_EQ(language::character_name(0x0009), "<control-0009>");
  EXPECT_EQ(language::character_name(0x110000), std::nullopt);
}

TEST(CharacterQuery, CharactersAndCodePointNotation) {
  struct Case {
    const char* text;
    std::vector<CodepointRange> ranges;
    bool error;
  };
  // Plain characters become single code points, sorted, merged with neighbours and deduplicated,
  // so "ba a" is one range a to b and Ж (0x416) joins U+0400-0415. U+ notation ignores case and
  // takes an end with or without its own U+; a bare U+ is read as the two characters '+' and 'U'.
  // Bad hex, a reversed range, a value past 0x10FFFF and text of only white space are errors, and
  // an error leaves no ranges.
  const Case cases[] = {
      {"€", {{0x20AC, 0x20AC}}, false},
      {"U+20AC", {{0x20AC, 0x20AC}}, false},
      {"u+20ac", {{0x20AC, 0x20AC}}, false},
      {"U+0400-04FF", {{0x400, 0x4FF}}, false},
      {"U+0400-U+04FF", {{0x400, 0x4FF}}, false},
      {"ba a", {{'a', 'b'}}, false},
      {"Ж U+0400-0415 €", {{0x400, 0x416}, {0x20AC, 0x20AC}}, false},
      {"U+1F600", {{0x1F600, 0x1F600}}, false},
      {"U+", {{'+', '+'}, {'U', 'U'}}, false},
      {"U+ZZ", {}, true},
      {"U+04FF-0400", {}, true},
      {"U+110000", {}, true},
      {"U+1234567", {}, true},
      {"", {}, true},
      {" \t\u3000", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto query = library::parse_character_query(c.text);
    EXPECT_EQ(!query.error.empty(), c.error) << query.error;
    EXPECT_EQ(query.ranges, c.ranges);
  }
  // A byte that is not valid UTF-8 is an error too.
  EXPECT_FALSE(library::parse_character_query("\xff").error.empty());
}

// Every face of every fixture font, as the library would list it, but for the page's large
// collection: its 3,000 faces of four Latin styles add no case, and reading the file again for
// each of them would take minutes under the sanitizers.
std::vector<library::FaceLocation> corpus() {
  // Each file contributes one location per face, with the id path#index; a file whose faces cannot
  // be listed still contributes face 0, so the index and the scan both meet unreadable faces.
  std::vector<library::FaceLocation> faces;
  const fs::path large_collection = fs::path(KW_FIXTURES) / "page" / "many";
  for (auto it = fs::recursive_directory_iterator(KW_FIXTURES); it != fs::end(it); ++it) {
    const auto& entry = *it;
    // disable_recursion_pending keeps the iterator out of the large collection's folder; it must
    // come before the next increment to take effect.
    if (entry.path() == large_collection) {
      it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".ttf" && ext != ".otf" && ext != ".ttc" && ext != ".otc" && ext != ".dfont") {
      continue;
    }
    const std::string path = entry.path().string();
    auto results = font::read_file_faces(path);
    const std::size_t count = results ? results->size() : 1;
    for (std::uint32_t i = 0; i < count; ++i) {
      faces.push_back({path + "#" + std::to_string(i), path, i});
    }
  }
  return faces;
}

// The faces mapping every code point of `wanted`, reading each file again.
std::vector<std::string> scanned(const std::vector<library::FaceLocation>& faces,
                                 const std::vector<CodepointRange>& wanted) {
  std::vector<std::string> ids;
  for (const auto& face : faces) {
    auto bytes = read_bytes(face.path);
    auto read = font::read_face(bytes, face.path, face.index);
    if (!read.face) continue;
    bool all = true;
    // The all && condition ends each inner loop at the first unmapped code point, and once all is
    // false the later ranges add no work.
    for (auto [first, last] : wanted) {
      for (std::uint32_t cp = first; all && cp <= last; ++cp)
        all = read.face->codepoints.contains(cp);
    }
    if (all) ids.push_back(face.id);
  }
  return ids;
}

TEST(CodepointIndex, AnswersAsADirectScanOfTheCorpus) {
  const auto faces = corpus();
  ASSERT_GT(faces.size(), 50u);
  // The index holds one entry per location, unreadable ones included, and faces_mapping must give
  // the same ids in the same order as rereading every file.
  const auto index = library::CodepointIndex::build(faces);
  EXPECT_EQ(index.size(), faces.size());
  const char* queries[] = {"A",           "AZ",          "U+0410-044F", "Ж €",      "U+0391-03A9",
                           "U+0391-03A1", "U+0020-007E", "a",           "U+10FFFF", "ÄÖÜß"};
  std::size_t some = 0;
  for (const char* text : queries) {
    SCOPED_TRACE(text);
    auto query = library::parse_character_query(text);
    ASSERT_TRUE(query.error.empty());
    auto found = index.faces_mapping(query.ranges);
    EXPECT_EQ(found, scanned(faces, query.ranges));
    // Counts queries that match some faces but not all; with at least five of those, agreement
    // with the scan cannot come from matching everything or nothing.
    if (!found.empty() && found.size() < faces.size()) ++some;
  }
  EXPECT_GE(some, 5u) << "the queries should tell faces apart";
}

// The commands end to end over a library of the detail fixtures.
class DetailCommands : public ::testing::Test {
 protected:
  // Stores a library over the details fixture folder for the temporary user before each test
  // creates its app.
  DetailCommands() { user_.store_library(fixture("")); }

  testing::TemporaryUser user_;
  testing::Calls call;
};

TEST_F(DetailCommands, CharacterSearchFollowsTheLibrary) {
  app::App app = app::App::create();
  // The search needs a scan first; of the fixtures only DetailsBlocks maps all of U+0410 to
  // U+044F, while six faces map A.
  call(app, "rescan", "{}");
  auto found = call(app, "faces_with_characters", R"({"text":"U+0410-044F"})");
  ASSERT_EQ(found["ids"].get_array().size(), 1u);
  EXPECT_EQ(std::string(found["ids"].at(0).get_string().value()), id_of(app, "DetailsBlocks.ttf"));
  EXPECT_EQ(call(app, "faces_with_characters", R"({"text":"A"})")["ids"].get_array().size(), 6u);
  auto wrong = call(app, "faces_with_characters", R"({"text":"U+XYZ"})");
  // A query that does not parse answers with an error naming the offending text rather than an
  // empty list.
  EXPECT_NE(std::string(wrong["error"].get_string().value()).find("U+XYZ"), std::string::npos);

  // A rescan that loses a file is searched afresh.
  app.library.lock()->watched_folders = {};
  // After the folders are cleared, the rescan drops every face, and the search reflects that
  // rather than an earlier answer.
  call(app, "rescan", "{}");
  EXPECT_EQ(call(app, "faces_with_characters", R"({"text":"A"})")["ids"].get_array().size(), 0u);
}

TEST_F(DetailCommands, CharactersDetailsAndNames) {
  app::App app = app::App::create();
  call(app, "rescan", "{}");
  auto characters =
      call(app, "characters_of", R"({"id":")" + id_of(app, "DetailsBlocks.ttf") + R"("})");
  // 115 is the sum of the fixture's block counts, 27 + 24 + 64.
  EXPECT_EQ(characters["count"].get_uint64().value(), 115u);
  EXPECT_EQ(characters["blocks"].get_array().size(), 3u);
  EXPECT_EQ(std::string(characters["blocks"].at(2)["name"].get_string().value()), "Cyrillic");

  auto details =
      call(app, "face_details", R"({"id":")" + id_of(app, "DetailsEditable.ttf") + R"("})");
  EXPECT_EQ(std::string(details["postscriptName"].get_string().value()), "DetailsEditable-Regular");
  EXPECT_EQ(std::string(details["embedding"]["usage"].get_string().value()), "editable");
  EXPECT_TRUE(details["embedding"]["noSubsetting"].get_bool().value());
  auto features =
      call(app, "face_details", R"({"id":")" + id_of(app, "DetailsFeatures.ttf") + R"("})");
  EXPECT_EQ(std::string(features["features"].at(2)["ownName"].get_string().value()), "Open digits");
  EXPECT_EQ(std::string(features["features"].at(1)["name"].get_string().value()), "Small capitals");

  // An unknown id gives a null body; 8364 is 0x20AC, while 1114112 is 0x110000, past Unicode, so
  // character_name fails.
  EXPECT_EQ(dispatch(app, "face_details", R"({"id":"nothing"})").body, "null");
  EXPECT_EQ(dispatch(app, "character_name", R"({"codepoint":8364})").body, R"("EURO SIGN")");
  EXPECT_FALSE(dispatch(app, "character_name", R"({"codepoint":1114112})").ok);
}

}  // namespace
}  // namespace kw
