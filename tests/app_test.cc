// The application state: start-up from library.json, saving, dispatch and the log.
#include "app.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "commands.h"
#include "platform.h"
#include "scoped_env.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;
using kw::testing::ScopedEnv;
using kw::testing::TempFolder;

// Reads the file's bytes unchanged, so the comparisons below are exact down to whitespace.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Makes the parent folders first, so a test can plant library.json before App::create has made the
// data folder.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class AppTest : public ::testing::Test {
 protected:
  // This matches the fallback data_directory takes when XDG_DATA_HOME is unset, which env_
  // ensures.
  fs::path data() const { return home_.path() / ".local/share/kernwell"; }

  TempFolder home_;
  // Declared after home_, so the temporary folder exists before HOME points at it. Members are
  // destroyed in reverse order, so the environment is restored before the folder is removed.
  ScopedEnv env_{
      {"HOME", home_.path().c_str()}, {"XDG_DATA_HOME", nullptr}, {"XDG_CONFIG_HOME", nullptr}};
};

TEST_F(AppTest, FirstStartWatchesTheSystemFoldersAndWritesNothing) {
  App app = App::create();
  EXPECT_TRUE(fs::is_directory(data()));
  EXPECT_EQ(app.library.lock()->watched_folders, platform::system_font_directories());
  EXPECT_FALSE(fs::exists(data() / "library.json"));
  Reply reply = dispatch(app, "snapshot", "{}");
  ASSERT_TRUE(reply.ok);
  // The first 35 characters are exactly the empty snapshot's counts. The survival flag is looked
  // for anywhere in the body.
  EXPECT_EQ(reply.body.substr(0, 35), R"({"faces":[],"families":0,"active":0)");
  EXPECT_NE(reply.body.find(R"("activationSurvivesRestart":true})"), std::string::npos);
}

// The stored file names an unknown key, "future", and has no watched folders. The library loads
// with no folders rather than the system defaults. Saving writes every field, keeps version 7 and
// drops the unknown key. No library.tmp may remain afterwards.
TEST_F(AppTest, StoredLibraryIsTakenAsStored) {
  write_text(data() / "library.json", R"({"version":7,"future":1})");
  App app = App::create();
  EXPECT_TRUE(app.library.lock()->watched_folders.empty());
  app.save();
  EXPECT_EQ(read_text(data() / "library.json"),
            R"({"faces":[],"activated":[],"watchedFolders":[],"campaigns":[],"lastScan":null,)"
            R"("version":7})");
  EXPECT_FALSE(fs::exists(data() / "library.tmp"));
}

// Each input fails to parse as a library: not JSON, a face missing its fields, or cut off. Two
// saves must still leave exactly one aside copy, so the second save must not move the now-valid
// file again.
TEST_F(AppTest, UnreadableLibraryIsKeptAsideAtTheFirstSave) {
  for (const char* garbage : {"not json", R"({"faces":[{"id":1}]})", R"({"faces":[)"}) {
    SCOPED_TRACE(garbage);
    fs::remove_all(data());
    write_text(data() / "library.json", garbage);
    App app = App::create();
    EXPECT_EQ(read_text(data() / "library.json"), garbage) << "start-up leaves it untouched";
    EXPECT_EQ(app.library.lock()->watched_folders, platform::system_font_directories());
    app.save();
    app.save();
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(data())) {
      if (entry.path().filename().string().starts_with("library.json.unreadable-")) {
        aside.push_back(entry.path());
      }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_text(aside[0]), garbage);
    EXPECT_TRUE(library::from_json(read_text(data() / "library.json")));
  }
}

// A watched folder that is not valid UTF-8 makes the save write nothing, so the old "{}" survives.
TEST_F(AppTest, InvalidUtf8PathLeavesTheFileAsItWas) {
  write_text(data() / "library.json", "{}");
  App app = App::create();
  app.library.lock()->watched_folders.push_back("/fonts/\xff");
  app.save();
  EXPECT_EQ(read_text(data() / "library.json"), "{}");
}

// The exception unwinds while the lock is held, after a change. The save that follows must leave
// the file exactly as it was.
TEST_F(AppTest, DamagedLockStopsSaving) {
  write_text(data() / "library.json", "{}");
  App app = App::create();
  try {
    auto library = app.library.lock();
    library->version = 9;
    throw std::runtime_error("interrupted half way");
  } catch (const std::runtime_error&) {
  }
  app.save();
  EXPECT_EQ(read_text(data() / "library.json"), "{}");
}

// Each message is matched as a prefix, so a reply may add detail after it. /dev/null exists but is
// not a folder, so it fails like a missing path.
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
  // After all the rejected calls, library.json is unchanged and no log file was created.
  EXPECT_EQ(read_text(data() / "library.json"), "{}");
  EXPECT_FALSE(fs::exists(data() / "kernwell.log"));
}

TEST_F(AppTest, LogAppendsOneLinePerEntry) {
  App app = App::create();
  // Taken before the first entry, so every timestamp written must be at least this many seconds.
  auto before = now_seconds();
  ASSERT_EQ(dispatch(app, "log", R"({"message":"hello"})").body, "null");
  // An empty message still gives a line with its timestamp and a space, and an empty remainder.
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
    // A line with a space starts with the time in seconds and holds the message after the first
    // space.
    EXPECT_GE(std::stoll(line.substr(0, space)), before);
    messages.push_back(line.substr(space + 1));
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"hello", "", "two", "lines"}));

  // Root ignores permission bits, so the read-only case runs only for other users. A failed write
  // still answers null, and the entry is lost.
  if (::geteuid() != 0) {
    fs::permissions(data() / "kernwell.log", fs::perms::owner_read);
    EXPECT_EQ(dispatch(app, "log", R"({"message":"lost"})").body, "null");
    EXPECT_EQ(read_text(data() / "kernwell.log").find("lost"), std::string::npos);
  }
}

// A child saves an ever-growing library and reports each finished save; it is killed at
// random moments. library.json must always parse and hold the last or the one-before-last
// state: never a half-written file.
TEST_F(AppTest, KilledWhileSavingNeverLeavesAHalfWrittenFile) {
  // A fixed seed makes the kill moments the same on every run.
  std::mt19937 random(42);
  for (int round = 0; round < 200; ++round) {
    // Every round starts from the same small file.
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
          // Each save adds an entry of more than 200 characters, so the file grows and writes take
          // longer, which widens the window for a kill mid-write. Version n equals the number of
          // entries.
          library->watched_folders.push_back("/fonts/" + std::string(200, 'x') + std::to_string(n));
          library->version = n;
        }
        app.save();
        // A save is reported only after it returns, so `last` is always a finished save.
        if (::write(progress[1], &n, sizeof n) != sizeof n) ::_exit(1);
      }
    }
    ::close(progress[1]);
    // The child is killed after 0 to 19,999 microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Reads reports until the pipe closes. `last` stays 0 when the child died before its first
    // report.
    std::uint32_t last = 0, n;
    while (::read(progress[0], &n, sizeof n) == sizeof n) last = n;
    ::close(progress[0]);

    auto stored = library::from_json(read_text(data() / "library.json"));
    ASSERT_TRUE(stored) << "round " << round;
    // last + 1 occurs when the kill falls after a save finished but before its report was written.
    EXPECT_TRUE(stored->version == last || stored->version == last + 1)
        << "round " << round << ": file holds " << stored->version << ", last save " << last;
    // A version that equals the entry count shows that both came from the same save.
    EXPECT_EQ(stored->watched_folders.size(), stored->version);
  }
}

}  // namespace
}  // namespace kw::app
