// The application state: start-up from library.json, saving, dispatch and the log.
#include "state/app.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "base/utf8.h"
#include "campaign/campaign.h"
#include "commands/commands.h"
#include "platform/platform.h"
#include "state/log.h"
#include "state/stored_file.h"
#include "support/as_user.h"
#include "support/scoped_env.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;
using kw::testing::read_text;
using kw::testing::ScopedEnv;
using kw::testing::TempFolder;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class AppTest : public ::testing::Test {
 protected:
  fs::path data() const { return home_.path() / ".local/share/kernwell"; }

  TempFolder home_;
  ScopedEnv env_{
      {"HOME", home_.path().c_str()}, {"XDG_DATA_HOME", nullptr}, {"XDG_CONFIG_HOME", nullptr}};
};

TEST_F(AppTest, FirstStartWatchesTheSystemFoldersAndWritesNothing) {
  App app = App::create();
  EXPECT_TRUE(fs::is_directory(data()));
  EXPECT_EQ(fs::status(data()).permissions(), fs::perms::owner_all) << "made private";
  EXPECT_EQ(app.library.lock()->watched_folders, platform::system_font_directories());
  EXPECT_FALSE(fs::exists(data() / "library.json"));
  Reply reply = dispatch(app, "snapshot", "{}");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.body.substr(0, 35), R"({"faces":[],"families":0,"active":0)");
  EXPECT_NE(reply.body.find(
                R"("activationSurvivesRestart":true,"scanning":false,"watchLimitReached":false,)"
                R"("namesLeftOut":0,"saveProblem":null,"previewCharacters":256,"undoSeconds":10})"),
            std::string::npos);
}

TEST_F(AppTest, StoredLibraryIsTakenAsStored) {
  write_text(data() / "library.json", R"({"version":7,"future":1})");
  App app = App::create();
  EXPECT_TRUE(app.library.lock()->watched_folders.empty());
  app.save();
  EXPECT_EQ(read_text(data() / "library.json"),
            R"({"faces":[],"activated":[],"watchedFolders":[],"campaigns":[],"lastScan":null,)"
            R"("version":7,"fileStamps":{"scanner":1,"files":[]},"namesLeftOut":[]})");
  EXPECT_FALSE(fs::exists(data() / "library.tmp"));
}

std::vector<fs::path> set_aside_copies(const fs::path& folder) {
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("library.json.unreadable-")) {
      aside.push_back(entry.path());
    }
  }
  std::sort(aside.begin(), aside.end());
  return aside;
}

// Whatever stands where library.json should be and cannot be read as one is never read whole,
// never waited on and never overwritten: start-up leaves it alone and the first save moves it
// aside.
TEST_F(AppTest, UnreadableLibraryIsKeptAsideAtTheFirstSave) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    fs::file_type kept_as;
    const char* reason;
  };
  auto garbage = [](std::string text) {
    return [text](const fs::path& path) { write_text(path, text); };
  };
  const Case cases[] = {
      {"not JSON", garbage("not json"), fs::file_type::regular, "not a readable library"},
      {"a face without its keys", garbage(R"({"faces":[{"id":1}]})"), fs::file_type::regular,
       "not a readable library"},
      {"cut short", garbage(R"({"faces":[)"), fs::file_type::regular, "not a readable library"},
      {"a folder", [](const fs::path& path) { write_text(path / "inside", "x"); },
       fs::file_type::directory, "not a regular file"},
      {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       fs::file_type::fifo, "not a regular file"},
      {"larger than a library can be",
       [](const fs::path& path) {
         write_text(path, "{");
         fs::resize_file(path, kStoredFileAtMost + 1);  // sparse: takes no room on disk
       },
       fs::file_type::regular, "more than the 512 MB a library can take"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data());
    fs::create_directories(data());
    c.make(data() / "library.json");
    App app = App::create();
    auto unreadable = app.unreadable_file(app.library.lock());
    ASSERT_TRUE(unreadable);
    EXPECT_NE(unreadable->find(c.reason), std::string::npos) << *unreadable;
    EXPECT_EQ(fs::symlink_status(data() / "library.json").type(), c.kept_as)
        << "start-up leaves it untouched";
    EXPECT_EQ(app.library.lock()->watched_folders, platform::system_font_directories());
    EXPECT_EQ(app.save(), std::nullopt);
    EXPECT_EQ(app.save(), std::nullopt);
    auto aside = set_aside_copies(data());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::symlink_status(aside[0]).type(), c.kept_as);
    EXPECT_TRUE(library::from_json(read_text(data() / "library.json")));
  }
}

TEST_F(AppTest, TwoSetAsidesInOneSecondKeepBoth) {
  fs::path stored = data() / "library.json";
  for (const char* text : {"first", "second", "third"}) {
    write_text(stored, text);
    EXPECT_EQ(set_aside(stored, 1000), std::nullopt);
  }
  auto aside = set_aside_copies(data());
  ASSERT_EQ(aside.size(), 3u);
  EXPECT_EQ(aside[0].filename(), "library.json.unreadable-1000");
  EXPECT_EQ(read_text(aside[0]), "first");
  EXPECT_EQ(aside[1].filename(), "library.json.unreadable-1000-2");
  EXPECT_EQ(read_text(aside[1]), "second");
  EXPECT_EQ(read_text(aside[2]), "third");

  // The same through two starts and saves, as fast as they come.
  for (const char* text : {"fourth", "fifth"}) {
    write_text(stored, text);
    EXPECT_EQ(App::create().save(), std::nullopt);
  }
  std::set<std::string> texts;
  for (const auto& path : set_aside_copies(data())) texts.insert(read_text(path));
  EXPECT_EQ(texts, (std::set<std::string>{"first", "second", "third", "fourth", "fifth"}));
}

// A library.json this user may not read is set aside like an unparseable one; with the data
// folder read-only as well, nothing is overwritten and the save says why.
TEST_F(AppTest, FileUnreadableByPermissionIsNeverOverwritten) {
  const std::string kept = R"({"version":5})";
  for (bool folder_writable : {true, false}) {
    SCOPED_TRACE(folder_writable ? "writable folder" : "read-only folder");
    fs::remove_all(data());
    write_text(data() / "library.json", kept);
    fs::permissions(data() / "library.json", fs::perms::none);
    kw::testing::hand_over(home_.path(), data());
    if (!folder_writable) {
      fs::permissions(data(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    std::string failure = kw::testing::run_unprivileged([&]() -> std::string {
      App app = App::create();
      if (!app.unreadable_file(app.library.lock())) return "not seen as unreadable";
      auto problem = app.save();
      if (folder_writable) return problem ? "save failed: " + *problem : "";
      if (!problem) return "a save into a read-only folder reported success";
      if (problem->find("cannot be set aside") == std::string::npos) return "reason: " + *problem;
      return "";
    });
    EXPECT_EQ(failure, "");
    fs::permissions(data(), fs::perms::owner_all);
    auto aside = set_aside_copies(data());
    if (folder_writable) {
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(read_text(aside[0]), kept);
      EXPECT_TRUE(library::from_json(read_text(data() / "library.json")));
    } else {
      EXPECT_TRUE(aside.empty());
      EXPECT_EQ(read_text(data() / "library.json"), kept);
    }
  }
}

// A save that cannot be written (here: a read-only data folder) keeps the change in memory,
// says why to the caller, the snapshot and the log, and the next save that can write stores
// everything.
TEST_F(AppTest, FailedSaveKeepsTheChangeAndSaysWhy) {
  write_text(data() / "library.json", "{}");
  write_text(data() / "kernwell.log", "");
  fs::permissions(data() / "kernwell.log", fs::perms::all);
  kw::testing::hand_over(home_.path(), data());
  fs::permissions(data(), fs::perms::owner_read | fs::perms::owner_exec);
  std::string failure = kw::testing::run_unprivileged([&]() -> std::string {
    App app = App::create();
    Reply first = dispatch(app, "create_campaign", R"({"name":"Spring","languages":["en"]})");
    if (!first.ok || !first.save_problem) return "the failed save was not reported";
    if (first.save_problem->find("Permission denied") == std::string::npos) {
      return "reason: " + *first.save_problem;
    }
    if (app.library.lock()->campaigns.size() != 1) return "the change was not kept in memory";
    if (dispatch(app, "snapshot", "{}").body.find(R"("saveProblem":"cannot create a file)") ==
        std::string::npos) {
      return "the snapshot does not carry the problem";
    }
    if (app.changes.latest().save_problem != first.save_problem) return "not published";
    fs::permissions(data(), fs::perms::owner_all);
    Reply second = dispatch(app, "create_campaign", R"({"name":"Summer","languages":[]})");
    if (second.save_problem) return "the save after the fix failed: " + *second.save_problem;
    if (dispatch(app, "snapshot", "{}").body.find(R"("saveProblem":null)") == std::string::npos) {
      return "the problem outlived the save that succeeded";
    }
    return "";
  });
  EXPECT_EQ(failure, "");
  fs::permissions(data(), fs::perms::owner_all);
  auto stored = library::from_json(read_text(data() / "library.json"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->campaigns.size(), 2u);
  EXPECT_NE(read_text(data() / "kernwell.log")
                .find(" error: could not save the library: cannot "
                      "create a file in "),
            std::string::npos);
  for (const auto& entry : fs::directory_iterator(data())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("library.tmp"))
        << "a failed save leaves no temporary file";
  }
}

TEST_F(AppTest, InvalidUtf8PathLeavesTheFileAsItWas) {
  write_text(data() / "library.json", "{}");
  App app = App::create();
  app.library.lock()->watched_folders.push_back("/fonts/\xff");
  app.save();
  EXPECT_EQ(read_text(data() / "library.json"), "{}");
}

TEST_F(AppTest, DamagedLockRefusesChangesAndSaves) {
  write_text(data() / "library.json", "{}");
  App app = App::create();
  try {
    auto library = app.library.lock();
    library->version = 9;
    throw std::runtime_error("interrupted half way");
  } catch (const std::runtime_error&) {
  }
  auto problem = app.save();
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("failed part way"), std::string::npos);
  EXPECT_EQ(read_text(data() / "library.json"), "{}");
  Reply change = dispatch(app, "create_campaign", R"({"name":"x","languages":[]})");
  EXPECT_FALSE(change.ok);
  EXPECT_NE(change.body.find("create_campaign: refused: an earlier command failed part way"),
            std::string::npos)
      << change.body;
  EXPECT_TRUE(app.library.lock()->campaigns.empty());
  EXPECT_TRUE(dispatch(app, "snapshot", "{}").ok) << "reading goes on";
}

// Campaign ids keep their c<seconds> form and take a suffix when that id exists, so two
// campaigns made in the same second stay apart: changing or deleting one leaves the other.
TEST_F(AppTest, CampaignsMadeInTheSameSecondStayApart) {
  // Campaigns already holding the ids of the next seconds force the same-second case.
  std::int64_t now = now_seconds();
  std::string stored = R"({"campaigns":[)";
  for (int i = 0; i < 5; ++i) {
    stored += (i ? "," : "") + std::string(R"({"id":"c)") + std::to_string(now + i) +
              R"(","name":"old","languages":[],"roles":[]})";
  }
  write_text(data() / "library.json", stored + "]}");
  App app = App::create();
  ASSERT_TRUE(dispatch(app, "create_campaign", R"({"name":"A","languages":["en"]})").ok);
  ASSERT_TRUE(dispatch(app, "create_campaign", R"({"name":"B","languages":["en"]})").ok);
  std::string a, b;
  {
    auto library = app.library.lock();
    ASSERT_EQ(library->campaigns.size(), 7u);
    a = library->campaigns[5].id;
    b = library->campaigns[6].id;
  }
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::regex_match(a, std::regex("c[0-9]+-[0-9]+"))) << a;
  ASSERT_TRUE(dispatch(app, "assign_family",
                       R"({"id":")" + a + R"(","roleId":"body","language":"en","family":"X"})")
                  .ok);
  ASSERT_TRUE(dispatch(app, "delete_campaign", R"({"id":")" + b + R"("})").ok);
  auto library = library::from_json(read_text(data() / "library.json"));
  ASSERT_TRUE(library);
  ASSERT_EQ(library->campaigns.size(), 6u);
  EXPECT_EQ(library->campaigns[5].id, a);
  EXPECT_EQ(library->campaigns[5].assignments.size(), 1u);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(library->campaigns[i].assignments.empty());
}

TEST_F(AppTest, RenamingACampaignKeepsItsCellsAndRefusesABlankName) {
  App app = App::create();
  ASSERT_TRUE(dispatch(app, "create_campaign", R"({"name":"Spring","languages":["en"]})").ok);
  std::string id = app.library.lock()->campaigns.at(0).id;
  ASSERT_TRUE(dispatch(app, "assign_family",
                       R"({"id":")" + id + R"(","roleId":"body","language":"en","family":"X"})")
                  .ok);
  Reply blank = dispatch(app, "rename_campaign", R"({"id":")" + id + R"(","name":" \t"})");
  EXPECT_FALSE(blank.ok);
  EXPECT_EQ(blank.body, "rename_campaign: argument \"name\" must not be blank");
  Reply renamed = dispatch(app, "rename_campaign", R"({"id":")" + id + R"(","name":"Autumn"})");
  ASSERT_TRUE(renamed.ok) << renamed.body;
  EXPECT_NE(renamed.body.find(R"("name":"Autumn")"), std::string::npos);
  auto library = library::from_json(read_text(data() / "library.json"));
  ASSERT_TRUE(library);
  ASSERT_EQ(library->campaigns.size(), 1u);
  EXPECT_EQ(library->campaigns[0].name, "Autumn");
  EXPECT_EQ(library->campaigns[0].id, id);
  EXPECT_EQ(library->campaigns[0].assignments.size(), 1u);
}

TEST_F(AppTest, BridgeRejectsBadCallsAndChangesNothing) {
  write_text(data() / "library.json", "{}");
  App app = App::create();
  struct Case {
    const char* command;
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"format_disk", "{}", "unknown command: format_disk"},
      {"set_active", R"({"ids":[],"on":"yes"})",
       "set_active: argument \"on\" must be true or false"},
      {"set_active", R"({"on":true})", "set_active: argument \"ids\" is missing"},
      {"set_favourite", R"({"ids":[1],"favourite":true})", "set_favourite: argument \"ids\""},
      {"coverage_matrix", R"({"languages":[],"limit":-1})", "coverage_matrix: argument \"limit\""},
      {"matches_for", R"({"id":"x","limit":1.5})", "matches_for: argument \"limit\""},
      {"add_folder", R"({"path":null})", "add_folder: argument \"path\""},
      {"add_folder", "[]", "add_folder: the arguments must be one JSON object"},
      {"add_folder", R"({"path":"Fonts"})",
       "add_folder: argument \"path\" must be a full path, starting with /"},
      {"add_folder", R"({"path":"/no/such/folder"})",
       "add_folder: argument \"path\" is not a folder on this computer"},
      {"add_folder", R"({"path":"/dev/null"})",
       "add_folder: argument \"path\" is not a folder on this computer"},
      {"log", "{", "log: the arguments must be one JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    Reply reply = dispatch(app, c.command, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.body.starts_with(c.message)) << reply.body;
  }
  EXPECT_EQ(read_text(data() / "library.json"), "{}");
  EXPECT_FALSE(fs::exists(data() / "kernwell.log"));
}

TEST_F(AppTest, LogAppendsOneLinePerEntry) {
  App app = App::create();
  auto before = now_seconds();
  ASSERT_EQ(dispatch(app, "log", R"({"message":"hello"})").body, "null");
  ASSERT_EQ(dispatch(app, "log", R"({"message":""})").body, "null");
  ASSERT_EQ(dispatch(app, "log", R"({"message":"two\nlines"})").body, "null");
  std::istringstream lines(read_text(data() / "kernwell.log"));
  std::vector<std::string> messages;
  for (std::string line; std::getline(lines, line);) {
    auto space = line.find(' ');
    if (space == std::string::npos) {
      messages.push_back(line);  // the second line of a message that holds a line break
      continue;
    }
    EXPECT_GE(std::stoll(line.substr(0, space)), before);
    messages.push_back(line.substr(space + 1));
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"hello", "", "two", "lines"}));

  if (::geteuid() != 0) {
    fs::permissions(data() / "kernwell.log", fs::perms::owner_read);
    EXPECT_EQ(dispatch(app, "log", R"({"message":"lost"})").body, "null");
    EXPECT_EQ(read_text(data() / "kernwell.log").find("lost"), std::string::npos);
  }
}

// Each bounded argument at its limit is accepted and one past it refused, naming the key,
// before any work: nothing is saved, logged or created.
TEST_F(AppTest, ArgumentLimitsAreCheckedBeforeAnyWork) {
  write_text(data() / "library.json", "{}");
  App app = App::create();
  app.library.lock()->campaigns = {campaign::create("n", {"en"}, 1, 1)};
  auto languages = [](std::size_t count) {
    std::string list = "[";
    for (std::size_t i = 0; i < count; ++i) list += (i ? ",\"x" : "\"x") + std::to_string(i) + "\"";
    return list + "]";
  };
  auto text = [](std::size_t bytes) { return "\"" + std::string(bytes, 'a') + "\""; };
  struct Case {
    const char* command;
    std::string args;
    std::string refusal;  // empty: accepted
  };
  const std::string too_many =
      "argument \"languages\" must hold at most 256 entries (it holds 257)";
  const std::string too_long = " must be at most 65536 bytes long (it is 65537)";
  const Case cases[] = {
      {"coverage_matrix", R"({"limit":5,"languages":)" + languages(256) + "}", ""},
      {"coverage_matrix", R"({"limit":5,"languages":)" + languages(257) + "}",
       "coverage_matrix: " + too_many},
      {"coverage_matrix", R"({"limit":5,"languages":)" + languages(100000) + "}",
       "coverage_matrix: argument \"languages\" must hold at most 256 entries (it holds 100000)"},
      {"create_campaign", R"({"name":"n","languages":)" + languages(257) + "}",
       "create_campaign: " + too_many},
      {"set_campaign_languages", R"({"id":"c1","languages":)" + languages(257) + "}",
       "set_campaign_languages: " + too_many},
      {"proof_campaign", R"({"id":"c1","roleId":"body","text":)" + text(65536) + "}", ""},
      {"proof_campaign", R"({"id":"c1","roleId":"body","text":)" + text(65537) + "}",
       "proof_campaign: argument \"text\"" + too_long},
      {"coverage_for", R"({"id":"none","sample":)" + text(65536) + "}", ""},
      {"coverage_for", R"({"id":"none","sample":)" + text(65537) + "}",
       "coverage_for: argument \"sample\"" + too_long},
      {"log", R"({"message":)" + text(65536) + "}", ""},
      {"log", R"({"message":)" + text(65537) + "}", "log: argument \"message\"" + too_long},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.substr(0, 60));
    Reply reply = dispatch(app, c.command, c.args);
    EXPECT_EQ(reply.ok, c.refusal.empty()) << reply.body.substr(0, 200);
    if (!c.refusal.empty()) {
      EXPECT_EQ(reply.body, c.refusal);
    }
  }
  EXPECT_EQ(app.library.lock()->campaigns.size(), 1u);
  EXPECT_EQ(app.library.lock()->campaigns[0].languages, std::vector<std::string>{"en"});
  // The lines logged are the accepted coverage_for's lookup of a face the library lacks and
  // the accepted message, cut.
  std::string log = read_text(data() / "kernwell.log");
  EXPECT_NE(log.find(" coverage_for: no face with id none\n"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("aaa [cut]\n"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

// The log is the user's alone (also one an older version left readable), a message longer
// than a line is cut at a character with a mark, and the log turns over to one older file, so
// the two stay under twice the turning size whatever is logged.
TEST_F(AppTest, LogIsPrivateCutAndTurnedOver) {
  write_text(data() / "kernwell.log", "old\n");
  fs::permissions(data() / "kernwell.log", fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::others_read);
  App app = App::create();
  auto mode = [&](const char* name) {
    struct stat info {};
    ::stat((data() / name).c_str(), &info);
    return info.st_mode & 0777;
  };
  ASSERT_EQ(dispatch(app, "log", R"({"message":"first"})").body, "null");
  EXPECT_EQ(mode("kernwell.log"), 0600u) << "an existing log is closed to others";
  fs::remove(data() / "kernwell.log");
  std::string accents;
  for (int i = 0; i < 3000; ++i) accents += "\u00e9";
  for (const std::string& message : {accents, "a" + accents}) {
    // The cut falls at a character's start whichever byte the longest line ends at.
    ASSERT_EQ(dispatch(app, "log", R"({"message":")" + message + "\"}").body, "null");
  }
  std::istringstream lines(read_text(data() / "kernwell.log"));
  int cut = 0;
  for (std::string line; std::getline(lines, line); ++cut) {
    EXPECT_LE(line.size() + 1, kLogLineBytesAtMost);
    EXPECT_GT(line.size() + 3, kLogLineBytesAtMost);
    EXPECT_TRUE(line.ends_with("\u00e9 [cut]")) << line.substr(line.size() - 20);
    EXPECT_TRUE(utf8::valid(line));
  }
  EXPECT_EQ(cut, 2);
  EXPECT_EQ(mode("kernwell.log"), 0600u) << "a new log is the user's alone";

  const std::string entry(1000, 'e');
  for (int i = 0; i < 700; ++i) log_line(entry + std::to_string(i));
  auto size = [&](const char* name) { return fs::file_size(data() / name); };
  EXPECT_LE(size("kernwell.log"), kLogBytesAtMost);
  EXPECT_LE(size("kernwell.log.1"), kLogBytesAtMost);
  EXPECT_GT(size("kernwell.log.1"), kLogBytesAtMost - 2000) << "turned over when full";
  EXPECT_EQ(mode("kernwell.log.1"), 0600u);
  EXPECT_TRUE(read_text(data() / "kernwell.log").ends_with(entry + "699\n"));
}

// What another user could leave under the log's name is never written through nor waited on.
TEST_F(AppTest, LogNeverFollowsALinkNorWaitsOnAFifo) {
  App app = App::create();
  fs::create_directories(data());
  write_text(home_.path() / "victim", "precious\n");
  fs::create_symlink(home_.path() / "victim", data() / "kernwell.log");
  EXPECT_EQ(dispatch(app, "log", R"({"message":"through the link"})").body, "null");
  EXPECT_EQ(read_text(home_.path() / "victim"), "precious\n");
  EXPECT_TRUE(fs::is_symlink(data() / "kernwell.log"));

  fs::remove(data() / "kernwell.log");
  ASSERT_EQ(::mkfifo((data() / "kernwell.log").c_str(), 0600), 0);
  EXPECT_EQ(dispatch(app, "log", R"({"message":"into the fifo"})").body, "null");
  int reader = ::open((data() / "kernwell.log").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(dispatch(app, "log", R"({"message":"to a reader"})").body, "null");
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing is written to a FIFO";
  ::close(reader);
}

// A child saves an ever-growing library and reports each finished save; it is killed at
// random moments. library.json must always parse and hold the last or the one-before-last
// state: never a half-written file.
TEST_F(AppTest, KilledWhileSavingNeverLeavesAHalfWrittenFile) {
  std::mt19937 random(42);
  for (int round = 0; round < 200; ++round) {
    write_text(data() / "library.json", "{}");
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(progress[0]);
      App app = App::create();
      for (std::uint32_t n = 1;; ++n) {
        {
          auto library = app.library.lock();
          library->watched_folders.push_back("/fonts/" + std::string(200, 'x') + std::to_string(n));
          library->version = n;
        }
        app.save();
        if (::write(progress[1], &n, sizeof n) != sizeof n) ::_exit(1);
      }
    }
    ::close(progress[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::uint32_t last = 0, n;
    while (::read(progress[0], &n, sizeof n) == sizeof n) last = n;
    ::close(progress[0]);

    auto stored = library::from_json(read_text(data() / "library.json"));
    ASSERT_TRUE(stored) << "round " << round;
    EXPECT_TRUE(stored->version == last || stored->version == last + 1)
        << "round " << round << ": file holds " << stored->version << ", last save " << last;
    EXPECT_EQ(stored->watched_folders.size(), stored->version);
  }
}

}  // namespace
}  // namespace kw::app
