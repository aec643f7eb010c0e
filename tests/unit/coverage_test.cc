/*
 * Checks the language coverage code against the real language table. classify sorts language codes
 * into full and partial lists for a code point set, evaluate measures one profile and lists what
 * it lacks, and missing_in_text reports the characters of a text that a set does not map. The
 * helpers fold classify's two lists into one Level per code, so each expectation reads as a single
 * level. The last tests cover Face level lookup, level ordering and naming, and the JSON form of a
 * report.
 */
#include "language/coverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "library/library.h"

namespace kw::coverage {
namespace {

using language::LanguageProfile;

CodepointSet set_of(const std::vector<std::uint32_t>& cps) {
  CodepointSet set;
  for (std::uint32_t cp : cps) set.insert(cp);
  return set;
}

bool listed(const std::vector<std::string>& codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Runs classify over the whole set on every call and reduces its answer for one code: full if
// listed there, else partial if listed there, else none, so a code in neither list reads as none.
Level classified(const CodepointSet& set, std::string_view code) {
  auto lists = classify(set);
  EXPECT_FALSE(listed(lists.full, code) && listed(lists.partial, code));
  if (listed(lists.full, code)) return Level::full;
  return listed(lists.partial, code) ? Level::partial : Level::none;
}

TEST(Classify, CommonLatinSetAndOneMissingCharacter) {
  CodepointSet latin = set_of(language::profile("en")->required_codepoints);
  EXPECT_EQ(classified(latin, "en"), Level::full);
  EXPECT_EQ(classified(latin, "id"), Level::full);
  EXPECT_EQ(classified(latin, "ru"), Level::none);

  // std::erase removes every hyphen, leaving 70 of the English profile's 71 code points, which is
  // partial rather than full or none.
  auto without_hyphen = language::profile("en")->required_codepoints;
  std::erase(without_hyphen, std::uint32_t{'-'});
  EXPECT_EQ(classified(set_of(without_hyphen), "en"), Level::partial);  // 70 of 71
  EXPECT_EQ(classified(CodepointSet{}, "en"), Level::none);
}

// Around the 90 % line for every row: the most absences that still reach 90 % leave the
// language partial, one more leaves it out. This also checks the early stop of the count.
TEST(Classify, NinetyPercentLineOfEveryRow) {
  for (const LanguageProfile& row : language::all()) {
    SCOPED_TRACE(row.code);
    const auto& required = row.required_codepoints;
    // allowed grows while one more absence would still leave at least 90 % present. For r = 71: at
    // allowed 6 the check is 64/71 ≈ 0.901, so allowed becomes 7; at 7 it is 63/71 ≈ 0.887, so the
    // loop stops at 7.
    std::size_t r = required.size();
    std::size_t allowed = 0;
    while (allowed + 1 <= r && double(r - allowed - 1) / double(r) >= 0.9) ++allowed;
    for (std::size_t absent : {allowed, allowed + 1}) {
      // Drop code points from the end, where the early stop would see them last.
      std::vector<std::uint32_t> kept(required.begin(), required.end() - long(absent));
      // absent == 0 is tested first, so a short row where one absence already falls below 90 % (r
      // = 5: 4/5 = 0.8, allowed 0) expects full, then none, never partial.
      Level expected = absent == 0 ? Level::full : absent == allowed ? Level::partial : Level::none;
      EXPECT_EQ(classified(set_of(kept), row.code), expected) << absent << " absent of " << r;
    }
  }
}

TEST(Evaluate, CountsAndListsAtMostSixtyFourMissing) {
  const LanguageProfile& han = *language::profile("zh-Hans");
  ASSERT_GE(han.required_codepoints.size(), 100u);
  std::vector<std::uint32_t> kept(han.required_codepoints.begin() + 100,
                                  han.required_codepoints.end());
  Result result = evaluate(set_of(kept), han);
  EXPECT_EQ(result.code, "zh-Hans");
  EXPECT_EQ(result.name, "Chinese (Simplified)");
  EXPECT_EQ(result.script, "Han");
  EXPECT_EQ(result.required, han.required_codepoints.size());
  EXPECT_EQ(result.covered, result.required - 100);
  // Only the first 64 of the 100 absences are listed, in the profile's own order, while covered
  // still counts all of them.
  EXPECT_EQ(result.missing, std::vector<std::uint32_t>(han.required_codepoints.begin(),
                                                       han.required_codepoints.begin() + 64));

  const LanguageProfile& english = *language::profile("en");
  Result empty = evaluate(CodepointSet{}, english);
  EXPECT_EQ(empty.covered, 0u);
  EXPECT_EQ(empty.missing, std::vector<std::uint32_t>(english.required_codepoints.begin(),
                                                      english.required_codepoints.begin() + 64));
}

TEST(Evaluate, AllRowsInTableOrder) {
  auto results = evaluate_all(set_of(language::profile("en")->required_codepoints));
  ASSERT_EQ(results.size(), language::all().size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].code, language::all()[i].code);
  }
  EXPECT_EQ(results.front().covered, 71u);
  EXPECT_TRUE(results.front().missing.empty());
}

TEST(Evaluate, VietnameseNeedsTheSpace) {
  const LanguageProfile& vi = *language::profile("vi");
  std::vector<std::uint32_t> all_but_space = vi.required_codepoints;
  // The space is required like any letter: dropping it alone leaves vi partial, with the space as
  // the only missing entry.
  std::erase(all_but_space, std::uint32_t{' '});
  EXPECT_EQ(classified(set_of(all_but_space), "vi"), Level::partial);
  EXPECT_EQ(evaluate(set_of(all_but_space), vi).missing, std::vector<std::uint32_t>{' '});
  EXPECT_EQ(classified(set_of(vi.required_codepoints), "vi"), Level::full);
}

TEST(Evaluate, ASpaceAloneSetsNothing) {
  const LanguageProfile& vi = *language::profile("vi");
  // The space counts toward covered but not toward sets_letters, which turns true once a letter
  // such as 'a' is present and stays false for the empty set.
  Result space_only = evaluate(set_of({' '}), vi);
  EXPECT_EQ(space_only.covered, 1u);
  EXPECT_FALSE(space_only.sets_letters);
  EXPECT_TRUE(evaluate(set_of({' ', 'a'}), vi).sets_letters);
  EXPECT_FALSE(evaluate(CodepointSet{}, vi).sets_letters);
}

TEST(MissingInText, SkipsWhitespaceAndRepeats) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::uint32_t> set;
    std::vector<std::uint32_t> missing;
  };
  // White space and control characters, ASCII and beyond, are skipped, while zero-width joiner,
  // soft hyphen and delete are reported; each missing code point appears once, in order of first
  // appearance. Malformed UTF-8 is reported as one U+FFFD, and not at all when the set maps
  // U+FFFD. The truncated sequence is split into two literals because a hex escape would otherwise
  // take in the following 'a'.
  const Case cases[] = {
      {"order of first appearance", "aa b\tA", {'a'}, {'b', 'A'}},
      {"empty text", "", {}, {}},
      {"only spaces and controls", " \t\n\r\x01\x1f", {}, {}},
      {"white space beyond ASCII",
       "\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000",
       {},
       {}},
      {"invisible characters are checked", "a\u200d\u00ad", {'a'}, {0x200D, 0xAD}},
      {"delete is not white space", "\x7f", {}, {0x7F}},
      {"beyond the BMP", "\U0001F600x\U0001F600", {'x'}, {0x1F600}},
      {"mapped characters are not reported", "Ünïcode", {0xDC, 'n', 0xEF, 'c', 'o', 'd', 'e'}, {}},
      {"truncated sequence",
       "\xe2\x82"
       "a",
       {'a'},
       {0xFFFD}},
      {"stray continuation and overlong", "\x80x\xc0\x80", {'x'}, {0xFFFD}},
      {"replacement character mapped", "\xff", {0xFFFD}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(missing_in_text(c.text, set_of(c.set)), c.missing);
  }
}

// level_of matches a code exactly and case-sensitively, so "FR" finds nothing though "fr" is full.
TEST(Levels, FaceListsAndOrder) {
  library::Face face;
  face.languages_full = {"en", "fr"};
  face.languages_partial = {"ru"};
  EXPECT_EQ(library::level_of(face, "fr"), Level::full);
  EXPECT_EQ(library::level_of(face, "ru"), Level::partial);
  EXPECT_EQ(library::level_of(face, "de"), Level::none);
  EXPECT_EQ(library::level_of(face, "FR"), Level::none);
  EXPECT_EQ(better(Level::partial, Level::full), Level::full);
  EXPECT_EQ(better(Level::none, Level::partial), Level::partial);
  EXPECT_EQ(level_name(Level::partial), "partial");
}

TEST(CoverageJson, ReportKeysAndCharacters) {
  CoverageReport report;
  // The Result holds covered 40 of required 41, one missing letter and a final true that the
  // writer emits as "usable"; missing code points are written as UTF-8 characters, with the quote
  // escaped.
  report.results.push_back(Result{"he", "Hebrew", "Hebrew", 40, 41, {0x05D0}, true});
  report.missing_from_sample = {'"', 0x1F600};
  json::Writer out;
  write(out, report);
  EXPECT_EQ(
      out.text(),
      R"({"results":[{"code":"he","name":"Hebrew","script":"Hebrew","covered":40,)"
      R"("required":41,"level":"partial","usable":true,"missing":["א"]}],"missingFromSample":["\"","😀"]})");
}

}  // namespace
}  // namespace kw::coverage
