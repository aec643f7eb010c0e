// Copies of a face: the digests the scan keeps with the file stamps, identical copies and
// versions told apart, the attention and notes of the snapshot, the duplicates command, and
// matches and the coverage matrix counting a face once.
#include <gtest/gtest.h>
#include <simdjson.h>
#include <unistd.h>

#include <filesystem>

#include "commands/commands.h"
#include "library/library.h"
#include "state/app.h"
#include "support/calls.h"
#include "support/temporary_user.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;

fs::path edition(int n) {
  return fs::path(KW_FIXTURES) / "copies" / ("Edition-" + std::to_string(n) + ".ttf");
}

void copy_to(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to);
}

std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

// A stamp is trusted once its file has not changed for a second.
void let_stamps_settle() { ::usleep(1'100'000); }

TEST(CopyDigests, TakenOnceForFilesOfTheSameSizeAndKeptWithTheStamps) {
  testing::TempFolder dir;
  for (const char* name : {"a/Edition.ttf", "b/Edition.ttf"}) copy_to(edition(1), dir / name);
  copy_to(edition(2), dir / "c/Edition.ttf");  // another size: nothing to compare it with
  let_stamps_settle();
  auto files = library::find_font_files({dir.path().string()}, {});
  library::ScanProgress progress;
  auto first = library::rescan_files(files, {}, {}, {}, progress);
  EXPECT_EQ(first.hashed, (std::vector<std::string>{dir / "a/Edition.ttf", dir / "b/Edition.ttf"}));
  ASSERT_EQ(first.stamps.size(), 3u);
  EXPECT_EQ(first.stamps[0].digest, first.stamps[1].digest);
  EXPECT_EQ(first.stamps[0].digest.size(), 32u);
  EXPECT_TRUE(first.stamps[2].digest.empty());

  // Unchanged files are neither read nor digested again.
  auto again = library::rescan_files(files, first.stamps, {}, {}, progress);
  EXPECT_TRUE(again.read.empty());
  EXPECT_TRUE(again.hashed.empty());
  EXPECT_EQ(again.stamps, first.stamps);

  // A library.json written before digests were kept loads; its files' faces are not read
  // again, only the digests are taken.
  library::Library stored;
  stored.file_stamps = first.stamps;
  EXPECT_EQ(library::from_json(*library::to_json(stored))->file_stamps, first.stamps);
  for (auto& stamp : stored.file_stamps) stamp.digest.clear();
  auto loaded = library::from_json(*library::to_json(stored));
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->file_stamps.size(), 3u);
  auto older = library::rescan_files(files, loaded->file_stamps, {}, {}, progress);
  EXPECT_TRUE(older.read.empty());
  EXPECT_EQ(older.hashed.size(), 2u);
  EXPECT_EQ(older.stamps, first.stamps);
}

// One user whose font folder fontconfig reads, and a watched folder outside every font folder.
class Copies : public ::testing::Test {
 protected:
  Copies() { user_.store_library(elsewhere()); }

  fs::path fonts() const { return user_.path() / "data/fonts"; }
  fs::path elsewhere() const { return user_.path() / "old"; }

  // Scans both folders and answers the snapshot.
  simdjson::dom::element scan(App& app) {
    call(app, "add_folder", R"({"path":")" + fonts().string() + R"("})");
    return call(app, "rescan", "{}");
  }

  static std::vector<std::string> keys(simdjson::dom::object object) {
    std::vector<std::string> out;
    for (auto field : object) out.emplace_back(field.key);
    return sorted(out);
  }

  static std::string text(simdjson::dom::element e) { return std::string(e.get_string().value()); }

  testing::TemporaryUser user_;
  testing::Calls call;
};

TEST_F(Copies, IdenticalCopyOutsideFontconfigIsANoteNotAConflict) {
  copy_to(edition(1), fonts() / "Edition.ttf");
  copy_to(edition(1), elsewhere() / "Edition.ttf");
  App app = App::create();
  auto snapshot = scan(app);
  const std::string system = testing::id_of(app, "data/fonts/Edition.ttf");
  const std::string copy = testing::id_of(app, "old/Edition.ttf");
  EXPECT_EQ(snapshot["needsAttention"].get_array().size(), 0u);
  EXPECT_EQ(keys(snapshot["notes"].get_object()), sorted({system, copy}));
  EXPECT_EQ(text(snapshot["notes"][copy]), "Copy of the font in " + fonts().string());
  EXPECT_EQ(text(snapshot["notes"][system]), "A switched-off copy is in " + elsewhere().string());
  for (auto face : snapshot["faces"].get_array()) {
    EXPECT_EQ(simdjson::to_string(face["copies"]),
              R"({"group":")" + system + R"(","count":2,"kind":"identical"})");
  }

  auto groups = call(app, "duplicates", "{}")["groups"].get_array();
  ASSERT_EQ(groups.size(), 1u);
  auto group = groups.at(0);
  EXPECT_EQ(text(group["kind"]), "identical");
  EXPECT_EQ(group["differs"].get_array().size(), 0u);
  // Only the font folder's copy is listed by fontconfig.
  const std::pair<std::string, bool> seen[] = {{system, true}, {copy, false}};
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(seen[k].first);
    auto found = group["copies"].at(k);
    EXPECT_EQ(text(found["id"]), seen[k].first);
    EXPECT_EQ(found["seen"].get_bool().value(), seen[k].second);
    EXPECT_EQ(text(found["version"]), "Version 1.000");
    EXPECT_EQ(found["date"].get_int64().value(), 1'500'000'000);
  }
  EXPECT_EQ(text(group["copies"].at(1)["sameAs"]), system);

  // Both seen by applications: the same bytes are no conflict either, only a note; fontconfig
  // gives applications one of the two.
  snapshot = call(app, "set_active", R"({"ids":[")" + copy + R"("],"on":true})")["snapshot"];
  EXPECT_EQ(snapshot["needsAttention"].get_array().size(), 0u);
  EXPECT_TRUE(text(snapshot["notes"][copy]).starts_with("The same font is installed twice"));
  group = call(app, "duplicates", "{}")["groups"].at(0);
  EXPECT_TRUE(group["fontconfigGives"]["isACopy"].get_bool().value());
  int given = 0;
  for (auto found : group["copies"].get_array()) {
    EXPECT_TRUE(found["seen"].get_bool().value());
    given += found["given"].get_bool().value() ? 1 : 0;
  }
  EXPECT_EQ(given, 1);
}

TEST_F(Copies, VersionsBothSeenByApplicationsNeedAttention) {
  copy_to(edition(2), fonts() / "Edition.ttf");
  copy_to(edition(1), elsewhere() / "Edition.ttf");
  App app = App::create();
  auto snapshot = scan(app);
  const std::string newer = testing::id_of(app, "data/fonts/Edition.ttf");
  const std::string older = testing::id_of(app, "old/Edition.ttf");
  EXPECT_EQ(snapshot["needsAttention"].get_array().size(), 0u);
  EXPECT_EQ(text(snapshot["notes"][older]), "Another version is in " + fonts().string());

  snapshot = call(app, "set_active", R"({"ids":[")" + older + R"("],"on":true})")["snapshot"];
  EXPECT_EQ(keys(snapshot["attentionReasons"].get_object()), sorted({newer, older}));
  EXPECT_EQ(text(snapshot["attentionReasons"][older]),
            "Another version of this font is also installed, in " + fonts().string() +
                ", so applications may get either one. Switch off the version you do not want.");
  EXPECT_EQ(simdjson::to_string(snapshot["conflicts"]), R"(["Edition-Regular"])");
  EXPECT_EQ(keys(snapshot["notes"].get_object()), std::vector<std::string>{});

  auto group = call(app, "duplicates", "{}")["groups"].at(0);
  EXPECT_EQ(text(group["kind"]), "versions");
  EXPECT_EQ(simdjson::to_string(group["differs"]), R"(["version","date","size","glyphCount"])");
  EXPECT_EQ(text(group["copies"].at(0)["version"]), "Version 2.000");
  EXPECT_EQ(text(group["copies"].at(1)["version"]), "Version 1.000");
  EXPECT_TRUE(group["copies"].at(1)["sameAs"].is_null());
  EXPECT_EQ(group["copies"].at(1)["seen"].get_bool().value(), true);  // switched on
}

TEST_F(Copies, MatchesAndTheCoverageMatrixCountAFaceOnce) {
  copy_to(edition(1), elsewhere() / "a/Edition.ttf");
  copy_to(edition(1), elsewhere() / "b/Edition.ttf");
  copy_to(edition(2), elsewhere() / "c/Edition.ttf");
  App app = App::create();
  call(app, "rescan", "{}");
  const std::string a = testing::id_of(app, "a/Edition.ttf");
  const std::string c = testing::id_of(app, "c/Edition.ttf");
  std::vector<std::string> ranked;
  for (auto row : call(app, "matches_for", R"({"id":")" + a + R"(","limit":10})").get_array())
    ranked.push_back(text(row["id"]));
  EXPECT_EQ(ranked, std::vector<std::string>{c});  // never a's own copy in b
  auto rows = call(app, "coverage_matrix", R"({"languages":["en"],"limit":10})").get_array();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.at(0)["weights"].get_uint64().value(), 2u);  // a (standing for b) and c
}

}  // namespace
}  // namespace kw::app
