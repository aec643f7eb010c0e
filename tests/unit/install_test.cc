// Installing font files end to end: files, folders and archives copied into the user's font
// folder and listed at once; non-fonts, damaged fonts and hostile archives refused with their
// reasons and nothing written; clashing names kept apart; files moved to the trash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "archive/archive.h"
#include "base/files.h"
#include "commands/commands.h"
#include "library/library.h"
#include "state/app.h"
#include "support/calls.h"
#include "support/fontconfig_listing.h"
#include "support/temporary_user.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;
using kw::testing::fontconfig_lists;

// Joins KW_FIXTURES with the install subfolder, so fixture("one.ttf") is
// <KW_FIXTURES>/install/one.ttf; install_fonts refuses relative paths, so these paths are accepted
// only if that root is absolute.
std::string fixture(const std::string& name) {
  return (fs::path(KW_FIXTURES) / "install" / name).string();
}

// Builds a JSON array by hand: {"a","b"} gives ["a","b"], a comma being added only once out holds
// more than the opening bracket. Nothing is escaped, so the items must contain no quote or
// backslash.
std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const auto& item : items) out += (out.size() > 1 ? ",\"" : "\"") + item + "\"";
  return out + "]";
}

class Install : public ::testing::Test {
 protected:
  // Each test starts with a stored library whose watched folder is <user>/watched, the one target
  // besides the font folder that the target-folder cases accept.
  Install() { user_.store_library(user_.path() / "watched"); }

  // The user's font folder, where install_fonts puts files when no folder is given and which it
  // then adds to the watched folders.
  fs::path fonts() const { return user_.path() / "data/fonts"; }

  // Installs with no "folder" key and "on":false, e.g. {"paths":["/f/one.ttf"],"on":false}; the
  // tests read the answer's "installed" and "refused" arrays.
  simdjson::dom::element install(App& app, const std::vector<std::string>& paths) {
    return call(app, "install_fonts", R"({"paths":)" + json_list(paths) + R"(,"on":false})");
  }

  // Every file and folder under the user's folders but Kernwell's own data folder.
  std::set<std::string> everything() const {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(user_.path())) {
      // The prefix test is on strings, so every path whose text begins with the data folder's path
      // is skipped, that folder included.
      if (!entry.path().string().starts_with(user_.data().string())) found.insert(entry.path());
    }
    return found;
  }

  // The family names of every face now in the library, read through its lock; a set, so several
  // faces of one family count once.
  std::set<std::string> families(App& app) {
    std::set<std::string> out;
    for (const auto& face : app.library.lock()->faces) out.insert(face.family);
    return out;
  }

  // Owns the temporary user's folders for the life of the test.
  testing::TemporaryUser user_;
  // call(app, command, args) answers with parsed JSON; tests that expect the whole command to fail
  // use dispatch instead, to read the reply's ok flag and body.
  testing::Calls call;
};

// Maps each refused entry's name to its reason; a name refused twice keeps the last reason, and a
// missing name or reason makes value() throw.
std::map<std::string, std::string> refusals(simdjson::dom::element answer) {
  std::map<std::string, std::string> out;
  for (auto refused : answer["refused"].get_array()) {
    out[std::string(refused["name"].get_string().value())] = refused["reason"].get_string().value();
  }
  return out;
}

TEST_F(Install, FilesFoldersAndArchivesAreCopiedAndListedAtOnce) {
  App app = App::create();
  // One request mixes a single file, a folder with a nested subfolder and two archive formats; all
  // six fonts land flat in the font folder, so folder/nested/three.ttf becomes fonts/three.ttf,
  // and the same answer's snapshot already lists them.
  auto answer = install(
      app, {fixture("one.ttf"), fixture("folder"), fixture("fonts.zip"), fixture("fonts.tar.gz")});
  EXPECT_EQ(answer["installed"].get_array().size(), 6u);
  EXPECT_TRUE(answer["refused"].get_array().size() == 0) << simdjson::to_string(answer["refused"]);
  for (const char* file : {"one.ttf", "two.ttf", "three.ttf", "four.ttf", "five.ttf", "six.ttf"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::is_regular_file(fonts() / file));
  }
  for (const char* family : {"One", "Two", "Three", "Four", "Five", "Six"}) {
    EXPECT_TRUE(families(app).contains(std::string("Kernwell Install ") + family)) << family;
  }
  EXPECT_FALSE(fs::exists(fonts() / "LICENSE.txt")) << "an archive's other files stay out";
  EXPECT_EQ(answer["snapshot"]["faces"].get_array().size(), 6u);
  // The font folder is watched from now on, so that the next start lists them too.
  auto watched = app.library.lock()->watched_folders;
  EXPECT_NE(std::find(watched.begin(), watched.end(), fonts().string()), watched.end());
}

// Fonts installed into the font folder are on for applications at once; into a watched folder
// outside fontconfig, only when asked.
TEST_F(Install, InstalledFontsAreOnWhereFontconfigReadsThemOrWhenAsked) {
  App app = App::create();
  struct Case {
    const char* file;
    const char* folder;
    bool on;
    const char* family;
    bool listed;
  };
  // The watched folder is spliced into the JSON as a quoted string, while the first case passes
  // the bare literal null to mean the default font folder.
  const std::string watched = R"(")" + (user_.path() / "watched").string() + R"(")";
  const Case cases[] = {
      {"one.ttf", "null", false, "Kernwell Install One", true},
      {"folder/two.ttf", watched.c_str(), false, "Kernwell Install Two", false},
      {"folder/nested/three.ttf", watched.c_str(), true, "Kernwell Install Three", true},
  };
  // Cases run in order on one App: the first installs into the font folder with "on":false and is
  // still listed, because fontconfig reads that folder anyway; the second goes to the watched
  // folder off and stays unlisted; the third goes there with "on":true and is switched on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto answer = call(app, "install_fonts",
                       R"({"paths":[")" + fixture(c.file) + R"("],"folder":)" + c.folder +
                           R"(,"on":)" + (c.on ? "true" : "false") + "}");
    // Asserted rather than expected, so at(0) below is never read from an empty array.
    ASSERT_EQ(answer["installed"].get_array().size(), 1u);
    std::string path(answer["installed"].at(0)["path"].get_string().value());
    // The installed path is in the activated set exactly when fontconfig lists the family, so the
    // library's record and the system agree in every case.
    EXPECT_EQ(app.library.lock()->activated.contains(path), c.listed);
    EXPECT_EQ(fontconfig_lists(c.family), c.listed);
  }
}

TEST_F(Install, NonFontsAndDamagedFontsAreRefusedWithTheirReason) {
  App app = App::create();
  // Six kinds of bad input in one call; each is refused on its own with its reason, and the
  // relative name is refused before any file is looked at.
  auto answer = install(app, {fixture("notes.txt"), fixture("text.ttf"), fixture("cut.ttf"),
                              fixture("web.woff"), fixture("missing.ttf"), "relative.ttf"});
  auto refused = refusals(answer);
  struct Case {
    std::string name;
    std::string reason;
  };
  const Case cases[] = {
      {fixture("notes.txt"), "is not a font file"},
      {fixture("text.ttf"), "is not a font Kernwell can read"},
      {fixture("cut.ttf"), "is not a font Kernwell can read"},
      {fixture("web.woff"), "is a web font (WOFF)"},
      {fixture("missing.ttf"), "No such file or directory"},
      {"relative.ttf", "must be a full path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // operator[] yields an empty reason for a name that was not refused, so a missing refusal
    // fails here and prints an empty reason.
    EXPECT_NE(refused[c.name].find(c.reason), std::string::npos) << refused[c.name];
  }
  EXPECT_EQ(answer["installed"].get_array().size(), 0u);
  // is_empty throws if fonts() does not exist, so this also requires the folder to be there,
  // holding nothing.
  EXPECT_TRUE(fs::is_empty(fonts())) << "nothing is left behind, not even the private folder";
}

// Only the font folder and the watched folders take fonts; never the system's.
TEST_F(Install, OtherTargetFoldersAreRefused) {
  App app = App::create();
  struct Case {
    std::string folder;
    const char* problem;
  };
  const Case cases[] = {
      {"/usr/share/fonts", "belongs to the system"},
      {user_.path().string(), "must be one of the watched folders or your font folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // dispatch rather than call, since the command as a whole fails and only the reply's ok flag
    // and body say why.
    Reply reply = dispatch(
        app, "install_fonts",
        R"({"paths":[")" + fixture("one.ttf") + R"("],"folder":")" + c.folder + R"(","on":false})");
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.body.find(c.problem), std::string::npos) << reply.body;
  }
}

TEST_F(Install, HostileArchivesAreRefusedWholeWithNothingWritten) {
  App app = App::create();
  // Taken once before the loop, so a file written by any case shows up as a difference in that
  // case and in every later one.
  auto before = everything();
  struct Case {
    const char* archive;
    const char* reason;
  };
  // Each reason names the offending entry where there is one; many.zip trips the default entry
  // limit, which shows in the message as 10000.
  const Case cases[] = {
      {"climbs.zip", "leads out of its folder: ../climbed.ttf"},
      {"deep_climb.zip", "leads out of its folder: a/../../climbed.ttf"},
      {"backslash.zip", "leads out of its folder"},
      {"absolute.zip", "absolute path: /tmp/absolute.ttf"},
      {"symlink.zip", "symbolic link: link.ttf"},
      {"hardlink.tar", "hard link: hard.ttf"},
      {"device.tar", "device or pipe, not a file: dev.ttf"},
      {"many.zip", "more than 10000 entries"},
      {"not_an_archive.zip", "cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    auto answer = install(app, {fixture(std::string("hostile/") + c.archive)});
    auto refused = refusals(answer);
    // An archive is refused as one item, never entry by entry, so each case yields exactly one
    // refusal.
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused.begin()->second.find(c.reason), std::string::npos) << refused.begin()->second;
    EXPECT_EQ(answer["installed"].get_array().size(), 0u);
    auto after = everything();
    after.erase(fonts().string());  // made for the first install
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_empty(fonts()));
  }
  // This entry would land outside the user's folders, where everything() does not look, so its
  // path is checked directly.
  EXPECT_FALSE(fs::exists("/tmp/absolute.ttf"));
}

// An archive's limits apply to what it expands to, counted as it is read.
TEST_F(Install, ArchiveLimitsRefuseTheWholeArchive) {
  struct Case {
    // Fields a case does not name are initialized as archive::Limits declares them.
    archive::Limits limits;
    const char* reason;
  };
  // entry_bytes is raised to 1 << 20 (1048576) bytes in the later cases so only the limit under
  // test can trip; total_bytes 1000 refuses on the running total although each entry fits. The
  // last case sets no other limit and must extract.
  const Case cases[] = {
      {{.entry_bytes = 100}, "an entry is larger than"},
      {{.entry_bytes = 1 << 20, .total_bytes = 1000}, "its files expand to more than"},
      {{.entry_bytes = 1 << 20, .entries = 2}, "more than 2 entries"},
      {{.entry_bytes = 1 << 20}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // A fresh folder per case, removed at the end, so fs::is_empty judges only this case's
    // extraction.
    fs::path folder = user_.path() / "out";
    fs::create_directories(folder);
    auto file = files::open_regular(fixture("fonts.zip"));
    // Only entries that library::is_font_file_name accepts are written and returned in
    // taken.files.
    auto taken = archive::extract(file.fd.get(), folder, c.limits, library::is_font_file_name);
    // find of an empty reason returns 0, so the last case passes this check whatever the refusal
    // says; its success is shown by the file count and the folder not being empty.
    EXPECT_NE(taken.refusal.find(c.reason), std::string::npos) << taken.refusal;
    EXPECT_EQ(taken.files.size(), *c.reason ? 0u : 3u);  // the entries named as fonts
    // A refusal leaves the folder empty, showing the whole archive is refused even though some
    // entries fit the limits.
    EXPECT_EQ(fs::is_empty(folder), *c.reason != 0);
    fs::remove_all(folder);
  }
}

TEST_F(Install, AClashingNameGetsANumberAndTheSameFileIsKept) {
  App app = App::create();
  install(app, {fixture("one.ttf")});
  // After one.ttf is installed, other/one.ttf has the same name but is another font (family
  // Other), so it gets " (2)" before the extension; one.ttf again matches the file already there,
  // is reported with already true, and no third file is written.
  auto answer = install(app, {fixture("other/one.ttf"), fixture("one.ttf")});
  auto installed = answer["installed"].get_array();
  ASSERT_EQ(installed.size(), 2u);
  EXPECT_EQ(installed.at(0)["path"].get_string().value(), (fonts() / "one (2).ttf").string());
  EXPECT_FALSE(installed.at(0)["already"].get_bool().value());
  EXPECT_EQ(installed.at(1)["path"].get_string().value(), (fonts() / "one.ttf").string());
  EXPECT_TRUE(installed.at(1)["already"].get_bool().value());
  EXPECT_TRUE(families(app).contains("Kernwell Install Other"));
  EXPECT_EQ(std::distance(fs::directory_iterator(fonts()), fs::directory_iterator()), 2);
}

TEST_F(Install, UploadedBytesAreInstalledAsFiles) {
  App app = App::create();
  // "fonts.zip" itself, its bytes in base64, as the page sends a dropped file.
  std::string bytes = testing::read_text(fixture("fonts.zip"));
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  // Encodes three bytes at a time into four base64 digits: the bytes fill a 24-bit n and digit k
  // takes the six bits at 18 − 6k. A last single byte 0x4D gives n = 0x4D0000, digits 19 and 16
  // ("TQ"), then "==".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    for (std::size_t k = 0; k < 4; ++k) {
      // With r = bytes.size() − i bytes left, k <= r writes r + 1 digits and pads the rest: r = 1
      // gives two digits and "==", r = 2 three and "=", r >= 3 all four.
      encoded += k <= (bytes.size() - i) ? kDigits[(n >> (18 - 6 * k)) & 63] : '=';
    }
  }
  // names and data pair by index: fonts.zip with its encoding, bad.ttf with "%%%", whose
  // characters are outside the alphabet, so it alone is refused as not base64 while the zip is
  // still installed.
  auto answer =
      call(app, "upload_fonts",
           R"({"names":["fonts.zip","bad.ttf"],"data":[")" + encoded + R"(","%%%"],"on":false})");
  EXPECT_EQ(answer["installed"].get_array().size(), 2u);
  EXPECT_TRUE(families(app).contains("Kernwell Install Five"));
  EXPECT_NE(refusals(answer)["bad.ttf"].find("not base64"), std::string::npos);
}

// A font in the user's own folders goes to the trash, where the file manager can restore it;
// one elsewhere stays. Undo puts it back.
TEST_F(Install, RemoveFromDiskTrashesOnlyTheUsersOwnFilesAndUndoRestoresThem) {
  // Placed in the watched folder before App::create; that folder is not one of the user's own for
  // this command, so removing this file is refused and it stays.
  fs::copy_file(fixture("one.ttf"), user_.path() / "watched/one.ttf");
  fs::create_directories(user_.path() / "home");
  App app = App::create();
  install(app, {fixture("folder/two.ttf")});
  // The rescan lists watched/one.ttf so id_of can find it; two.ttf is listed by its install
  // already.
  call(app, "rescan", "{}");
  std::string inside = testing::id_of(app, "two.ttf"), outside = testing::id_of(app, "one.ttf");
  auto answer =
      call(app, "remove_from_disk", R"({"ids":[")" + inside + R"(",")" + outside + R"("]})");
  EXPECT_FALSE(fs::exists(fonts() / "two.ttf"));
  // data/Trash under the temporary user follows the freedesktop trash layout: the file in
  // Trash/files, its record in Trash/info.
  EXPECT_TRUE(fs::exists(user_.path() / "data/Trash/files/two.ttf"));
  EXPECT_TRUE(fs::exists(user_.path() / "watched/one.ttf"));
  auto refused = answer["refused"].get_array();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused.at(0)["path"].get_string().value(),
            (user_.path() / "watched/one.ttf").string());
  // id_of answers an empty id once no face has that file name.
  EXPECT_EQ(testing::id_of(app, "two.ttf"), "");

  // Undo: the file comes back where it was, listed and on again.
  std::string path = (fonts() / "two.ttf").string();
  auto restored = call(app, "restore_from_trash", R"({"paths":[")" + path + R"("]})");
  // restored counts the paths put back.
  EXPECT_EQ(restored["restored"].get_uint64().value(), 1u);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(fs::exists(user_.path() / "data/Trash/files/two.ttf"));
  // The trash record goes with the file, so restoring leaves Trash/info empty.
  EXPECT_TRUE(fs::is_empty(user_.path() / "data/Trash/info"));
  EXPECT_NE(testing::id_of(app, "two.ttf"), "");
  EXPECT_TRUE(app.library.lock()->activated.contains(path));
  // The same path a second time is refused with its reason, as the trash no longer holds it.
  restored = call(app, "restore_from_trash", R"({"paths":[")" + path + R"("]})");
  EXPECT_EQ(restored["refused"].at(0)["reason"].get_string().value(),
            "it is no longer in the trash");
}

}  // namespace
}  // namespace kw::app
