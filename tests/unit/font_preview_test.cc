// Preview subsets: the characters a request may name, and the subset the scheme answers.
#include "commands/font_preview.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <filesystem>

#include "base/utf8.h"
#include "support/scoped_env.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;
using kw::testing::ScopedEnv;
using kw::testing::TempFolder;

fs::path fixture(const std::string& name) { return fs::path(KW_FIXTURES) / name; }

// many holds exactly kMaxPreviewCharacters distinct code points counting up from 0x4E00; too_many
// adds one more distinct one, while repeated_many triples many without adding any new one, so its
// refusal at the end can come only from the length of the text.
TEST(PreviewCodePoints, SortedDistinctAndBounded) {
  std::string many;
  for (std::uint32_t cp = 0x4E00; cp < 0x4E00 + kMaxPreviewCharacters; ++cp) utf8::append(many, cp);
  std::string too_many = many;
  utf8::append(too_many, 0x9FFF);
  std::string repeated_many = many + many + many;
  struct Case {
    std::string text;
    std::optional<std::vector<std::uint32_t>> expected;
  };
  // A nullopt expectation means the text is refused; otherwise the result is the distinct code
  // points in ascending order, so "baab" gives a and b once each and the four-byte character sorts
  // after the two shorter ones.
  const Case cases[] = {
      {"baab", std::vector<std::uint32_t>{'a', 'b'}},
      {"", std::vector<std::uint32_t>{}},
      {"\xF0\x9F\x98\x80"
       "A\xE2\x80\xA6",
       std::vector<std::uint32_t>{'A', 0x2026, 0x1F600}},
      {"A\xFF", std::nullopt},         // not UTF-8
      {"\xED\xA0\x80", std::nullopt},  // a surrogate
      {too_many, std::nullopt},
      {std::string(4 * kMaxPreviewCharacters + 1, 'a'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(preview_code_points(c.text), c.expected);
  }
  // Exactly kMaxPreviewCharacters distinct characters is still accepted: only counts above the
  // limit are refused.
  ASSERT_TRUE(preview_code_points(many));
  EXPECT_EQ(preview_code_points(many)->size(), kMaxPreviewCharacters);
  EXPECT_FALSE(preview_code_points(repeated_many)) << "the text itself is bounded too";
}

class FontPreview : public ::testing::Test {
 protected:
  // Copies trio.ttc into the temporary folder and registers its three faces as face0, face1 and
  // face2, all naming that one copy with indices 0 to 2, so a test can delete the file under a
  // live App; the App is built last, after env_ is in place.
  FontPreview() {
    fs::copy_file(fixture("face_reading/trio.ttc"), tmp_.path() / "trio.ttc");
    library::Library library;
    for (std::uint32_t index : {0u, 1u, 2u}) {
      library::Face face;
      face.id = "face" + std::to_string(index);
      face.path = (tmp_.path() / "trio.ttc").string();
      face.index = index;
      library.faces.push_back(face);
    }
    app_.emplace(std::move(library));
  }

  // Members are built in declaration order, so tmp_ exists before env_ points HOME and
  // XDG_DATA_HOME into it; they are destroyed in reverse, so app_ goes first and the folder last.
  TempFolder tmp_;
  ScopedEnv env_{{"HOME", tmp_.path().c_str()}, {"XDG_DATA_HOME", (tmp_.path() / "data").c_str()}};
  std::optional<App> app_;
};

// The code points a font maps, as HarfBuzz reads them.
std::vector<std::uint32_t> mapped(const std::vector<std::uint8_t>& bytes) {
  // Wraps the bytes without copying them, so bytes must outlive blob; reads face 0, collects every
  // code point its cmap maps, and hb_set_next starting from HB_SET_VALUE_INVALID walks the set in
  // ascending order.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_set_t* set = hb_set_create();
  hb_face_collect_unicodes(face, set);
  std::vector<std::uint32_t> out;
  for (hb_codepoint_t cp = HB_SET_VALUE_INVALID; hb_set_next(set, &cp);) out.push_back(cp);
  hb_set_destroy(set);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return out;
}

TEST_F(FontPreview, HoldsOnlyTheFacesOwnGlyphsOfTheText) {
  // The fixture maps ABCXYZ: the other characters asked for stay unmapped, to be drawn as boxes.
  auto response = handle_preview_request(*app_, "face1", "CAB\xD0\x96q");
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{
                                  {"Content-Type", "font/ttf"},
                                  {"Cache-Control", "max-age=86400"},
                                  {"Access-Control-Allow-Origin", "*"}}));
  // Asked for C, A, B and two unmapped characters, the subset reads back in ascending order with
  // only the three characters the face maps.
  EXPECT_EQ(mapped(response.body), (std::vector<std::uint32_t>{'A', 'B', 'C'}));
  auto whole = handle_font_request(*app_, "/face1");
  ASSERT_EQ(whole.status, 200);
  // The subset must come out smaller than the whole face that the font request serves.
  EXPECT_LT(response.body.size(), whole.body.size());
}

TEST_F(FontPreview, RefusesBadTextAndUnknownFaces) {
  struct Case {
    std::string id;
    std::string text;
    int status;
  };
  // A 1003-byte text of two distinct characters passes while 4 * kMaxPreviewCharacters + 1 bytes
  // is refused, and a path-like id is treated as just another unknown id.
  const Case cases[] = {
      {"face0", "A\xFF", 400},
      {"face0", std::string(1000, 'x') + "\xE4\xB8\x80", 200},  // long, but two characters
      {"face0", std::string(4 * kMaxPreviewCharacters + 1, 'x'), 400},
      {"nobody", "A", 404},
      {"../face0", "A", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " " + c.text.substr(0, 20));
    auto response = handle_preview_request(*app_, c.id, c.text);
    EXPECT_EQ(response.status, c.status);
    // Every refusal carries an empty body and every success a non-empty one.
    EXPECT_EQ(response.body.empty(), c.status != 200);
  }
  // With the file gone but face0 still in the library, the request is expected to answer 404, so
  // the face's bytes must be read when the request arrives.
  fs::remove(tmp_.path() / "trio.ttc");
  EXPECT_EQ(handle_preview_request(*app_, "face0", "A").status, 404);
}

}  // namespace
}  // namespace kw::app
