// The library commands end to end: scanning folders, favourites, switching files on and off
// through fontconfig, and the font scheme.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "commands/commands.h"
#include "commands/font_preview.h"
#include "commands/font_scheme.h"
#include "font/font.h"
#include "state/app.h"
#include "state/file_names.h"
#include "support/calls.h"
#include "support/fontconfig_listing.h"
#include "support/temporary_user.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;
using kw::testing::fontconfig_lists;
using kw::testing::id_of;
using kw::testing::read_text;
using kw::testing::ScopedEnv;

// Unlike the install tests' helper, this one joins names to the fixture root itself, so callers
// name the subfolder, as in "activation/alpha.ttf".
fs::path fixture(const std::string& name) { return fs::path(KW_FIXTURES) / name; }

// One user with their own home, data, config and cache folders, and a folder of fonts
// outside every font folder of the system.
class LibraryCommands : public ::testing::Test {
 protected:
  // Each test starts with two files in the watched folder fonts(): alpha.ttf and trio.ttc, which
  // hold four faces between them.
  LibraryCommands() {
    user_.store_library(fonts());
    fs::copy_file(fixture("activation/alpha.ttf"), fonts() / "alpha.ttf");
    fs::copy_file(fixture("face_reading/trio.ttc"), fonts() / "trio.ttc");
  }

  fs::path fonts() const { return user_.path() / "fonts"; }
  fs::path data() const { return user_.data(); }

  // Face ids in the library's order, read through its lock.
  std::vector<std::string> ids(App& app) {
    std::vector<std::string> out;
    for (const auto& face : app.library.lock()->faces) out.push_back(face.id);
    return out;
  }

  testing::TemporaryUser user_;
  testing::Calls call;
};

TEST_F(LibraryCommands, RescanAndFoldersFillTheLibraryAndSave) {
  App app = App::create();
  // Before any scan the progress is all zero; afterwards read and total keep the last scan's
  // counts, 2 of 2 files.
  EXPECT_EQ(dispatch(app, "scan_progress", "{}").body, R"({"running":false,"read":0,"total":0})");
  auto snapshot = call(app, "rescan", "{}");
  // Files read of the files found, kept after the scan ends.
  EXPECT_EQ(dispatch(app, "scan_progress", "{}").body, R"({"running":false,"read":2,"total":2})");
  EXPECT_EQ(snapshot["faces"].get_array().size(), 4u);  // alpha + the three faces of trio
  // The rescan writes library.json in the data folder, with the time of the last scan set.
  auto stored = library::from_json(read_text(data() / "library.json"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->faces.size(), 4u);
  EXPECT_TRUE(stored->last_scan);

  call(app, "add_folder", R"({"path":")" + fonts().string() + R"(/"})");
  EXPECT_EQ(app.library.lock()->watched_folders.size(), 1u)
      << "a trailing slash is the same folder";
  // Removing a folder that is not watched changes nothing; removing the watched one takes its four
  // faces with it.
  call(app, "remove_folder", R"({"path":"/not/watched"})");
  EXPECT_EQ(app.library.lock()->faces.size(), 4u);
  call(app, "remove_folder", R"({"path":")" + fonts().string() + R"("})");
  EXPECT_TRUE(app.library.lock()->faces.empty());
}

// A folder added or removed is kept even when no face comes or goes with it: a folder inside
// another, an empty one, and their removal all reach library.json, which a new process reads.
TEST_F(LibraryCommands, FolderChangesThatMoveNoFaceAreSavedToo) {
  fs::create_directories(fonts() / "inner");
  fs::create_directories(user_.path() / "empty");
  App app = App::create();
  call(app, "rescan", "{}");
  // Reads library.json afresh each time, as a new process would; an unreadable file yields a
  // one-item list that matches no case.
  auto stored_folders = [&] {
    auto stored = library::from_json(read_text(data() / "library.json"));
    return stored ? stored->watched_folders : std::vector<std::string>{"(unreadable)"};
  };
  struct Case {
    const char* command;
    fs::path folder;
    std::vector<std::string> stored;
  };
  const std::string outer = fonts().string(), inner = (fonts() / "inner").string(),
                    empty = (user_.path() / "empty").string();
  // Cases run in order and build on each other: folders are stored in the order added, and
  // removing one keeps the others' order.
  const Case cases[] = {
      {"add_folder", fonts() / "inner", {outer, inner}},
      {"add_folder", user_.path() / "empty", {outer, inner, empty}},
      {"remove_folder", fonts() / "inner", {outer, empty}},
      {"remove_folder", user_.path() / "empty", {outer}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.folder.string());
    call(app, c.command, R"({"path":")" + c.folder.string() + R"("})");
    EXPECT_EQ(stored_folders(), c.stored);
  }
}

// A rescan reads the fonts without the library lock: a font request, a snapshot and a change
// made while it reads are answered before it ends (each sees the scan still running), and
// the change survives the merge at its end.
TEST_F(LibraryCommands, RescanBlocksNothingWhileItReads) {
  App app = App::create();
  call(app, "rescan", "{}");
  std::string first = ids(app)[0];
  // Thousands of links to one font (no room on disk) make a scan long enough to catch.
  fs::create_directories(fonts() / "many");
  // 10000 hard links add 10000 faces of alpha, so the library ends with 10004.
  for (int i = 0; i < 10000; ++i) {
    fs::create_hard_link(fonts() / "alpha.ttf", fonts() / "many" / (std::to_string(i) + ".ttf"));
  }
  std::mutex mutex;
  std::vector<std::string> order;
  // note is called from both threads, so order is guarded by a mutex.
  auto note = [&](const std::string& what) {
    std::lock_guard lock(mutex);
    order.push_back(what);
  };
  std::atomic<bool> rescanned = false;
  std::thread rescan([&] {
    Reply reply = dispatch(app, "rescan", "{}");
    EXPECT_TRUE(reply.ok);
    note("rescan");
    rescanned = true;
  });
  while (!app.scan.running && !rescanned) std::this_thread::yield();
  // Each note is taken only if the scan is still running after the answer, proving the request did
  // not wait for the scan to end.
  if (handle_font_request(app, "/" + first).status == 200 && app.scan.running) note("font");
  Reply snapshot = dispatch(app, "snapshot", "{}");
  if (snapshot.body.find(R"("scanning":true)") != std::string::npos) note("snapshot");
  Reply favourite =
      dispatch(app, "set_favourite", R"({"ids":[")" + first + R"("],"favourite":true})");
  if (favourite.ok && app.scan.running) note("favourite");
  rescan.join();
  // The rescan's note comes last, after all three answers.
  EXPECT_EQ(order, (std::vector<std::string>{"font", "snapshot", "favourite", "rescan"}));
  auto library = app.library.lock();
  EXPECT_EQ(library->faces.size(), 10004u);
  // The favourite set mid-scan survives the merge at its end, on that face only.
  for (const auto& face : library->faces) EXPECT_EQ(face.favourite, face.id == first);
}

// Names that are not valid UTF-8 cannot be stored (the library is JSON) and two of them can
// decode to the same text, hence the same id: they are left out, logged and counted, and
// saving goes on.
TEST_F(LibraryCommands, NamesThatAreNotUtf8AreLeftOutAndSavingGoesOn) {
  // Three names holding bytes that are not valid UTF-8, the third in a folder name, so files
  // inside such a folder are left out too.
  for (const char* odd : {"odd\xff.ttf", "odd\xfe.ttf", "\xc3(/inner.ttf"}) {
    fs::create_directories((fonts() / odd).parent_path());
    fs::copy_file(fonts() / "alpha.ttf", fonts() / odd);
  }
  App app = App::create();
  auto snapshot = call(app, "rescan", "{}");
  // Only the four faces with valid names are listed; the three copies are counted in namesLeftOut,
  // and saving still succeeds.
  EXPECT_EQ(snapshot["faces"].get_array().size(), 4u);
  EXPECT_EQ(snapshot["namesLeftOut"].get_uint64().value(), 3u);
  EXPECT_TRUE(snapshot["saveProblem"].is_null());
  auto stored = library::from_json(read_text(data() / "library.json"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->faces.size(), 4u);
  std::string log = read_text(data() / "kernwell.log");
  // The log shows each such byte as \x and two hex digits, as escaped_path writes it.
  for (const char* shown : {"/odd\\xff.ttf\n", "/odd\\xfe.ttf\n", "/\\xc3(/inner.ttf\n"}) {
    EXPECT_NE(
        log.find(" left out of the scan, its name is not valid UTF-8: " + fonts().string() + shown),
        std::string::npos)
        << shown << " in\n"
        << log;
  }

  // A command whose arguments are not UTF-8 is refused as a whole before any folder is added.
  Reply refused = dispatch(app, "add_folder", "{\"path\":\"/fonts/\xff\"}");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body,
            "add_folder: the arguments must be UTF-8 (a file or folder name that is not valid "
            "UTF-8 cannot be kept in the library)");
}

TEST(EscapedPath, OddBytesAreShownAsEscapes) {
  struct Case {
    std::string path, shown;
  };
  // Valid UTF-8 passes through unchanged; each byte outside a valid sequence, and each byte of one
  // cut short, becomes \x with two lower-case hex digits; a newline and a backslash are escaped
  // too, so a log line holds one path and a backslash in a name cannot be taken for the start of
  // an escape.
  const Case cases[] = {
      {"/fonts/Grüße.ttf", "/fonts/Grüße.ttf"},
      {"/fonts/a\xff-b.ttf", "/fonts/a\\xff-b.ttf"},
      {"/fonts/cut\xe2\x82", "/fonts/cut\\xe2\\x82"},
      {"/fonts/line\nbreak", "/fonts/line\\x0abreak"},
      {"/fonts/back\\slash", "/fonts/back\\x5cslash"},
      {"/fonts/\xef\xbf\xbd.ttf", "/fonts/\xef\xbf\xbd.ttf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(escaped_path(c.path), c.shown);
  }
}

TEST_F(LibraryCommands, FavouritesSurviveRescans) {
  App app = App::create();
  call(app, "rescan", "{}");
  std::string first = ids(app)[0];
  // The unknown id "nobody" is ignored; the favourite on the first face is kept across the rescan
  // and saved.
  call(app, "set_favourite", R"({"ids":[")" + first + R"(","nobody"],"favourite":true})");
  call(app, "rescan", "{}");
  auto stored = library::from_json(read_text(data() / "library.json"));
  ASSERT_TRUE(stored);
  for (const auto& face : stored->faces) EXPECT_EQ(face.favourite, face.id == first);
}

TEST_F(LibraryCommands, SwitchingOnAndOffThroughFontconfigSurvivesARestart) {
  App app = App::create();
  call(app, "rescan", "{}");
  std::string collection_ids;
  std::string alpha_id;
  for (const auto& face : app.library.lock()->faces) {
    // collection_ids ends with a comma, so alpha's id closes the array below.
    if (face.path.ends_with("trio.ttc")) collection_ids += "\"" + face.id + "\",";
    if (face.path.ends_with("alpha.ttf")) alpha_id = face.id;
  }
  auto report = call(app, "set_active",
                     R"({"ids":[)" + collection_ids + "\"" + alpha_id + R"("],"on":true})");
  EXPECT_EQ(report["failures"].get_array().size(), 0u);
  // active counts faces, the three of trio plus alpha, while activated counts files.
  EXPECT_EQ(report["snapshot"]["active"].get_uint64().value(), 4u);
  EXPECT_TRUE(fontconfig_lists("Kernwell Probe Alpha"));

  // A new process reads the state back from library.json; fontconfig still lists the font.
  std::string command = std::string(KW_KERNWELL) + " call snapshot";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string restarted;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) restarted.append(chunk, n);
  ASSERT_EQ(::pclose(pipe), 0);
  EXPECT_NE(restarted.find(R"("active":4,)"), std::string::npos);
  EXPECT_TRUE(fontconfig_lists("Kernwell Probe Alpha"));

  report = call(app, "set_active", R"({"ids":[")" + alpha_id + R"("],"on":false})");
  EXPECT_EQ(report["failures"].get_array().size(), 0u);
  EXPECT_FALSE(fontconfig_lists("Kernwell Probe Alpha"));
  // Switching alpha off leaves trio.ttc, one file holding three faces, as the only entry in
  // activated.
  EXPECT_EQ(app.library.lock()->activated.size(), 1u);
}

// The files fontconfig lists (a process of its own, as an application starting now) whose
// paths start with `prefix`.
std::size_t fontconfig_files_under(const std::string& prefix) {
  FILE* pipe = ::popen("fc-list --format '%{file}\\n' 2>/dev/null", "r");
  std::size_t count = 0;
  char line[4096];
  while (pipe && std::fgets(line, sizeof line, pipe))
    count += std::string_view(line).starts_with(prefix);
  if (pipe) ::pclose(pipe);
  return count;
}

TEST_F(LibraryCommands, OneCallSwitchesASelectionOfManyFilesAndSavesIt) {
  constexpr int kCopies = 40;
  for (int i = 0; i < kCopies; ++i) {
    fs::copy_file(fonts() / "alpha.ttf", fonts() / ("alpha-" + std::to_string(i) + ".ttf"));
  }
  App app = App::create();
  call(app, "rescan", "{}");
  std::string all;
  // is_protected is set directly on the locked library, so trio's faces act as system faces while
  // the 41 alpha files switch.
  for (auto& face : app.library.lock()->faces) {
    all += (all.empty() ? "\"" : ",\"") + face.id + "\"";
    // A system face in the selection is left as it is; the others switch.
    if (face.path.ends_with("trio.ttc")) face.is_protected = true;
  }
  // The folder under the user's font folder where switched-on files are placed for fontconfig;
  // fc-list must show exactly the 41 files there when on and none when off.
  const std::string links = (user_.path() / "data/fonts/kernwell/").string();
  const std::size_t files = kCopies + 1;
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    auto report =
        call(app, "set_active", "{\"ids\":[" + all + "],\"on\":" + (on ? "true}" : "false}"));
    EXPECT_EQ(report["failures"].get_array().size(), 0u);
    // Both rounds check the same three views: the answer's count, what fontconfig lists, and
    // library.json.
    EXPECT_EQ(report["snapshot"]["active"].get_uint64().value(), on ? files : 0u);
    EXPECT_EQ(fontconfig_files_under(links), on ? files : 0u);
    auto stored = library::from_json(read_text(data() / "library.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->activated.size(), on ? files : 0u);
    // The protected collection is never recorded as switched on.
    EXPECT_EQ(stored->activated.contains((fonts() / "trio.ttc").string()), false);
  }
}

TEST_F(LibraryCommands, SwitchingSkipsWhatCannotBeSwitchedAndReportsVanishedFiles) {
  App app = App::create();
  call(app, "rescan", "{}");
  std::string protected_id;
  for (auto& face : app.library.lock()->faces) {
    if (face.path.ends_with("trio.ttc")) face.is_protected = true, protected_id = face.id;
  }
  // A protected face and the unknown id "none" are skipped without a failure entry.
  auto report = call(app, "set_active", R"({"ids":[")" + protected_id + R"(","none"],"on":true})");
  EXPECT_EQ(report["failures"].get_array().size(), 0u);
  EXPECT_TRUE(app.library.lock()->activated.empty());

  std::string alpha_id;
  for (const auto& face : app.library.lock()->faces) {
    if (face.path.ends_with("alpha.ttf")) alpha_id = face.id;
  }
  fs::remove(fonts() / "alpha.ttf");
  // The file is removed after the scan, so the face is still listed and switching it on reports
  // the missing file as a failure.
  report = call(app, "set_active", R"({"ids":[")" + alpha_id + R"("],"on":true})");
  ASSERT_EQ(report["failures"].get_array().size(), 1u);
  EXPECT_EQ(std::string_view(report["failures"].at(0)["reason"].get_string().value()),
            "the file is no longer there");
  EXPECT_TRUE(app.library.lock()->activated.empty());
}

TEST_F(LibraryCommands, RescanDropsSwitchedOnFilesThatAreGone) {
  App app = App::create();
  // Seeded directly before the rescan: gone.ttf does not exist and is dropped, alpha.ttf exists
  // and is kept.
  app.library.lock()->activated = {(fonts() / "gone.ttf").string(),
                                   (fonts() / "alpha.ttf").string()};
  call(app, "rescan", "{}");
  EXPECT_EQ(app.library.lock()->activated, library::PathSet{(fonts() / "alpha.ttf").string()});
}

TEST_F(LibraryCommands, AFontFontconfigCannotReadStaysOffAndLeavesNothingBehind) {
  fs::copy_file(fixture("activation/unreadable.ttf"), fonts() / "unreadable.ttf");
  App app = App::create();
  call(app, "rescan", "{}");
  // id_of gives an empty id when no face has that file name.
  std::string id = id_of(app, "unreadable.ttf");
  ASSERT_FALSE(id.empty()) << "HarfBuzz reads it, so the library lists it";
  auto report = call(app, "set_active", R"({"ids":[")" + id + R"("],"on":true})");
  ASSERT_EQ(report["failures"].get_array().size(), 1u);
  EXPECT_EQ(std::string_view(report["failures"].at(0)["reason"].get_string().value()),
            "fontconfig cannot read this font file");
  EXPECT_EQ(report["snapshot"]["active"].get_uint64().value(), 0u);
  EXPECT_TRUE(app.library.lock()->activated.empty());
  // The link folder may be absent or empty, but must not hold a leftover entry.
  EXPECT_FALSE(fs::exists(user_.path() / "data/fonts/kernwell") &&
               !fs::is_empty(user_.path() / "data/fonts/kernwell"));
}

TEST_F(LibraryCommands, ARescanTakesAVanishedFilesEntryAwayAndNeverReadsTheLinkFolder) {
  fs::create_directories(user_.path() / "data/fonts");
  App app = App::create();
  // Watching the user's font folder puts the link folder inside a watched folder.
  call(app, "add_folder", R"({"path":")" + (user_.path() / "data/fonts").string() + R"("})");
  std::string alpha = id_of(app, "alpha.ttf");
  auto report = call(app, "set_active", R"({"ids":[")" + alpha + R"("],"on":true})");
  EXPECT_EQ(report["failures"].get_array().size(), 0u);
  EXPECT_TRUE(report["restart"].is_array());
  auto snapshot = call(app, "rescan", "{}");
  // The link under data/fonts/kernwell shares alpha's file and is not counted as another face, so
  // there are still four.
  EXPECT_EQ(snapshot["faces"].get_array().size(), 4u) << "the hard link is not a second face";

  // Moves the file out of the watched folder; the hard link keeps its data, so fontconfig still
  // lists the font until the rescan.
  fs::rename(fonts() / "alpha.ttf", user_.path() / "alpha.ttf");
  EXPECT_TRUE(fontconfig_lists("Kernwell Probe Alpha")) << "the hard link outlives the file";
  // The rescan sees alpha.ttf gone, drops it from activated and takes the link away, so fontconfig
  // no longer lists it.
  call(app, "rescan", "{}");
  EXPECT_TRUE(app.library.lock()->activated.empty());
  EXPECT_FALSE(fontconfig_lists("Kernwell Probe Alpha"));

  fs::rename(user_.path() / "alpha.ttf", fonts() / "alpha.ttf");
  // Moving the file back does not switch it on again: active stays 0, and fontconfig agrees.
  snapshot = call(app, "rescan", "{}");
  EXPECT_EQ(snapshot["active"].get_uint64().value(), 0u);
  EXPECT_FALSE(fontconfig_lists("Kernwell Probe Alpha")) << "what the library shows is the truth";
}

TEST_F(LibraryCommands, AFolderWithSwitchedOnFacesIsRemovedOnlyOnceTheyAreOff) {
  App app = App::create();
  call(app, "rescan", "{}");
  std::string folder = fonts().string();
  std::string alpha = id_of(app, "alpha.ttf");
  call(app, "set_active", R"({"ids":[")" + alpha + R"("],"on":true})");

  // A trailing slash is accepted; the summary counts the folder's faces and switched-on faces and
  // gives their ids.
  auto summary = call(app, "folder_summary", R"({"path":")" + folder + R"(/"})");
  EXPECT_EQ(summary["faces"].get_uint64().value(), 4u);
  EXPECT_EQ(summary["active"].get_uint64().value(), 1u);
  ASSERT_EQ(summary["activeIds"].get_array().size(), 1u);
  EXPECT_EQ(std::string_view(summary["activeIds"].at(0).get_string().value()), alpha);
  EXPECT_EQ(summary["ids"].get_array().size(), 4u);

  // Removal is refused while any face in the folder is on; the folder stays watched and alpha
  // stays listed.
  Reply refused = dispatch(app, "remove_folder", R"({"path":")" + folder + R"("})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body,
            "remove_folder: argument \"path\" holds 1 switched-on fonts: switch them off first");
  EXPECT_EQ(app.library.lock()->watched_folders.size(), 1u);
  EXPECT_TRUE(fontconfig_lists("Kernwell Probe Alpha"));

  call(app, "set_active", R"({"ids":[")" + alpha + R"("],"on":false})");
  summary = call(app, "folder_summary", R"({"path":")" + folder + R"("})");
  EXPECT_EQ(summary["active"].get_uint64().value(), 0u);
  auto snapshot = call(app, "remove_folder", R"({"path":")" + folder + R"("})");
  EXPECT_EQ(snapshot["faces"].get_array().size(), 0u);

  // A folder that is not watched summarises as zero faces rather than failing.
  summary = call(app, "folder_summary", R"({"path":"/not/watched"})");
  EXPECT_EQ(summary["faces"].get_uint64().value(), 0u);
}

TEST_F(LibraryCommands, TheActivationReportOfOneFace) {
  App app = App::create();
  call(app, "rescan", "{}");
  // An unknown id answers the JSON null, not an error.
  EXPECT_EQ(dispatch(app, "activation_report", R"({"id":"nobody"})").body, "null");
  std::string alpha = id_of(app, "alpha.ttf");
  call(app, "set_active", R"({"ids":[")" + alpha + R"("],"on":true})");
  auto report = call(app, "activation_report", R"({"id":")" + alpha + R"("})");
  EXPECT_TRUE(report["on"].get_bool().value());
  EXPECT_EQ(std::string_view(report["path"].get_string().value()),
            (fonts() / "alpha.ttf").string());
  auto system = report["system"];
  EXPECT_EQ(std::string_view(system["manager"].get_string().value()), "fontconfig");
  EXPECT_TRUE(system["listed"].get_bool().value());
  // The entry fontconfig reads is a hard link, and its pick for the family is this file.
  EXPECT_EQ(std::string_view(system["entry"]["kind"].get_string().value()), "hard link");
  EXPECT_TRUE(system["pick"]["isThis"].get_bool().value());
  EXPECT_TRUE(system["sandbox"]["sees"].get_bool().value());
  EXPECT_TRUE(system["restart"].is_array());
}

TEST_F(LibraryCommands, CoverageOfOneFace) {
  App app = App::create();
  call(app, "rescan", "{}");
  EXPECT_EQ(dispatch(app, "coverage_for", R"({"id":"nobody","sample":""})").body, "null");
  auto report = call(app, "coverage_for", R"({"id":")" + ids(app)[0] + R"(","sample":""})");
  // One result per language row, the 59 rows the language table holds; an empty sample leaves
  // nothing missing from it.
  EXPECT_EQ(report["results"].get_array().size(), 59u);
  EXPECT_EQ(report["missingFromSample"].get_array().size(), 0u);
}

// The file manager is asked through xdg-open; a stand-in on PATH records what it was given.
TEST_F(LibraryCommands, ShowsOnlyLibraryFoldersInTheFileManager) {
  fs::create_directories(user_.path() / "bin");
  fs::path asked = user_.path() / "asked";
  fs::path opener = user_.path() / "bin/xdg-open";
  // The script writes its arguments to a .part file and renames it, so the poll below never reads
  // a half-written file.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + asked.string() + ".part'\n"
                        << "/bin/mv '" + asked.string() + ".part' '" + asked.string() + "'\n";
  fs::permissions(opener, fs::perms::owner_all);
  // A folder name with a space and shell characters checks that the path reaches xdg-open as a
  // single, percent-encoded argument.
  fs::create_directories(fonts() / "odd name;$(x)");
  fs::copy_file(fixture("activation/alpha.ttf"), fonts() / "odd name;$(x)/alpha.ttf");
  ScopedEnv path{{"PATH", (user_.path() / "bin").c_str()}};
  App app = App::create();
  call(app, "rescan", "{}");

  struct Case {
    std::string path;
    std::string opened;  // what xdg-open is given, or empty for a refusal
  };
  // A font file opens its folder, not the file itself; /etc and a missing file are refused with
  // the same message.
  const Case cases[] = {
      {fonts().string(), "file://" + fonts().string()},
      {(fonts() / "odd name;$(x)/alpha.ttf").string(),
       "file://" + fonts().string() + "/odd%20name%3B%24%28x%29"},
      {"/etc", ""},
      {(fonts() / "missing.ttf").string(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    fs::remove(asked);
    Reply reply = dispatch(app, "show_in_file_manager", R"({"path":")" + c.path + R"("})");
    if (c.opened.empty()) {
      EXPECT_FALSE(reply.ok);
      EXPECT_NE(reply.body.find("neither a watched folder nor a font file"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.body;
    // Polls up to 500 times at 10 ms, about five seconds, since the opener may run after the reply
    // is back.
    for (int i = 0; i < 500 && !fs::exists(asked); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(read_text(asked), c.opened + "\n");
  }

  // With PATH pointing at a folder without xdg-open, the command fails and names the package to
  // install.
  ScopedEnv no_opener{{"PATH", (user_.path() / "nowhere").c_str()}};
  Reply reply = dispatch(app, "show_in_file_manager", R"({"path":")" + fonts().string() + R"("})");
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.body.find("xdg-open (from xdg-utils) is not installed"), std::string::npos);
}

TEST_F(LibraryCommands, FontSchemeServesFacesByIdOnly) {
  App app = App::create();
  call(app, "rescan", "{}");
  std::string alpha_id, second_of_trio;
  for (const auto& face : app.library.lock()->faces) {
    if (face.path.ends_with("alpha.ttf")) alpha_id = face.id;
    if (face.path.ends_with("trio.ttc") && face.index == 1) second_of_trio = face.id;
  }
  // The scheme's path is "/" and a face id; the whole file is served with exactly these three
  // headers.
  auto alpha = handle_font_request(app, "/" + alpha_id);
  ASSERT_EQ(alpha.status, 200);
  EXPECT_EQ(alpha.body.size(), fs::file_size(fonts() / "alpha.ttf"));
  EXPECT_EQ(alpha.headers, (std::vector<std::pair<std::string, std::string>>{
                               {"Content-Type", "font/ttf"},
                               {"Cache-Control", "max-age=86400"},
                               {"Access-Control-Allow-Origin", "*"}}));
  // Extra leading slashes and a query string are ignored.
  EXPECT_EQ(handle_font_request(app, "//" + alpha_id + "?t=1").body, alpha.body);

  // A face of a collection is served cut out as a TrueType file of its own whose face index is 0,
  // with the same full name as face 1 of trio.ttc.
  auto second = handle_font_request(app, "/" + second_of_trio);
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(font::detect_format(second.body, "x"), library::Format::truetype);
  EXPECT_TRUE(font::accept_face(second.body, 0)) << "the cut-out face stands on its own";
  std::string collection = read_text(fonts() / "trio.ttc");
  auto whole = font::read_face(
      {reinterpret_cast<const std::uint8_t*>(collection.data()), collection.size()}, "t.ttc", 1);
  auto alone = font::read_face(second.body, "x.ttf", 0);
  ASSERT_TRUE(whole.face && alone.face);
  EXPECT_EQ(alone.face->full_name, whole.face->full_name);

  // Each of these must give a bare 404: an id cut to 23 characters, a climb out, its
  // percent-encoded form, a trailing %00, a leading NUL, a file path instead of an id, and the
  // empty path.
  for (std::string path : std::vector<std::string>{
           "/" + alpha_id.substr(0, 23), "/../" + alpha_id, std::string("/%2e%2e/x"),
           "/" + alpha_id + "%00", std::string("/") + '\0' + alpha_id,
           fonts().string() + "/alpha.ttf", std::string()}) {
    SCOPED_TRACE(path);
    auto response = handle_font_request(app, path);
    EXPECT_EQ(response.status, 404);
    EXPECT_TRUE(response.body.empty());
    EXPECT_TRUE(response.headers.empty());
  }
  // A face whose file is gone also answers 404; both kinds of miss are logged, with the id asked
  // for or the file that could not be read.
  fs::remove(fonts() / "alpha.ttf");
  EXPECT_EQ(handle_font_request(app, "/" + alpha_id).status, 404);
  std::string log = read_text(data() / "kernwell.log");
  EXPECT_NE(log.find(" serve_font: no face with id ../" + alpha_id + "\n"), std::string::npos);
  EXPECT_NE(log.find(" serve_font: cannot read " + (fonts() / "alpha.ttf").string() +
                     ": No such file or directory\n"),
            std::string::npos);
}

// A command that ended part way through a change leaves the library damaged: from then on every
// lookup of a face by id answers as for an unknown face, never reading what may be half changed,
// and says why in the log.
TEST_F(LibraryCommands, EveryFaceLookupRefusesADamagedLibrary) {
  App app = App::create();
  call(app, "rescan", "{}");
  const std::string id = id_of(app, "alpha.ttf");
  ASSERT_FALSE(id.empty());
  // Builds a check for a JSON command: args closes the object begun with the id, and any body
  // other than null means the face was found.
  auto command = [&](std::string name, std::string args) {
    return [=](App& a) { return dispatch(a, name, R"({"id":")" + id + args).body != "null"; };
  };
  struct Case {
    std::string name;
    std::function<bool(App&)> answers;  // whether the face was found and read
  };
  const Case cases[] = {
      {"face_details", command("face_details", R"("})")},
      {"coverage_for", command("coverage_for", R"(","sample":"A"})")},
      {"characters_of", command("characters_of", R"("})")},
      {"activation_report", command("activation_report", R"("})")},
      {"serve_font", [&](App& a) { return serve_font(a, id).has_value(); }},
      {"serve_preview", [&](App& a) { return serve_preview(a, id, {'A'}).has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Before the damage every lookup finds the face.
    EXPECT_TRUE(c.answers(app));
  }
  // Leaving a held lock by an exception is how this test marks the library as changed part way;
  // the lock is released during unwinding.
  try {
    auto held = app.library.lock();
    throw std::runtime_error("a change that ends part way");
  } catch (const std::runtime_error&) {
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // After it, each lookup answers as for an unknown id and logs its own command name with the
    // reason.
    EXPECT_FALSE(c.answers(app));
    EXPECT_NE(read_text(data() / "kernwell.log")
                  .find(" " + c.name + ": the library in memory may be inconsistent"),
              std::string::npos);
  }
}

// A scanned font swapped for a FIFO: every whole-file read refuses it at once, with the reason
// in the log, instead of waiting for a writer that never comes.
TEST_F(LibraryCommands, FontSwappedForAFifoFailsAtOnce) {
  App app = App::create();
  call(app, "rescan", "{}");
  const std::string alpha_id = id_of(app, "alpha.ttf");
  ASSERT_FALSE(alpha_id.empty());
  fs::remove(fonts() / "alpha.ttf");
  // The FIFO takes alpha.ttf's path, so the library still holds the face but reading the file
  // would wait for a writer.
  ASSERT_EQ(::mkfifo((fonts() / "alpha.ttf").c_str(), 0600), 0);

  EXPECT_EQ(handle_font_request(app, "/" + alpha_id).status, 404);
  EXPECT_EQ(dispatch(app, "coverage_for", R"({"id":")" + alpha_id + R"(","sample":""})").body,
            "null");
  std::string log = read_text(data() / "kernwell.log");
  const std::string path = (fonts() / "alpha.ttf").string();
  EXPECT_NE(log.find(" serve_font: cannot read " + path + ": not a regular file\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" coverage_for: cannot read " + path + ": not a regular file\n"),
            std::string::npos)
      << log;

  // The command line's face subcommand, with stderr merged into the output, must exit with 1 and
  // give the same reason.
  std::string command = std::string(KW_KERNWELL) + " face " + path + " 0 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  std::string output;
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 1);
  EXPECT_EQ(output, "kernwell face: " + path + ": not a regular file\n");
}

// A scanned font grown past the largest font file (here a sparse file, its start unchanged):
// the font scheme and every whole-file read refuse it unread, with the reason in the log.
TEST_F(LibraryCommands, FontGrownPastAnyFontIsRefusedUnread) {
  App app = App::create();
  call(app, "rescan", "{}");
  const std::string alpha_id = id_of(app, "alpha.ttf");
  ASSERT_FALSE(alpha_id.empty());
  const std::string path = (fonts() / "alpha.ttf").string();
  // kLargestFontFile + 1 bytes, one past the limit; the refusal reports that size.
  fs::resize_file(path, font::kLargestFontFile + 1);

  EXPECT_EQ(handle_font_request(app, "/" + alpha_id).status, 404);
  EXPECT_EQ(dispatch(app, "coverage_for", R"({"id":")" + alpha_id + R"(","sample":""})").body,
            "null");
  const std::string reason =
      ": larger than any font (" + std::to_string(font::kLargestFontFile + 1) + " bytes)\n";
  std::string log = read_text(data() / "kernwell.log");
  EXPECT_NE(log.find(" serve_font: cannot read " + path + reason), std::string::npos) << log;
  EXPECT_NE(log.find(" coverage_for: cannot read " + path + reason), std::string::npos) << log;

  FILE* pipe = ::popen((std::string(KW_KERNWELL) + " face " + path + " 0 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  std::string output;
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 1);
  EXPECT_EQ(output, "kernwell face: " + path + reason);
}

// What the page's Undo does after removing a folder: the folder's summary, taken before its
// fonts were switched off and it was removed, gives it back as it was once it is added again
// (its faces keep their ids): the same switched-on files, listed by fontconfig, and favourites.
TEST_F(LibraryCommands, AFolderAddedAgainGetsItsSwitchedOnFilesAndFavouritesBack) {
  App app = App::create();
  call(app, "rescan", "{}");
  std::string on, trio;
  for (const auto& face : app.library.lock()->faces) {
    // on gathers every face id into a JSON list; trio keeps only the first trio face.
    on += (on.empty() ? "\"" : ",\"") + face.id + "\"";
    if (face.path.ends_with("trio.ttc") && trio.empty()) trio = face.id;
  }
  call(app, "set_active", R"({"ids":[)" + on + R"(],"on":true})");
  call(app, "set_favourite", R"({"ids":[")" + trio + R"("],"favourite":true})");
  const library::PathSet switched_on = app.library.lock()->activated;
  // Four faces switched on come from two files.
  ASSERT_EQ(switched_on.size(), 2u);

  const std::string folder = R"({"path":")" + fonts().string() + R"("})";
  auto summary = call(app, "folder_summary", folder);
  // The ids are kept as JSON text so they can be replayed into later commands unchanged.
  const std::string active_ids = simdjson::to_string(summary["activeIds"]);
  const std::string favourite_ids = simdjson::to_string(summary["favouriteIds"]);
  EXPECT_EQ(favourite_ids, R"([")" + trio + R"("])");
  // Follows the page's order: switch the folder's faces off, then remove it, which is refused
  // while any stays on.
  call(app, "set_active", R"({"ids":)" + active_ids + R"(,"on":false})");
  call(app, "remove_folder", folder);
  ASSERT_TRUE(app.library.lock()->activated.empty());
  ASSERT_FALSE(fontconfig_lists("Kernwell Probe Alpha"));

  // Adding the folder back gives its faces the same ids, so the saved ids switch the same two
  // files on and restore the one favourite, and library.json records the same set.
  call(app, "add_folder", folder);
  call(app, "set_favourite", R"({"ids":)" + favourite_ids + R"(,"favourite":true})");
  auto report = call(app, "set_active", R"({"ids":)" + active_ids + R"(,"on":true})");
  EXPECT_EQ(report["failures"].get_array().size(), 0u);
  EXPECT_EQ(app.library.lock()->activated, switched_on);
  EXPECT_TRUE(fontconfig_lists("Kernwell Probe Alpha"));
  for (const auto& face : app.library.lock()->faces) EXPECT_EQ(face.favourite, face.id == trio);
  auto stored = library::from_json(read_text(data() / "library.json"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->activated, switched_on);
}

}  // namespace
}  // namespace kw::app
