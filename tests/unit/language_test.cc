/*
 * Checks the language table: the rows all() returns in table order, lookup with profile(code), the
 * JSON that languages_json() writes and that parse_table() reads back. Each row's full requirement
 * is its required characters, with the shared Latin base put first for Latin rows, and its
 * required code points are the sorted, de-duplicated code points of that text. Parsing is tried on
 * malformed tables, and the written table must read back to the same rows.
 */
#include "language/language.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace kw::language {
namespace {

// The Latin base: 26 capitals, 26 small letters, 10 digits and 9 punctuation marks, 71 characters,
// which is why "en" and "id", with no characters of their own, have 71 code points.
constexpr std::string_view kLatin =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,;:!?()-";

// Decodes UTF-8 with ICU's U8_NEXT, which advances i itself; an ill-formed sequence yields a
// negative value that the cast turns into a number above every code point, so a bad row shows up
// as a mismatch instead of being dropped.
std::vector<std::uint32_t> decode(std::string_view text) {
  std::vector<std::uint32_t> out;
  std::int32_t i = 0, length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    out.push_back(static_cast<std::uint32_t>(c));
  }
  return out;
}

TEST(LanguageTable, RowsInTableOrder) {
  const auto& rows = all();
  ASSERT_EQ(rows.size(), 59u);
  EXPECT_EQ(rows.front().code, "en");
  EXPECT_EQ(rows.back().code, "am");
  // The right-to-left rows must come out in table order, not sorted.
  std::vector<std::string> rtl;
  for (const auto& row : rows) {
    if (row.direction == Direction::right_to_left) rtl.push_back(row.code);
  }
  EXPECT_EQ(rtl, (std::vector<std::string>{"he", "ar", "fa", "ur"}));
}

TEST(LanguageTable, EveryRowKeepsTheRequirementRules) {
  std::set<std::string> codes, scripts;
  int latin = 0;
  for (const auto& row : all()) {
    SCOPED_TRACE(row.code);
    // insert reports false for a code already seen, so a repeated code fails here.
    EXPECT_TRUE(codes.insert(row.code).second) << "code repeats";
    scripts.insert(row.script);
    if (row.script == "Latin") {
      ++latin;
      EXPECT_EQ(row.full_requirement, std::string(kLatin) + row.required_characters);
    } else {
      EXPECT_EQ(row.full_requirement, row.required_characters);
    }
    // Recomputes the code points from the text: decode, sort, drop neighbours that repeat; the
    // stored vector must equal that, in ascending order.
    auto cps = decode(row.full_requirement);
    std::sort(cps.begin(), cps.end());
    cps.erase(std::unique(cps.begin(), cps.end()), cps.end());
    EXPECT_EQ(row.required_codepoints, cps);
    EXPECT_FALSE(row.sample_text.empty());
    EXPECT_FALSE(row.endonym.empty());
  }
  // 27 Latin rows out of 59, across 24 distinct scripts.
  EXPECT_EQ(latin, 27);
  EXPECT_EQ(scripts.size(), 24u);
}

TEST(LanguageTable, RowsFoundByCode) {
  struct Case {
    std::string_view code;
    bool found;
  };
  // Lookup is exact: a change of case, a trailing space, a prefix such as "zh" of "zh-Hans", the
  // empty code and a stray trailing byte all miss.
  const Case cases[] = {{"en", true},  {"am", true},  {"zh-Hans", true}, {"zh-Hant", true},
                        {"xx", false}, {"zz", false}, {"EN", false},     {"e", false},
                        {"", false},   {"zh", false}, {"en ", false},    {"e\xc3", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const LanguageProfile* row = profile(c.code);
    ASSERT_EQ(row != nullptr, c.found);
    if (row) {
      EXPECT_EQ(row->code, c.code);
    }
  }
}

TEST(LanguageTable, RequirementSizes) {
  struct Case {
    std::string_view code;
    std::size_t characters;  // in fullRequirement, repeats included
    std::size_t codepoints;
  };
  // Characters minus code points is the number of repeats: "tr" decodes to 84 characters but 83
  // code points, so one character occurs twice in its full requirement.
  const Case cases[] = {{"en", 71, 71}, {"id", 71, 71}, {"tr", 84, 83}, {"vi", 177, 176}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const LanguageProfile* row = profile(c.code);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(decode(row->full_requirement).size(), c.characters);
    EXPECT_EQ(row->required_codepoints.size(), c.codepoints);
  }
  EXPECT_EQ(profile("en")->required_characters, "");
  EXPECT_EQ(profile("id")->required_characters, "");
  // The two gaps of the Vietnamese row are spaces, so Vietnamese needs U+0020.
  EXPECT_EQ(profile("vi")->required_codepoints.front(), 0x20u);
}

TEST(LanguageTable, HebrewDigitsAndPunctuationComeFirst) {
  // Sorted so it lines up with required_codepoints; all 14 are ASCII, below the Hebrew letters, so
  // they must be the row's first 14 entries, and since Hebrew is not a Latin row they come from
  // its own required characters.
  auto expected = decode("0123456789.,!?");
  std::sort(expected.begin(), expected.end());
  const auto& cps = profile("he")->required_codepoints;
  ASSERT_GT(cps.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cps.begin()));
  EXPECT_EQ(cps[expected.size()], 0x05D0u);  // alef
}

TEST(LanguageTable, ProfileComparesCodesByteForByte) {
  struct Case {
    std::string_view code;
    const char* name;  // null: no row
  };
  const Case cases[] = {{"zh-Hant", "Chinese (Traditional)"},
                        {"zh-Hans", "Chinese (Simplified)"},
                        {"am", "Amharic"},
                        {"EN", nullptr},
                        {"zh-hant", nullptr},
                        {"", nullptr},
                        {"en ", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const LanguageProfile* row = profile(c.code);
    if (c.name == nullptr) {
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->name, c.name);
    }
  }
}

TEST(LanguageTable, LanguagesAnswerWritesNineKeysInFieldOrder) {
  const std::string& text = languages_json();
  std::string english =
      R"({"code":"en","name":"English","endonym":"English","script":"Latin",)"
      R"("direction":"leftToRight","requiredCharacters":"",)"
      R"("sampleText":"The quick brown fox jumps over the lazy dog",)"
      R"("fullRequirement":"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,;:!?()-",)"
      R"("requiredCodepoints":[33,40,41,44,45,46,48,49,50,51,52,53,54,55,56,57,58,59,63,65,66,)"
      R"(67,68,69,70,71,72,73,74,75,76,77,78,79,80,81,82,83,84,85,86,87,88,89,90,97,98,99,100,)"
      R"(101,102,103,104,105,106,107,108,109,110,111,112,113,114,115,116,117,118,119,120,121,)"
      R"(122]})";
  // The prefix compared includes the opening '[', so the English row must come first with its keys
  // in exactly this order.
  EXPECT_EQ(text.substr(0, english.size() + 1), "[" + english);
  EXPECT_NE(text.find(R"("code":"he","name":"Hebrew","endonym":"עברית","script":"Hebrew",)"
                      R"("direction":"rightToLeft")"),
            std::string::npos);
  // Reading the written text back must give all 59 rows; the last row's code points are compared
  // as a sample.
  auto reread = parse_table(text);
  ASSERT_TRUE(reread.has_value());
  ASSERT_EQ(reread->size(), 59u);
  EXPECT_EQ(reread->back().required_codepoints, all().back().required_codepoints);
}

// One-row table with its keys in alphabetical order; extra is spliced in after "script" and must
// start with a comma, and codepoints replaces the default [97,98], which matches "ab".
std::string row_text(std::string_view direction, std::string_view extra,
                     std::string_view codepoints = "[97,98]") {
  return std::string(R"([{"code":"xx","direction":")") + std::string(direction) +
         R"(","endonym":"X","fullRequirement":"ab","name":"X","requiredCharacters":"ab",)"
         R"("requiredCodepoints":)" +
         std::string(codepoints) + R"(,"sampleText":"ab","script":"Latin")" + std::string(extra) +
         "}]";
}

TEST(LanguageTable, ParsingIsStrictAboutKnownKeys) {
  struct Case {
    std::string name;
    std::string text;
    bool readable;
  };
  // Unknown keys are skipped whatever their value, but a known key given twice makes the whole
  // table unreadable; 4294967296 is 2^32, one past the largest 32-bit value, and is refused like
  // -1; an empty array is a readable table of no rows.
  const Case cases[] = {
      {"well formed", row_text("leftToRight", ""), true},
      {"unknown key skipped", row_text("rightToLeft", R"(,"comment":[1,{}])"), true},
      {"direction outside the two", row_text("topToBottom", ""), false},
      {"repeated key", row_text("leftToRight", R"(,"code":"yy")"), false},
      {"missing key", R"([{"code":"xx"}])", false},
      {"code point not a number", row_text("leftToRight", "", R"([97,"b"])"), false},
      {"code point beyond 32 bits", row_text("leftToRight", "", "[4294967296]"), false},
      {"code point negative", row_text("leftToRight", "", "[-1]"), false},
      {"not an array", R"({"code":"en"})", false},
      {"row not an object", "[1]", false},
      {"truncated", "[", false},
      {"empty table", "[]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_table(c.text).has_value(), c.readable) << c.text;
  }
  // "rightToLeft" is read into Direction::right_to_left and the code point list is kept in its
  // order.
  auto rows = parse_table(row_text("rightToLeft", ""));
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_EQ((*rows)[0].direction, Direction::right_to_left);
  EXPECT_EQ((*rows)[0].required_codepoints, (std::vector<std::uint32_t>{97, 98}));
}

}  // namespace
}  // namespace kw::language
