// The snapshot a page starts with: the library's first families, whole, enough for the first
// screen of the list.
#include "commands/first_families.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/views.h"

namespace kw::app {
namespace {

using library::Face;

Face face(std::string family, std::string style) {
  Face f;
  f.id = family + "-" + style;
  f.path = "/fonts/" + f.id + ".ttf";
  f.family = std::move(family);
  f.style = std::move(style);
  f.postscript_name = f.id;
  return f;
}

// Faces in the library's order: the system's internal family first, as it sorts.
library::Library fixture() {
  library::Library lib;
  lib.faces = {face(".SF NS", "Regular"), face("Alpha", "Regular"), face("Alpha", "Bold"),
               face("Alpha", "Italic"),   face("Beta", "Regular"),  face("Gamma", "Regular"),
               face("Gamma", "Bold")};
  lib.activated = {"/fonts/Alpha-Bold.ttf", "/fonts/Gamma-Bold.ttf"};
  lib.watched_folders = {"/fonts"};
  // Each file's stamp as the last scan stored it, by path.
  for (const auto& f : lib.faces) lib.file_stamps.push_back({f.path, f.path.size(), 1, 2, 3, 4});
  std::sort(lib.file_stamps.begin(), lib.file_stamps.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  return lib;
}

std::vector<std::string> ids(const library::Library& lib) {
  std::vector<std::string> out;
  for (const auto& f : lib.faces) out.push_back(f.id);
  return out;
}

TEST(FirstFamilies, WholeFamiliesUntilEnoughFacesWithoutTheSystemsInternalOnes) {
  struct Case {
    std::size_t faces;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> alpha = {"Alpha-Regular", "Alpha-Bold", "Alpha-Italic"};
  const Case cases[] = {
      {0, {}},
      {1, alpha},
      {3, alpha},
      {4, {"Alpha-Regular", "Alpha-Bold", "Alpha-Italic", "Beta-Regular"}},
      {5,
       {"Alpha-Regular", "Alpha-Bold", "Alpha-Italic", "Beta-Regular", "Gamma-Regular",
        "Gamma-Bold"}},
      {100,
       {"Alpha-Regular", "Alpha-Bold", "Alpha-Italic", "Beta-Regular", "Gamma-Regular",
        "Gamma-Bold"}},
  };
  library::Library lib = fixture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faces);
    library::Library first = first_families(lib, c.faces);
    EXPECT_EQ(ids(first), c.expected);
    EXPECT_EQ(first.watched_folders, lib.watched_folders);
    for (const auto& f : first.faces) {
      EXPECT_EQ(library::is_active(first, f), library::is_active(lib, f)) << f.id;
      const auto* stamp = known_stamp(first, f.path);
      ASSERT_NE(stamp, nullptr) << f.id;
      EXPECT_EQ(*stamp, *known_stamp(lib, f.path));
    }
  }
}

TEST(FirstFamilies, FamiliesThatDifferOnlyInCaseStayTogether) {
  // The library orders faces by lower-cased family, then weight: the two spellings interleave.
  library::Library lib;
  lib.faces = {face("Delta", "Regular"), face("DELTA", "Regular"), face("Delta", "Bold"),
               face("Epsilon", "Regular")};
  lib.faces[2].weight = 700;
  EXPECT_EQ(ids(first_families(lib, 1)),
            (std::vector<std::string>{"Delta-Regular", "DELTA-Regular", "Delta-Bold"}));
}

// The face ids a snapshot lists, in its order.
std::vector<std::string> snapshot_ids(simdjson::dom::element snapshot) {
  std::vector<std::string> out;
  for (auto f : snapshot["faces"].get_array()) out.emplace_back(f["id"].get_string().value());
  return out;
}

TEST(FirstFamilies, TheStartSnapshotSaysWhetherItHoldsTheWholeLibrary) {
  struct Case {
    bool internal_family;
    std::size_t faces;
    bool complete;
    std::size_t listed;
  };
  const Case cases[] = {
      {true, 4, false, 4},    // more families follow
      {true, 100, false, 6},  // the system's internal family is left out
      {false, 100, true, 6},  // every face: the library's own snapshot
      {false, 6, true, 6},    // exactly every face
      {false, 0, false, 0},   // nothing asked for
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.internal_family << " " << c.faces);
    library::Library lib = fixture();
    if (!c.internal_family) lib.faces.erase(lib.faces.begin());
    App app(std::move(lib));
    Reply reply = dispatch(app, "start_snapshot", R"({"faces":)" + std::to_string(c.faces) + "}");
    ASSERT_TRUE(reply.ok) << reply.body;
    simdjson::dom::parser parser;
    simdjson::dom::element answer = parser.parse(reply.body);
    EXPECT_EQ(answer["complete"].get_bool().value(), c.complete);
    EXPECT_EQ(snapshot_ids(answer["snapshot"]).size(), c.listed);
    if (c.complete) {
      EXPECT_EQ(reply.body, R"({"complete":true,"snapshot":)" + snapshot(app) + "}");
    }
  }
}

TEST(FirstFamilies, TheStartSnapshotNeedsItsCount) {
  App app(fixture());
  EXPECT_FALSE(dispatch(app, "start_snapshot", "{}").ok);
  EXPECT_FALSE(dispatch(app, "start_snapshot", R"({"faces":-1})").ok);
}

}  // namespace
}  // namespace kw::app
