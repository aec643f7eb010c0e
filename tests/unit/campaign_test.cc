// Campaigns: the model operations, cell resolution, the grid, the proof and the coverage
// matrix on faces built in code; the commands through dispatch with a temporary HOME.
#include "campaign/campaign.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "commands/commands.h"
#include "platform/platform.h"
#include "state/app.h"

namespace kw::campaign {
namespace {

using enum WeightSlot;

// Builds a Face for a test with an upright style, full coverage of "en" and no partial languages
// unless told otherwise. The path is made from the id, so faces with different ids get different
// paths.
Face face(std::string id, std::string family, std::uint16_t weight, bool italic = false,
          std::vector<std::string> full = {"en"}, std::vector<std::string> partial = {}) {
  Face f;
  f.id = std::move(id);
  f.family = std::move(family);
  // Reads f.id rather than the parameter, because the parameter's text was moved into f.id on the
  // line above.
  f.path = "/fonts/" + f.id + ".ttf";
  f.weight = weight;
  f.italic = italic;
  f.languages_full = std::move(full);
  f.languages_partial = std::move(partial);
  return f;
}

// Serializes any value that has a write(json::Writer&, value) overload and returns the text. The
// tests compare these strings exactly, so the writer's key order and lack of spacing are part of
// what each expectation checks.
std::string json_of(const auto& value) {
  json::Writer out;
  write(out, value);
  return out.take();
}

// Finds a preset role by id. The preset list is built once on first use and kept in a
// function-local static, so the returned reference stays valid for the whole run. An unknown id
// throws, so a misspelled role in a case table fails the test instead of returning nothing.
const Role& preset(std::string_view id) {
  static const std::vector<Role> roles = role_presets();
  for (const auto& role : roles) {
    if (role.id == id) return role;
  }
  throw std::logic_error("no preset role");
}

// The id comes from the third argument ("c" followed by the seconds), and createdAt comes from the
// fourth. The name is kept byte for byte, including markup and non-ASCII text. Three preset roles
// times three languages gives the nine empty cells checked below.
TEST(CampaignModel, NewCampaignHasThePresetRolesAndEmptyCells) {
  Campaign c = create("Launch <b>&</b> ünï", {"en", "fr", "de"}, 1700000000, 1700000001);
  EXPECT_EQ(c.id, "c1700000000");
  EXPECT_EQ(c.created_at, 1700000001);
  EXPECT_EQ(c.name, "Launch <b>&</b> ünï");
  EXPECT_TRUE(c.assignments.empty());
  EXPECT_EQ(c.notes, "");
  ASSERT_EQ(c.roles.size(), 3u);
  EXPECT_EQ(json_of(c.roles[0]),
            R"({"id":"headline","name":"Headline","weights":["regular","bold"],)"
            R"("needsItalic":false,"order":0})");
  EXPECT_EQ(
      json_of(c.roles[1]),
      R"({"id":"body","name":"Body","weights":["regular","bold"],"needsItalic":true,"order":1})");
  EXPECT_EQ(
      json_of(c.roles[2]),
      R"({"id":"caption","name":"Caption","weights":["regular"],"needsItalic":false,"order":2})");
  CampaignView view = grid(c, {});
  EXPECT_EQ(view.total, 9u);
  EXPECT_EQ(view.complete, 0u);
  for (const auto& cell : view.cells) EXPECT_FALSE(cell.resolution.family);
  // The id depends only on the third argument. Both calls pass 5 and get "c5", even though their
  // names and createdAt differ. Two campaigns can therefore share an id, and the command tests
  // below rely on this.
  EXPECT_EQ(create("b", {}, 5, 5).id, create("a", {}, 5, 6).id);  // same second, same id
}

// A cell key is role id, a bar, then the language code. Assigning nullopt erases the key. After
// body|en is cleared and caption|en is cleared while already empty, only nobody|xx remains, so the
// map holds one entry.
TEST(CampaignModel, KeysAndAssignments) {
  Campaign c = create("x", {"en"}, 1, 1);
  EXPECT_EQ(key("body", "zh-Hant"), "body|zh-Hant");
  assign(c, "body", "en", "Inter");
  assign(c, "nobody", "xx", "Kept");  // not checked against the campaign
  EXPECT_EQ(assigned(c, "body", "en"), "Inter");
  EXPECT_EQ(assigned(c, "nobody", "xx"), "Kept");
  EXPECT_FALSE(assigned(c, "headline", "en"));
  assign(c, "body", "en", std::nullopt);
  assign(c, "caption", "en", std::nullopt);  // clearing an empty cell is no error
  EXPECT_FALSE(assigned(c, "body", "en"));
  EXPECT_EQ(c.assignments.size(), 1u);
}

// Nine role-language assignments plus one for the unknown role "ghost" gives ten keys. Dropping fr
// removes three of them. The expected list also leaves out ghost|en, so keys whose role is not in
// the campaign are dropped as well. The keys come out sorted because assignments is an ordered
// map.
TEST(CampaignModel, LanguageChangeDropsTheRemovedLanguagesKeys) {
  Campaign c = create("x", {"en", "fr", "ar"}, 1, 1);
  for (const char* role : {"headline", "body", "caption"}) {
    for (const char* language : {"en", "fr", "ar"}) assign(c, role, language, "F");
  }
  assign(c, "ghost", "en", "G");
  set_languages(c, {"en", "ar"});
  EXPECT_EQ(c.languages, (std::vector<std::string>{"en", "ar"}));
  std::vector<std::string> keys;
  for (const auto& [k, family] : c.assignments) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"body|ar", "body|en", "caption|ar", "caption|en",
                                            "headline|ar", "headline|en"}));
  // The fr values were erased rather than hidden, so restoring the language brings back empty
  // cells.
  set_languages(c, {"en", "ar", "fr"});
  EXPECT_FALSE(assigned(c, "body", "fr"));  // adding it back shows the cells empty
}

// Each case resolves one family for a role and language against a face list, then compares the
// whole Resolution as JSON along with settled(). Worked tie: caption wants regular; 450 and 350
// are each 50 from 400, and the one listed first, "b", wins. In "only 300 and 900", regular
// (340–460) and bold both miss; the nearest misses are 300 for regular and 900 (200 from 700) for
// bold.
TEST(Resolve, Cases) {
  struct Case {
    const char* name;
    std::vector<Face> faces;
    std::optional<std::string> family;
    std::string_view role;
    std::string_view language;
    std::string expected;
    bool settled;
  };
  // In the last case, the italics at 300 and 500 are each 100 from 400, and "i3" wins by coming
  // first. In the "pool" case only "b" lists ar, so it is the single usable face, and it also
  // becomes the nearest miss for regular.
  const Case cases[] = {
      {"400, 700 and italic 400 for body",
       {face("r", "Fam", 400), face("b", "Fam", 700), face("i", "Fam", 400, true),
        face("x", "Other", 400)},
       "Fam",
       "body",
       "en",
       R"({"family":"Fam","coverage":"full","weightFaces":{"Bold":"b","Regular":"r"},)"
       R"("missingWeights":[],"nearestMisses":{},"usableFaces":3,"italicFace":"i","needsItalic":true})",
       true},
      {"only 300 and 900",
       {face("l", "Fam", 300), face("k", "Fam", 900)},
       "Fam",
       "headline",
       "en",
       R"({"family":"Fam","coverage":"full","weightFaces":{},"missingWeights":["regular","bold"],)"
       R"("nearestMisses":{"Bold":"k","Regular":"l"},"usableFaces":2,"italicFace":null,)"
       R"("needsItalic":false})",
       false},
      {"350 and 450 tie: the earlier wins and counts as regular",
       {face("b", "Fam", 450), face("a", "Fam", 350)},
       "Fam",
       "caption",
       "en",
       R"({"family":"Fam","coverage":"full","weightFaces":{"Regular":"b"},"missingWeights":[],)"
       R"("nearestMisses":{},"usableFaces":2,"italicFace":null,"needsItalic":false})",
       true},
      {"partial coverage never settles",
       {face("r", "Fam", 400, false, {}, {"en"}), face("b", "Fam", 700, false, {}, {"en"})},
       "Fam",
       "headline",
       "en",
       R"({"family":"Fam","coverage":"partial","weightFaces":{"Bold":"b","Regular":"r"},)"
       R"("missingWeights":[],"nearestMisses":{},"usableFaces":2,"italicFace":null,)"
       R"("needsItalic":false})",
       false},
      {"family absent from the library (names match byte for byte)",
       {face("r", "fam", 400)},
       "Fam",
       "body",
       "en",
       R"({"family":"Fam","coverage":"none","weightFaces":{},"missingWeights":["regular","bold"],)"
       R"("nearestMisses":{},"usableFaces":0,"italicFace":null,"needsItalic":true})",
       false},
      {"no family assigned",
       {face("r", "Fam", 400)},
       std::nullopt,
       "caption",
       "en",
       R"({"family":null,"coverage":"none","weightFaces":{},"missingWeights":["regular"],)"
       R"("nearestMisses":{},"usableFaces":0,"italicFace":null,"needsItalic":false})",
       false},
      {"italic-only family: the italics serve as candidates",
       {face("i7", "Fam", 700, true), face("i4", "Fam", 400, true)},
       "Fam",
       "body",
       "en",
       R"({"family":"Fam","coverage":"full","weightFaces":{"Bold":"i7","Regular":"i4"},)"
       R"("missingWeights":[],"nearestMisses":{},"usableFaces":2,"italicFace":"i4",)"
       R"("needsItalic":true})",
       true},
      {"no face lists the language: every face is measured",
       {face("r", "Fam", 400), face("b", "Fam", 700), face("i", "Fam", 300, true)},
       "Fam",
       "body",
       "ar",
       R"({"family":"Fam","coverage":"none","weightFaces":{"Bold":"b","Regular":"r"},)"
       R"("missingWeights":[],"nearestMisses":{},"usableFaces":3,"italicFace":"i",)"
       R"("needsItalic":true})",
       false},
      {"the pool keeps only faces listing the language",
       {face("r", "Fam", 400, false, {"fr"}), face("b", "Fam", 700, false, {"fr", "ar"}),
        face("i", "Fam", 400, true, {"fr"})},
       "Fam",
       "body",
       "ar",
       R"({"family":"Fam","coverage":"full","weightFaces":{"Bold":"b"},)"
       R"("missingWeights":["regular"],"nearestMisses":{"Regular":"b"},"usableFaces":1,)"
       R"("italicFace":null,"needsItalic":true})",
       false},
      {"italic closest to 400, earlier on a tie",
       {face("r", "Fam", 400), face("b", "Fam", 700), face("i7", "Fam", 700, true),
        face("i3", "Fam", 300, true), face("i5", "Fam", 500, true)},
       "Fam",
       "body",
       "en",
       R"({"family":"Fam","coverage":"full","weightFaces":{"Bold":"b","Regular":"r"},)"
       R"("missingWeights":[],"nearestMisses":{},"usableFaces":5,"italicFace":"i3",)"
       R"("needsItalic":true})",
       true},
  };
  // Across this table, settled is true exactly when coverage is full, no weight is missing, and an
  // italic face exists wherever the role needs one. Partial coverage, no coverage and a missing
  // italic each keep a cell unsettled.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Resolution r = resolve(c.family, c.language, preset(c.role), c.faces);
    EXPECT_EQ(json_of(r), c.expected);
    EXPECT_EQ(settled(r), c.settled);
  }
}

// Tolerance bounds are inclusive. Regular accepts 340 to 460 (400 ± 60). Light's lower bound is
// 210 and bold's upper bound is 790. Medium accepts 545 but not 550, while semibold rejects 550
// and accepts 555, so 550 belongs to neither. Black accepts 810 to 990.
TEST(Resolve, TolerancesAreInclusivePerSlot) {
  struct Case {
    WeightSlot slot;
    std::uint16_t weight;
    bool has;
  };
  const Case cases[] = {
      {regular, 460, true}, {regular, 461, false}, {regular, 340, true},   {regular, 339, false},
      {medium, 545, true},  {medium, 550, false},  {semibold, 550, false}, {semibold, 555, true},
      {light, 210, true},   {light, 209, false},   {bold, 790, true},      {bold, 791, false},
      {black, 810, true},   {black, 800, false},   {black, 990, true},     {black, 991, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(library::slot_name(c.slot)) + " " + std::to_string(c.weight));
    // A single-slot role with id "r", name "R", no italic needed and order 0. The fields follow
    // the same order as the role's JSON.
    Role role{"r", "R", {c.slot}, false, 0};
    Resolution r = resolve("F", "en", role, {face("f", "F", c.weight)});
    EXPECT_EQ(r.missing_weights.empty(), c.has);
    // With one face and one slot, the slot ends up either as a weight face or as a nearest miss.
    // It is never both and never neither.
    EXPECT_EQ(r.weight_faces.size() + r.nearest_misses.size(), 1u);
  }
}

// Three roles times two languages gives six cells. Only headline|en settles: Fam has 400 and 700
// for headline's regular and bold, and headline needs no italic. caption|xx is unsettled because
// Fam's faces list only en. The unknown code "xx" is shown with the code itself as its language
// name.
TEST(Grid, CellsInRoleThenLanguageOrderAndTheSettledCount) {
  std::vector<Face> faces = {face("r", "Fam", 400), face("b", "Fam", 700),
                             face("p", "Part", 400, false, {}, {"en"})};
  Campaign c = create("x", {"en", "xx"}, 1, 1);
  assign(c, "headline", "en", "Fam");
  assign(c, "body", "en", "Fam");      // no italic: not settled
  assign(c, "caption", "en", "Part");  // partial: not settled
  assign(c, "caption", "xx", "Fam");   // covers nothing of xx
  CampaignView view = grid(c, faces);
  EXPECT_EQ(view.total, 6u);
  EXPECT_EQ(view.complete, 1u);
  std::vector<std::string> order;
  for (const auto& cell : view.cells) order.push_back(cell.role_id + "|" + cell.language_name);
  EXPECT_EQ(order, (std::vector<std::string>{"headline|English", "headline|xx", "body|English",
                                             "body|xx", "caption|English", "caption|xx"}));
  // The view's JSON starts with the campaign object, lists the weight labels in slot order from
  // light to black, and ends with complete followed by total.
  std::string text = json_of(view);
  EXPECT_TRUE(text.ends_with(R"(,"complete":1,"total":6})"));
  EXPECT_NE(text.find(R"(,"weightLabels":{"light":"Light","regular":"Regular","medium":"Medium",)"
                      R"("semibold":"Semibold","bold":"Bold","black":"Black"},)"),
            std::string::npos);
  EXPECT_EQ(text.find(R"({"campaign":{"id":"c1","name":"x",)"), 0u);
  EXPECT_NE(text.find(R"({"roleId":"headline","roleName":"Headline","language":"en",)"
                      R"("languageName":"English","resolution":{"family":"Fam",)"),
            std::string::npos);

  // A copy with its roles cleared has no cells. plan_proof then returns no lines even for a named
  // role, because no role remains to fall back to.
  Campaign no_roles = c;
  no_roles.roles.clear();
  EXPECT_EQ(grid(no_roles, faces).total, 0u);
  EXPECT_TRUE(plan_proof(no_roles, "body", std::nullopt, faces).empty());
  Campaign no_languages = create("y", {}, 1, 1);
  EXPECT_EQ(grid(no_languages, faces).total, 0u);
}

// plan_proof gives one line per campaign language, in the campaign's order. With no text, or text
// made only of white space (including ideographic and no-break spaces), each line carries its
// language's own sample, and the unknown "xx" gets an empty one. Any real text leaves every sample
// as nullopt.
TEST(Proof, LinesSamplesAndChosenFaces) {
  std::vector<Face> faces = {face("b", "Fam", 700), face("l", "Fam", 300), face("r", "Fam", 500),
                             face("i", "Fam", 400, true), face("oi", "Slanted", 400, true)};
  Campaign c = create("x", {"en", "ar", "xx", "fr"}, 1, 1);
  assign(c, "headline", "en", "Fam");
  assign(c, "headline", "ar", "Slanted");
  assign(c, "headline", "xx", "Fam");
  assign(c, "body", "en", "Slanted");

  struct Case {
    const char* name;
    std::string role;
    std::optional<std::string> text;
    std::vector<std::optional<std::string>> samples;  // nothing: the caller's text is shown
  };
  const Case cases[] = {
      {"own samples",
       "headline",
       std::nullopt,
       {"The quick brown fox jumps over the lazy dog", "نص حكيم له سر قاطع وذو شأن عظيم مكتوب", "",
        "Portez ce vieux whisky au juge blond qui fume"}},
      {"a text of white space uses the samples",
       "headline",
       " \t\u3000\u00a0\n",
       {"The quick brown fox jumps over the lazy dog", "نص حكيم له سر قاطع وذو شأن عظيم مكتوب", "",
        "Portez ce vieux whisky au juge blond qui fume"}},
      {"the user's text, untrimmed, left to the caller",
       "headline",
       "  Hamburgefonstiv ",
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
  };
  // Only the sample column differs between the cases, so it is the only thing compared.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto lines = plan_proof(c, k.role, k.text, faces);
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].sample, k.samples[i]);
  }

  // Neither 300 nor 500 lies within regular's 340–460 range, yet the proof line still names a
  // face, unlike the grid's weightFaces.
  auto lines = plan_proof(c, "no such role", std::nullopt, faces);  // the first role: headline
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(json_of(lines[0]),
            R"({"language":"en","languageName":"English","endonym":"English","rtl":false,)"
            R"("sample":"The quick brown fox jumps over the lazy dog","family":"Fam",)"
            R"("faceId":"l","missing":[],"unreadable":null})");  // 300 and 500 tie: the earlier
  // An italic-only family: the family, no face, nothing missing.
  EXPECT_EQ(json_of(lines[1]),
            R"({"language":"ar","languageName":"Arabic","endonym":"العربية","rtl":true,)"
            R"("sample":"نص حكيم له سر قاطع وذو شأن عظيم مكتوب","family":"Slanted",)"
            R"("faceId":null,"missing":[],"unreadable":null})");
  // For the unknown code "xx", the language name falls back to the code, the endonym and sample
  // are empty, and Fam is still shown with a face even though none of its faces lists xx.
  EXPECT_EQ(json_of(lines[2]),
            R"({"language":"xx","languageName":"xx","endonym":"","rtl":false,"sample":"",)"
            R"("family":"Fam","faceId":"l","missing":[],"unreadable":null})");
  // fr has no headline assignment, so its line has no family and no face.
  EXPECT_FALSE(lines[3].family);
  EXPECT_FALSE(lines[3].face_id);
  // The body role uses its own cell, body|en = Slanted, not headline's.
  EXPECT_EQ(plan_proof(c, "body", std::nullopt, faces)[0].family, "Slanted");
}

// One row per family that covers at least one requested language, fully or partly. "Nothing"
// covers only fr and is dropped. Rows rank by fullCount: A has 2, B has 1, Partial has 0. Levels
// follow the order of the requested languages, and weights counts the family's faces (5, 9 and 1).
TEST(Matrix, GroupsRanksAndDrops) {
  std::vector<Face> faces;
  for (int i = 0; i < 5; ++i)
    faces.push_back(face("a" + std::to_string(i), "A", 400, false, {"en", "ar"}));
  for (int i = 0; i < 9; ++i) {
    faces.push_back(face("b" + std::to_string(i), "B", 400, false, {"en"}, {"ar"}));
  }
  faces.push_back(face("p1", "Partial", 400, false, {}, {"ar"}));
  faces.push_back(face("n1", "Nothing", 400, false, {"fr"}));
  std::vector<const Face*> all;
  for (const auto& f : faces) all.push_back(&f);
  auto rows = coverage_matrix({"en", "ar"}, all);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(json_of(rows[0]),
            R"({"family":"A","levels":["full","full"],"fullCount":2,"weights":5})");
  EXPECT_EQ(json_of(rows[1]),
            R"({"family":"B","levels":["full","partial"],"fullCount":1,"weights":9})");
  EXPECT_EQ(json_of(rows[2]),
            R"({"family":"Partial","levels":["none","partial"],"fullCount":0,"weights":1})");
  EXPECT_TRUE(coverage_matrix({}, all).empty());
}

// Every family here has one face and full en coverage, so ranking comes down to names. Names are
// compared in full Unicode lower case (É→é, Σ→σ), and a prefix sorts first. Names that are equal
// once lower-cased fall back to byte order, where upper case sorts first: BETA, Beta, beta.
TEST(Matrix, TiesGoToFacesThenLowerCasedNames) {
  struct Case {
    const char* name;
    std::vector<std::string> families;  // one face each, covering en fully, in library order
    std::vector<std::string> ranked;
  };
  const Case cases[] = {
      {"lower-cased, not byte order", {"Beta", "alpha", "Gamma"}, {"alpha", "Beta", "Gamma"}},
      {"equal after lower-casing: byte order", {"beta", "Beta", "BETA"}, {"BETA", "Beta", "beta"}},
      {"a prefix first", {"Ab", "a", "AB c"}, {"a", "Ab", "AB c"}},
      {"full Unicode lower case", {"Écu", "éb", "ÉA"}, {"ÉA", "éb", "Écu"}},
      {"full Unicode lower case (Greek)", {"Σβ", "σα"}, {"σα", "Σβ"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Face> faces;
    for (const auto& family : c.families) faces.push_back(face(family, family, 400));
    std::vector<const Face*> all;
    for (const auto& f : faces) all.push_back(&f);
    std::vector<std::string> ranked;
    for (const auto& row : coverage_matrix({"en"}, all)) ranked.push_back(row.family);
    EXPECT_EQ(ranked, c.ranked);
  }
}

// ---- Commands ----

namespace fs = std::filesystem;

// Uses the KW_FIXTURES environment variable when it is set and not empty. Otherwise it uses the
// directory given by the KW_FIXTURES macro at build time.
std::string fixtures() {
  const char* env = std::getenv("KW_FIXTURES");
  return env && *env ? env : KW_FIXTURES;
}

// Parses a command reply that should be a JSON array and converts each element with
// library::campaign_from. A non-array reply or an element that does not convert is recorded as a
// test failure. Elements that fail to convert are skipped, so the caller's size checks then fail
// too.
std::vector<Campaign> campaigns_in(const std::string& answer) {
  simdjson::dom::parser parser;
  simdjson::dom::array array;
  EXPECT_FALSE(parser.parse(answer).get_array().get(array)) << answer;
  std::vector<Campaign> out;
  for (auto element : array) {
    auto campaign = library::campaign_from(element);
    EXPECT_TRUE(campaign) << answer;
    if (campaign) out.push_back(std::move(*campaign));
  }
  return out;
}

// Gives each test its own HOME under the temp directory, named by process id and test name, so
// concurrent test processes and earlier runs do not collide.
class CampaignCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            ("kw-campaign-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left over from an earlier run with the same pid and test name before the
    // folder is recreated.
    fs::remove_all(home_);
    fs::create_directories(home_);
    // Records each variable's value, or its absence, so TearDown can put it back exactly as it
    // was.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }

  // Restores every variable, unsetting those that were absent, and only then deletes the temporary
  // HOME.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
    fs::remove_all(home_);
  }

  // Dispatches a command with its JSON argument text. A reply that is not ok is recorded as a
  // failure, but its body is still returned so the test can go on comparing.
  static std::string call(app::App& app, std::string_view name, std::string_view args) {
    app::Reply reply = app::dispatch(app, name, args);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.body;
    return reply.body;
  }

  // The campaigns of library.json as saved, or nothing when there is no readable file.
  static std::optional<std::vector<Campaign>> saved_campaigns() {
    // Reads library.json from the data directory. It returns nothing when the file cannot be
    // opened or does not parse, so tests can tell "never saved" apart from "saved with no
    // campaigns".
    std::ifstream in(fs::path(platform::data_directory()) / "library.json", std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto library = library::from_json(text.str());
    if (!library) return std::nullopt;
    return library->campaigns;
  }

  fs::path home_;
  // Each name is a string literal from SetUp's list, so the stored pointers stay valid until
  // TearDown.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The name mixes markup, quotes, a character outside the Basic Multilingual Plane, a backslash and
// U+2028, and it must come back unchanged both in the reply and on disk. Languages are kept as
// given: the unknown code and the duplicate "en" both stay.
TEST_F(CampaignCommands, CreateKeepsTextExactlyAndSaves) {
  app::App app{library::Library{}};
  std::string name = "<script>alert(\"x\")</script> Ünï 𝒜 \\ \u2028";
  json::Writer args;
  args.begin_object().key("name").string(name).key("languages").begin_array();
  for (const char* code : {"en", "xx-Unknown", "en"}) args.string(code);
  args.end_array().end_object();
  std::int64_t before = app::now_seconds();
  // A first campaign is created beforehand so the reply, which lists every campaign, puts the new
  // one second.
  call(app, "create_campaign", R"({"name":"first","languages":[]})");
  auto answer = campaigns_in(call(app, "create_campaign", args.text()));
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[1].name, name);
  EXPECT_EQ(answer[1].languages, (std::vector<std::string>{"en", "xx-Unknown", "en"}));
  EXPECT_EQ(answer[1].roles.size(), 3u);
  ASSERT_EQ(answer[1].id.substr(0, 1), "c");
  // The id's seconds must fall between the clock before the call and createdAt, and createdAt must
  // not be later than now.
  std::int64_t id_seconds = std::stoll(answer[1].id.substr(1));
  EXPECT_GE(id_seconds, before);
  EXPECT_LE(id_seconds, answer[1].created_at);
  EXPECT_LE(answer[1].created_at, app::now_seconds());
  EXPECT_EQ(answer[0].name, "first");
  auto saved = saved_campaigns();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 2u);
  EXPECT_EQ((*saved)[1].name, name);
  EXPECT_EQ(campaigns_in(call(app, "campaigns", "{}")).size(), 2u);
}

// "a" and "c" were both created at second 7, so both have id c7 and both go. An unknown id still
// answers ok with the list unchanged.
TEST_F(CampaignCommands, DeleteRemovesEveryCampaignWithTheId) {
  library::Library stored;
  stored.campaigns = {create("a", {}, 7, 7), create("b", {}, 8, 8), create("c", {}, 7, 7)};
  app::App app{stored};
  auto unchanged = campaigns_in(call(app, "delete_campaign", R"({"id":"c9"})"));
  EXPECT_EQ(unchanged.size(), 3u);
  auto answer = campaigns_in(call(app, "delete_campaign", R"({"id":"c7"})"));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].name, "b");
  ASSERT_TRUE(saved_campaigns());
  EXPECT_EQ(saved_campaigns()->size(), 1u);
}

// Undo of a deletion: the campaign as the list gave it comes back with its id, its content and
// its place; a restore is held to what creating and renaming allow, and never makes two
// campaigns share an id.
TEST_F(CampaignCommands, ADeletedCampaignIsRestoredWholeWithItsId) {
  library::Library stored;
  stored.campaigns = {create("a", {"en"}, 1, 1), create("b", {"en", "fr"}, 2, 2),
                      create("c", {}, 3, 3)};
  app::App app{stored};
  // Gives the campaign an assignment, so the restore has content beyond the presets to carry back.
  call(app, "assign_family", R"({"id":"c2","roleId":"body","language":"fr","family":"Fam"})");
  const std::string before = call(app, "campaigns", "{}");
  const std::string b = json_of(campaigns_in(before)[1]);
  EXPECT_EQ(campaigns_in(call(app, "delete_campaign", R"({"id":"c2"})")).size(), 2u);

  const std::string restored = call(app, "restore_campaign", R"({"campaign":)" + b + "}");
  // The restored list matches the list from before the deletion exactly, so the campaign returns
  // to index 1, between a and c.
  EXPECT_EQ(restored, before);
  auto saved = saved_campaigns();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 3u);
  EXPECT_EQ(json_of((*saved)[1]), b);

  // Returns a copy of b with the first occurrence of `from` replaced. `from` must occur in b:
  // otherwise find yields npos and replace throws.
  auto with = [&](std::string_view from, const std::string& to) {
    std::string text = b;
    return text.replace(text.find(from), from.size(), to);
  };
  std::string languages = R"("languages":[)";
  // Builds 257 "en" entries, one more than the 256 allowed.
  for (int i = 0; i < 257; ++i) languages += i ? R"(,"en")" : R"("en")";
  struct Case {
    std::string campaign;
    const char* problem;
  };
  // The first case is rejected because c2 exists again after the restore above. Each case checks
  // the whole error text after the command and argument prefix.
  const Case cases[] = {
      {b, "has the id of a campaign that exists: c2"},
      {"[]", "must be an object"},
      {R"({"id":"c9"})", "is not a campaign as the campaign list gives it"},
      {with(R"("id":"c2")", R"("id":" ")"), "must have an id"},
      {with(R"("name":"b")", R"("name":"  ")"), "must have a name that is not blank"},
      {with(R"("name":"b")", R"("name":")" + std::string(1025, 'n') + "\""),
       "has a name longer than 1024 bytes"},
      {with(R"("languages":["en","fr"])", languages + "]"), "has more than 256 languages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.campaign.substr(0, 80));
    app::Reply reply = app::dispatch(app, "restore_campaign", R"({"campaign":)" + c.campaign + "}");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, std::string("restore_campaign: argument \"campaign\" ") + c.problem);
  }
  // None of the rejected restores changed the list.
  EXPECT_EQ(call(app, "campaigns", "{}"), before);
}

// Both stored campaigns get id c1 because both were created at second 1. Commands on c1 touch only
// the first one, and c2 does not exist, so assigning to it answers "null".
TEST_F(CampaignCommands, LanguageChangeAndAssignment) {
  library::Library stored;
  stored.faces = {face("r", "Fam", 400, false, {"en", "fr"}), face("b", "Fam", 700, false, {"en"})};
  stored.campaigns = {create("a", {"en", "fr"}, 1, 1), create("b", {"en", "fr"}, 1, 1)};
  app::App app{stored};
  EXPECT_EQ(call(app, "assign_family",
                 R"({"id":"c2","roleId":"headline","language":"en","family":"Fam"})"),
            "null");
  std::string view = call(app, "assign_family",
                          R"({"id":"c1","roleId":"headline","language":"fr","family":"Fam"})");
  EXPECT_NE(view.find(R"("assignments":{"headline|fr":"Fam"})"), std::string::npos) << view;
  // Only "r" lists fr, and headline needs bold too. With no bold for fr, nothing settles out of 3
  // × 2 = 6 cells.
  EXPECT_TRUE(view.ends_with(R"(,"complete":0,"total":6})")) << view;  // fr has no bold face
  view = call(app, "assign_family",
              R"({"id":"c1","roleId":"headline","language":"en","family":"Fam"})");
  // Both faces list en, giving headline its 400 and 700, so headline|en is the one settled cell.
  EXPECT_TRUE(view.ends_with(R"(,"complete":1,"total":6})")) << view;
  EXPECT_EQ(call(app, "campaign_grid", R"({"id":"c1"})"), view);
  // Clearing a cell that holds nothing changes nothing and still answers the view.
  EXPECT_EQ(
      call(app, "assign_family", R"({"id":"c1","roleId":"body","language":"en","family":null})"),
      view);
  EXPECT_EQ(call(app, "campaign_grid", R"({"id":"nope"})"), "null");

  auto answer =
      campaigns_in(call(app, "set_campaign_languages", R"({"id":"c1","languages":["en"]})"));
  // Removing fr drops headline|fr from the first c1 and leaves headline|en, while the second c1
  // keeps both languages.
  ASSERT_EQ(answer.size(), 2u);  // the second campaign with the id is untouched
  EXPECT_EQ(answer[0].assignments, (std::map<std::string, std::string>{{"headline|en", "Fam"}}));
  EXPECT_EQ(answer[1].languages, (std::vector<std::string>{"en", "fr"}));
  auto saved = saved_campaigns();
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)[0].assignments, answer[0].assignments);
  // An unknown id changes nothing, and the reply is still the full list.
  auto same = campaigns_in(call(app, "set_campaign_languages", R"({"id":"c0","languages":[]})"));
  EXPECT_EQ(same[0].languages, (std::vector<std::string>{"en"}));
}

// Each case has a wrong type, a missing key or an out-of-range value. All are refused, and
// afterwards no campaign exists and no library.json was written.
TEST_F(CampaignCommands, BadArgumentsChangeNothing) {
  app::App app{library::Library{}};
  struct Case {
    const char* command;
    const char* args;
  };
  const Case cases[] = {
      {"create_campaign", R"({"name":"x","languages":"en"})"},
      {"create_campaign", R"({"languages":["en"]})"},
      {"create_campaign", R"({"name":"x","languages":["en",1]})"},
      {"assign_family", R"({"id":"c1","roleId":"body","language":"en","family":3})"},
      {"coverage_matrix", R"({"languages":["en"]})"},
      {"coverage_matrix", R"({"languages":["en"],"limit":-1})"},
      {"proof_campaign", R"({"id":"c1","roleId":"body","text":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_FALSE(app::dispatch(app, c.command, c.args).ok);
  }
  EXPECT_EQ(call(app, "campaigns", "{}"), "[]");
  EXPECT_FALSE(saved_campaigns());
}

TEST_F(CampaignCommands, AFailedSaveLosesNothing) {
  // A regular file named .local in the new HOME makes saving fail, which saved_campaigns confirms
  // by finding nothing.
  std::ofstream(home_ / ".local") << "a file where the data folder's parent should be";
  app::App app{library::Library{}};
  // The command still succeeds, and the campaign stays in memory for the later listing.
  auto answer = campaigns_in(call(app, "create_campaign", R"({"name":"kept","languages":["en"]})"));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_FALSE(saved_campaigns());
  auto listed = campaigns_in(call(app, "campaigns", "{}"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "kept");
}

// A stored campaign without assignments, notes or createdAt loads with an empty map, an empty
// string and 0. The unknown "extra" key is ignored. One role times one language makes one cell.
TEST_F(CampaignCommands, StoredCampaignWithoutOptionalKeys) {
  auto stored = library::from_json(
      R"({"campaigns":[{"id":"c5","name":"Old","languages":["en"],"roles":[{"id":"body",)"
      R"("name":"Body","weights":["regular"],"needsItalic":false,"order":0}],"extra":1}]})");
  ASSERT_TRUE(stored);
  app::App app{std::move(*stored)};
  std::string view = call(app, "campaign_grid", R"({"id":"c5"})");
  EXPECT_NE(view.find(R"("assignments":{},"notes":"","createdAt":0})"), std::string::npos) << view;
  EXPECT_TRUE(view.ends_with(R"("complete":0,"total":1})")) << view;
}

// Each chosen face's file is read while proofing: a fixture, a path that does not exist, a file
// that is not a valid font, and a named pipe. Each outcome is reported on its own line. en and ar
// both use the fixture, and its missing characters are listed per language.
TEST_F(CampaignCommands, ProofReadsEachChosenFace) {
  library::Library stored;
  Face lower = face("lower", "Proof Lower", 400);
  lower.path = fixtures() + "/campaign/lower.ttf";
  Face gone = face("gone", "Gone", 400);
  gone.path = (home_ / "vanished.ttf").string();
  Face damaged = face("damaged", "Damaged", 400);
  damaged.path = (home_ / "damaged.ttf").string();
  std::ofstream(damaged.path) << "OTTO and then nothing a font needs";
  Face fifo = face("fifo", "Fifo", 400);
  fifo.path = (home_ / "fifo.ttf").string();
  // A named pipe sits at the font's path, and the proof reports it as not a regular file.
  ASSERT_EQ(::mkfifo(fifo.path.c_str(), 0600), 0);
  stored.faces = {lower, gone, damaged, fifo};
  Campaign c = create("p", {"en", "fr", "de", "ar", "es"}, 1, 1);
  assign(c, "body", "en", "Proof Lower");
  assign(c, "body", "fr", "Gone");
  assign(c, "body", "de", "Damaged");
  assign(c, "body", "ar", "Proof Lower");
  assign(c, "body", "es", "Fifo");
  stored.campaigns = {c};
  app::App app{stored};

  std::string answer = call(app, "proof_campaign", R"({"id":"c1","roleId":"body","text":null})");
  EXPECT_NE(answer.find(R"("family":"Proof Lower","faceId":"lower","missing":["T"],)"
                        R"("unreadable":null})"),
            std::string::npos)
      << answer;
  // A file that cannot be checked is said so, never shown as setting everything.
  EXPECT_NE(answer.find(R"("family":"Gone","faceId":"gone","missing":[],)"
                        R"("unreadable":"its file cannot be read: No such file or directory"})"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find(R"("family":"Damaged","faceId":"damaged","missing":[],)"
                        R"("unreadable":"its file no longer reads as a font: )"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find(R"("family":"Fifo","faceId":"fifo","missing":[],)"
                        R"("unreadable":"its file cannot be read: not a regular file"})"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find(R"("rtl":true,"sample":"نص حكيم له سر قاطع وذو شأن عظيم مكتوب",)"
                        R"("family":"Proof Lower","faceId":"lower","missing":["ن","ص","ح")"),
            std::string::npos);

  // The caller's own text is checked on every line but not repeated in them.
  answer = call(app, "proof_campaign", R"({"id":"c1","roleId":"body","text":"Ab, cÀb"})");
  // Missing characters are listed once each, in order of first appearance: "A", then the comma,
  // then "À". The letters b and c and the space are all present in the fixture.
  EXPECT_NE(answer.find(R"("sample":null,"family":"Proof Lower","faceId":"lower",)"
                        R"("missing":["A",",","À"],"unreadable":null})"),
            std::string::npos)
      << answer;
  EXPECT_EQ(answer.find("Ab, c"), std::string::npos) << answer;
  // An unknown campaign id gives an empty list of lines, not an error.
  EXPECT_EQ(call(app, "proof_campaign", R"({"id":"c9","roleId":"body","text":null})"), "[]");
}

// 600 one-face families plus a dot-prefixed family and an empty-named family, each with two faces.
// Limit 0 is raised to one row, and limits above 500 are cut to 500. The empty name is not treated
// as hidden and ranks first, since its two faces break the tie on fullCount.
TEST_F(CampaignCommands, MatrixLeavesOutHiddenFamiliesAndClampsTheLimit) {
  library::Library stored;
  for (int i = 0; i < 600; ++i)
    stored.faces.push_back(face("f" + std::to_string(i), "F" + std::to_string(i), 400));
  stored.faces.push_back(face("h1", ".Hidden", 400));
  stored.faces.push_back(face("h2", ".Hidden", 700));
  stored.faces.push_back(face("e1", "", 400));
  stored.faces.push_back(face("e2", "", 700));
  app::App app{stored};
  auto rows = [&](std::string_view args) {
    std::string answer = call(app, "coverage_matrix", args);
    simdjson::dom::parser parser;
    simdjson::dom::array array;
    EXPECT_FALSE(parser.parse(answer).get_array().get(array));
    return std::make_pair(array.size(), answer);
  };
  auto [one, top] = rows(R"({"languages":["en"],"limit":0})");
  EXPECT_EQ(one, 1u);
  EXPECT_EQ(top, R"([{"family":"","levels":["full"],"fullCount":1,"weights":2}])");
  EXPECT_EQ(rows(R"({"languages":["en"],"limit":1000})").first, 500u);
  auto [all, text] = rows(R"({"languages":["en"],"limit":500})");
  EXPECT_EQ(all, 500u);
  EXPECT_EQ(text.find(".Hidden"), std::string::npos);
  // No requested languages means no rows, whatever the limit.
  EXPECT_EQ(rows(R"({"languages":[],"limit":10})").second, "[]");
}

}  // namespace
}  // namespace kw::campaign
