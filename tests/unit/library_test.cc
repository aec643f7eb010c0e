// The stored form of the library, the path order and the library queries.
#include "library/library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace kw::library {
namespace {

// Builds a Face with weight 400, upright and style "Regular" unless told otherwise, and derives
// postscript_name as family, "-", style: face("1", "/f/1", "Inter") gets "Inter-Regular", which
// the copy tests below depend on to make every Inter face share one name.
Face face(std::string id, std::string path, std::string family, std::uint16_t weight = 400,
          bool italic = false, std::string style = "Regular") {
  Face f;
  f.id = std::move(id);
  f.path = std::move(path);
  f.family = std::move(family);
  f.weight = weight;
  f.italic = italic;
  f.style = std::move(style);
  f.postscript_name = f.family + "-" + f.style;
  return f;
}

// Puts awkward values in every part of the stored form: a family with a quote and a newline that
// must be escaped, an x_height left empty so it is written as null, a negative date_added, an
// instance with no PostScript name, and activated paths given out of order.
Library sample_library() {
  Library lib;
  Face a = face("aaaaaaaaaaaaaaaaaaaaaaaa", "/fonts/A.ttf", "Café \"Quoted\"\n");
  a.cap_height = 0.7f;
  a.x_height = std::nullopt;
  a.axes = {{"wght", "Weight", 100, 400, 900}};
  a.instances = {{"Bold", "A-Bold", {700}}, {"Thin", std::nullopt, {100}}};
  a.tables = {"cmap", "glyf"};
  a.languages_full = {"en"};
  a.tags = {"display"};
  a.date_added = -5;
  lib.faces.push_back(a);
  lib.activated = {"/fonts/B.ttf", "/fonts/A.ttf"};
  lib.watched_folders = {"/fonts", "/more"};
  // Assignments are keyed by role and language joined with '|', and are given here in the order
  // they are later expected to be written.
  Campaign c{"c1", "Launch", {"en", "ar"}, {}, {{"body|ar", "Noto"}, {"body|en", "Inter"}}, "n", 9};
  c.roles = {{"body", "Body", {WeightSlot::regular, WeightSlot::bold}, true, 1}};
  lib.campaigns.push_back(c);
  lib.last_scan = 1234;
  lib.version = 7;
  return lib;
}

// Writing what was read back must give the very same text, so the writer may not depend on
// anything but the library's values.
TEST(StoredLibrary, RoundTripKeepsEveryFieldAndTheText) {
  auto text = to_json(sample_library());
  ASSERT_TRUE(text);
  auto back = from_json(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(to_json(*back), text);
  EXPECT_EQ(back->faces[0].family, "Café \"Quoted\"\n");
  EXPECT_EQ(back->faces[0].cap_height, 0.7f);
  EXPECT_FALSE(back->faces[0].x_height);
  EXPECT_EQ(back->version, 7u);
  EXPECT_EQ(back->campaigns[0].assignments.at("body|ar"), "Noto");
}

TEST(StoredLibrary, WritesCompactOrderedForm) {
  Library lib;
  // activated is ordered and deduplicated by path components, so "/a/y.ttf/" is the same entry as
  // "/a/y.ttf" and only two paths are written, "/a" ones first.
  lib.activated = {"/b/x.ttf", "/a/y.ttf", "/a/y.ttf/"};
  // Keys come in a fixed order with no whitespace; an empty last_scan is written as null, and
  // fileStamps and namesLeftOut are written even for an empty library.
  EXPECT_EQ(*to_json(lib), R"({"faces":[],"activated":["/a/y.ttf","/b/x.ttf"],"watchedFolders":[],)"
                           R"("campaigns":[],"lastScan":null,"version":0,)"
                           R"("fileStamps":{"scanner":1,"files":[]},"namesLeftOut":[]})");
  Library one = sample_library();
  std::string text = *to_json(one);
  // Floats are written in their shortest form, so 0.7f appears as 0.7 and not as its longer double
  // expansion, while axis values always carry a ".0".
  EXPECT_NE(text.find(R"("capHeight":0.7,"xHeight":null,"axes":[{"tag":"wght","name":"Weight",)"
                      R"("min":100.0,"default":400.0,"max":900.0}])"),
            std::string::npos);
  EXPECT_NE(text.find(R"("assignments":{"body|ar":"Noto","body|en":"Inter"})"), std::string::npos);
  EXPECT_NE(text.find(R"("family":"Café \"Quoted\"\n")"), std::string::npos);
}

TEST(StoredLibrary, FloatsAreShortestRoundTrip) {
  // These values have no short exact decimal or sit at the edges (a third, a tiny value, a
  // negative zero); each must read back to the same float.
  for (float value : {0.7f, 0.1f, 1.0f / 3.0f, 700.0f, 0.000123f, -0.0f}) {
    SCOPED_TRACE(value);
    Library lib;
    lib.faces.push_back(face("a", "/a.ttf", "A"));
    lib.faces[0].cap_height = value;
    auto back = from_json(*to_json(lib));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->faces[0].cap_height, value);
  }
}

// A path byte that is not valid UTF-8 makes to_json return an empty result rather than write text.
TEST(StoredLibrary, InvalidUtf8PathFailsTheWrite) {
  Library lib;
  lib.faces.push_back(face("a", std::string("/fonts/\xff.ttf"), "A"));
  EXPECT_FALSE(to_json(lib));
}

TEST(StoredLibrary, ReadingRules) {
  std::string face_json = *to_json([] {
    Library l;
    l.faces.push_back(face("a", "/a.ttf", "A"));
    return l;
  }());
  // `{"faces":[` is 10 characters long, so the slice starts at the face's opening brace and stops
  // just before the closing bracket of the faces array.
  face_json = face_json.substr(10, face_json.find("],\"activated\"") - 10);  // the face object
  auto with_face = [&](std::string f) { return R"({"faces":[)" + f + "]}"; };
  // Each `from` must occur in the face text: if find returned npos, replace would throw instead of
  // building a case.
  auto replace = [&](std::string from, std::string to) {
    std::string f = face_json;
    f.replace(f.find(from), from.size(), to);
    return with_face(f);
  };
  // The face with its first key moved to the end: read out of the order it is written in.
  auto id_last = [&] {
    std::string f = face_json;
    std::size_t comma = f.find(',');
    std::string id = f.substr(1, comma - 1);
    f.erase(1, comma);
    f.insert(f.size() - 1, "," + id);
    return with_face(f);
  };
  struct Case {
    const char* name;
    std::string text;
    bool readable;
  };
  // readable is whether from_json returns a value. Unknown keys are skipped, keys may come in any
  // order, and a nullable key such as capHeight may be missing. A required key such as tags may
  // not be missing. A key repeated anywhere is rejected, and so are numbers out of range or given
  // as text.
  const Case cases[] = {
      {"empty object", "{}", true},
      {"whitespace after", "{} \n", true},
      {"text after", "{} x", false},
      {"not json", "hello", false},
      {"truncated", R"({"faces":[)", false},
      {"array", "[]", false},
      {"face as stored", with_face(face_json), true},
      {"unknown key in face", replace(R"("id")", R"("extra":[1],"id")"), true},
      {"unknown top-level key", R"({"future":{"a":1}})", true},
      {"face without tags", replace(R"(,"tags":[])", ""), false},
      {"face without capHeight", replace(R"("capHeight":null,)", ""), true},
      {"duplicate key", replace(R"("index":0)", R"("index":0,"index":1)"), false},
      {"first key repeated after the last",
       replace(R"("protected":false)", R"("protected":false,"id":"b")"), false},
      {"first key repeated at once", replace(R"("id":"a")", R"("id":"a","id":"b")"), false},
      {"keys in another order", id_last(), true},
      {"keys in another order, one repeated",
       [&] {
         std::string f = id_last();
         // 9 is the length of `"index":0`, so only that pair is doubled.
         f.replace(f.find(R"("index":0)"), 9, R"("index":0,"index":1)");
         return f;
       }(),
       false},
      {"duplicate top-level key", R"({"version":1,"version":1})", false},
      {"index -1", replace(R"("index":0)", R"("index":-1)"), false},
      {"weight 70000", replace(R"("weight":400)", R"("weight":70000)"), false},
      {"weight as text", replace(R"("weight":400)", R"("weight":"400")"), false},
      {"unknown format", replace(R"("unsupported")", R"("woff")"), false},
      {"lastScan null", R"({"lastScan":null})", true},
      {"version negative", R"({"version":-1})", false},
      {"activated duplicate", R"({"activated":["/a","/a"]})", true},
      {"campaign without optional keys",
       R"({"campaigns":[{"id":"c","name":"n","languages":[],"roles":[]}]})", true},
      {"role without needsItalic",
       R"({"campaigns":[{"id":"c","name":"n","languages":[],"roles":[{"id":"b","name":"B","weights":[],"order":0}]}]})",
       false},
      {"role with unknown weight",
       R"({"campaigns":[{"id":"c","name":"n","languages":[],"roles":[{"id":"b","name":"B","weights":["thin"],"needsItalic":false,"order":0}]}]})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(from_json(c.text).has_value(), c.readable) << c.text;
  }
}

// Missing keys take defaults, while duplicate activated paths are merged: "/b", "/a", "/b" leaves
// two entries with "/a" first.
TEST(StoredLibrary, AbsentKeysTakeTheirDefaults) {
  auto lib = from_json(R"({"activated":["/b","/a","/b"],"campaigns":[{"id":"c","name":"n",)"
                       R"("languages":["en"],"roles":[]}]})");
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->activated.size(), 2u);
  EXPECT_EQ(*lib->activated.begin(), "/a");
  EXPECT_FALSE(lib->last_scan);
  EXPECT_EQ(lib->campaigns[0].notes, "");
  EXPECT_EQ(lib->campaigns[0].created_at, 0);
  EXPECT_TRUE(lib->campaigns[0].assignments.empty());
}

TEST(Paths, ComponentOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // order is the sign of compare. Paths are compared component by component, not byte by byte.
  // "/a-b/x" is after "/a/x" because "a" is a prefix of "a-b", although '-' is a smaller byte than
  // '/'. Empty parts, inner "." and trailing slashes are ignored, and an absolute path sorts
  // before a relative one.
  const Case cases[] = {
      {"/a/b", "/a/b/", 0},
      {"/a//b", "/a/b", 0},
      {"/a/b", "/a/c", -1},
      {"/a/b", "/a/b/c", -1},
      {"/a/b c", "/a/b/c", 1},
      {"/Z", "/a", -1},
      {"/a", "a", -1},
      {"/a/./b", "/a/b", 0},
      {"/a-b/x", "/a/x", 1},
      {"/f/x//y/a", "/f/x/y/b", -1},
      {"/f/x/./y", "/f/x/y", 0},
      {"./a/b", "./a/c", -1},
      {"/f/ab", "/f/a/b", 1},
      {"/f/a.", "/f/a/", 1},
      {"/", "//", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto order = paths::compare(c.a, c.b);
    // Folds whatever compare returns into -1, 0 or 1 so it can be matched against the table.
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order);
  }
  EXPECT_TRUE(paths::inside("/Library/Fonts/A.ttf", "/Library/Fonts"));
  EXPECT_TRUE(paths::inside("/Library/Fonts/A.ttf", "/Library/Fonts/"));
  // inside matches whole components, so "FontsOld" is not inside "Fonts".
  EXPECT_FALSE(paths::inside("/Library/FontsOld/A.ttf", "/Library/Fonts"));
}

// Paths as lists of components, the order compare must agree with whatever the paths share.
std::vector<std::pair<int, std::string>> components(const std::string& path) {
  // The numbers rank kinds before names: 0 for the root, 1 for a leading ".", 2 for "..", 3 for a
  // name. Pair comparison then puts an absolute path before any relative one, and ".." before any
  // name.
  std::vector<std::pair<int, std::string>> out;
  if (path.starts_with('/')) out.emplace_back(0, "/");
  std::size_t start = 0;
  // `<=` lets the loop take the part after the last slash; the min turns npos into the end of the
  // text.
  while (start <= path.size()) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, end - start);
    // A "." counts only as the very first component, so "./a" and "a" differ, while "/a/./b"
    // matches "/a/b".
    if (part == "." && start == 0)
      out.emplace_back(1, part);
    else if (part == "..")
      out.emplace_back(2, part);
    else if (!part.empty() && part != ".")
      out.emplace_back(3, part);
    start = end + 1;
  }
  return out;
}

TEST(Paths, CompareAgreesWithComponentListsOnRandomPaths) {
  // The fixed seed makes every run draw the same paths. The alphabet produces empty parts, ".",
  // "..", spaces and dashes, the cases where component order and byte order disagree.
  std::mt19937 random(7);
  auto path = [&] {
    std::string text;
    for (int n = std::uniform_int_distribution(0, 9)(random); n > 0; --n)
      text += "ab/.- "[random() % 6];
    return text;
  };
  for (int i = 0; i < 20000; ++i) {
    // Odd rounds make b absolute like a; even rounds make b relative, so absolute and relative
    // paths are compared too.
    std::string a = "/x/y" + path(), b = i % 2 ? "/x/y" + path() : path();
    auto expected = components(a) <=> components(b);
    ASSERT_EQ(paths::compare(a, b), expected) << a << " vs " << b;
    // normal must make two paths equal exactly when compare finds them equal, and is_normal must
    // hold exactly for the paths normal leaves unchanged.
    ASSERT_EQ(paths::normal(a) == paths::normal(b), expected == 0) << a << " vs " << b;
    ASSERT_EQ(paths::is_normal(b), paths::normal(b) == b) << b;
  }
}

// Families are grouped by exact family text, so "inter" forms a second group. Within "Inter", 400
// upright (3) comes before 400 italic (2), which comes before 700 (1).
TEST(Queries, FamiliesSortByWeightUprightFirstThenStyle) {
  Library lib;
  lib.faces = {face("1", "/f/1", "Inter", 700), face("2", "/f/2", "Inter", 400, true, "Italic"),
               face("3", "/f/3", "Inter", 400), face("4", "/f/4", "inter", 400)};
  auto groups = families(lib);
  ASSERT_EQ(groups.size(), 2u);
  std::vector<std::string> order;
  for (const Face* f : groups.at("Inter")) order.push_back(f->id);
  EXPECT_EQ(order, (std::vector<std::string>{"3", "2", "1"}));
}

TEST(Queries, PartlyActiveFamiliesAndCopies) {
  Library lib;
  lib.faces = {face("1", "/f/coll.ttc", "Inter"), face("2", "/f/coll.ttc", "Inter"),
               face("3", "/f/other.ttf", "Inter"), face("4", "/g/Inter.ttf", "Inter")};
  lib.faces[3].postscript_name = lib.faces[2].postscript_name;  // the same name in two files
  EXPECT_TRUE(partially_active_families(lib).empty());
  // Activation goes by file, so one activated collection makes both of its faces active, while the
  // other Inter files stay inactive.
  lib.activated = {"/f/coll.ttc"};
  EXPECT_EQ(partially_active_families(lib), std::vector<std::string>{"Inter"});
  EXPECT_TRUE(is_active(lib, lib.faces[1]));
  // An activated path with a doubled slash and a trailing slash still names the collection,
  // because paths match by their components.
  lib.activated = {"/f//coll.ttc/"};  // the same file, spelled otherwise
  EXPECT_EQ(active_faces(lib), (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(partially_active_families(lib), std::vector<std::string>{"Inter"});
  lib.activated = {"/f/coll.ttc", "/f/other.ttf", "/g/Inter.ttf"};
  EXPECT_TRUE(partially_active_families(lib).empty());

  auto found = copy_groups(lib);
  ASSERT_EQ(found.size(), 1u);  // every face is Inter-Regular, in three distinct files
  EXPECT_EQ(found[0].faces, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(found[0].kind, CopyKind::versions);  // no digests: no two files known the same
  // Two faces whose paths differ only in spelling are one file, not copies.
  lib.faces = {face("1", "/f/coll.ttc", "Inter"), face("2", "/f//coll.ttc", "Inter")};
  EXPECT_TRUE(copy_groups(lib).empty());
  // Faces with no PostScript name are never grouped as copies.
  lib.faces = {face("1", "/f/a.ttf", ""), face("2", "/g/b.ttf", "")};  // faces without names
  for (auto& f : lib.faces) f.postscript_name.clear();
  EXPECT_TRUE(copy_groups(lib).empty());
}

TEST(Queries, ScriptsOfAFace) {
  Face f = face("1", "/f", "A");
  f.languages_full = {"en", "fr", "xx"};
  f.languages_partial = {"ru"};
  // Each script is listed once, in sorted order, from both full and partial languages: "en" and
  // "fr" give Latin once, and "xx" adds nothing.
  EXPECT_EQ(scripts(f), (std::vector<std::string_view>{"Cyrillic", "Latin"}));
}

}  // namespace
}  // namespace kw::library
