// What a new process reads: every change a command answers is in library.json, and a new
// process (a fresh App read from it, as a starting kernwell reads it) answers the same; with
// kernwell calls alone and through a running `kernwell --serve`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "commands/commands.h"
#include "live/owner.h"
#include "platform/platform.h"
#include "state/app.h"
#include "support/calls.h"
#include "support/scoped_env.h"
#include "support/temporary_user.h"

extern char** environ;

namespace kw::app {
namespace {

namespace fs = std::filesystem;
using kw::testing::id_of;
using kw::testing::read_text;
using kw::testing::ScopedEnv;
using kw::testing::TemporaryUser;

struct Ended {
  int status = -1;
  std::string out, err;
};

// Runs kernwell with `args` to its end (`wait`) or leaves it running, its output in files.
class Kernwell {
 public:
  Kernwell(const fs::path& logs, std::vector<std::string> args) {
    static int count = 0;
    out_ = logs / ("out-" + std::to_string(count));
    err_ = logs / ("err-" + std::to_string(count++));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT, 0600);
    args.insert(args.begin(), KW_KERNWELL);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, KW_KERNWELL, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  Ended wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out_), read_text(err_)};
  }
  Ended stop() {
    ::kill(pid_, SIGTERM);
    return wait();
  }

 private:
  pid_t pid_ = -1;
  fs::path out_, err_;
};

// A user whose fonts are in A (alpha), A/B (beta) and E (none), with a private runtime
// folder for the owner's socket.
class StoredState : public ::testing::Test {
 protected:
  StoredState() {
    fs::create_directories(runtime());
    fs::permissions(runtime(), fs::perms::owner_all);
    fs::create_directories(logs());
    fs::create_directories(folder("A/B"));
    fs::create_directories(folder("E"));
    fs::copy_file(fs::path(KW_FIXTURES) / "activation/alpha.ttf", folder("A") + "/alpha.ttf");
    fs::copy_file(fs::path(KW_FIXTURES) / "activation/beta.ttf", folder("A/B") + "/beta.ttf");
    fs::create_directories(user_.data());
    std::ofstream(user_.data() / "library.json") << R"({"watchedFolders":[]})";
  }

  std::string folder(const std::string& name) const { return user_ / ("fonts/" + name); }
  fs::path runtime() const { return user_.path() / "runtime"; }
  fs::path logs() const { return user_.path() / "logs"; }
  Ended call(const std::string& name, const std::string& args) {
    return Kernwell(logs(), {"call", name, args}).wait();
  }

  TemporaryUser user_;
  ScopedEnv env_{{"XDG_RUNTIME_DIR", runtime().c_str()}};
};

// The answer a fresh App, read from library.json, gives to `view`.
std::string fresh_answer(const std::string& view, const std::string& args) {
  App fresh = App::create();
  Reply reply = dispatch(fresh, view, args);
  EXPECT_TRUE(reply.ok) << reply.body;
  return reply.body;
}

// The view an answer shows (the answer itself, or its "snapshot" member), without the files'
// stamps: a file changed less than a moment ago is stamped only in memory, to be read again.
std::string shown_view(std::string answer) {
  static const std::string key = R"("snapshot":)";
  while (answer.ends_with('\n')) answer.pop_back();
  auto at = answer.find(key);
  if (at != std::string::npos)
    answer = answer.substr(at + key.size(), answer.size() - at - key.size() - 1);
  return std::regex_replace(answer, std::regex(R"re("stamp":"[^"]*")re"), R"("stamp":"")");
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Each command that changes the library, in an order where each finds what it needs: after
// every answer, a new process answers its view of the change exactly as the answer showed it.
TEST_F(StoredState, EveryAnsweredChangeIsWhatANewProcessReads) {
  struct Step {
    const char* command;
    std::string args;  // $A, $B, $E: the folders; $ALPHA, $BETA: face ids; $ID: the campaign
    const char* view;  // the command whose answer the step's answer shows
    const char* view_args;
    const char* shows;  // a part of the answer that shows the change
  };
  // A new library watches the system's folders; removing them is a change like any other.
  std::vector<Step> steps;
  // From the last (the system's own) up, so that no removal's rescan reads the system's fonts.
  auto system_folders = platform::system_font_directories();
  std::reverse(system_folders.begin(), system_folders.end());
  for (const auto& system : system_folders) {
    steps.push_back(
        {"remove_folder", R"({"path":")" + system + R"("})", "snapshot", "{}", "\"faces\":[]"});
  }
  const char* kSnapshot = "snapshot";
  steps.insert(
      steps.end(),
      {
          {"add_folder", R"({"path":"$A"})", kSnapshot, "{}", R"("watchedFolders":["$A"])"},
          {"add_folder", R"({"path":"$B"})", kSnapshot, "{}", R"("watchedFolders":["$A","$B"])"},
          {"add_folder", R"({"path":"$E"})", kSnapshot, "{}", R"(["$A","$B","$E"])"},
          {"set_favourite", R"({"ids":["$ALPHA"],"favourite":true})", kSnapshot, "{}",
           R"("favourite":true)"},
          {"set_active", R"({"ids":["$BETA"],"on":true})", kSnapshot, "{}", R"("active":1)"},
          {"create_campaign", R"({"name":"Spring","languages":["en"]})", "campaigns", "{}",
           R"("name":"Spring")"},
          {"rename_campaign", R"({"id":"$ID","name":"Summer"})", "campaigns", "{}",
           R"("name":"Summer")"},
          {"set_campaign_languages", R"({"id":"$ID","languages":["en","fr"]})", "campaigns", "{}",
           R"("languages":["en","fr"])"},
          {"assign_family", R"({"id":"$ID","roleId":"headline","language":"fr","family":"Alpha"})",
           "campaign_grid", R"({"id":"$ID"})", R"("headline|fr":"Alpha")"},
          {"delete_campaign", R"({"id":"$ID"})", "campaigns", "{}", "[]"},
          {"set_active", R"({"ids":["$BETA"],"on":false})", kSnapshot, "{}", R"("active":0)"},
          {"set_favourite", R"({"ids":["$ALPHA"],"favourite":false})", kSnapshot, "{}",
           R"("families":2)"},
          {"remove_folder", R"({"path":"$E"})", kSnapshot, "{}", R"("watchedFolders":["$A","$B"])"},
          {"remove_folder", R"({"path":"$A"})", kSnapshot, "{}", R"("watchedFolders":["$B"])"},
          {"rescan", "{}", kSnapshot, "{}", R"("families":1)"},
      });
  for (bool owner : {false, true}) {
    SCOPED_TRACE(owner ? "through a running kernwell --serve" : "kernwell call alone");
    if (owner && !KW_HAS_SERVE) continue;  // the build without a shell has no --serve
    fs::remove(user_.data() / "library.json");
    fs::remove_all(user_ / "data/fonts");  // the link folder the last round's switch made
    std::optional<Kernwell> server;
    if (owner) {
      server.emplace(logs(), std::vector<std::string>{"--serve"});
      std::string socket = socket_path(user_.data().string());
      for (int i = 0; i < 2000 && !OwnerConnection::connect(socket, nullptr); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_TRUE(OwnerConnection::connect(socket, nullptr)) << "the server did not start";
    }
    std::string campaign;
    for (const Step& step : steps) {
      auto fill = [&](std::string text) {
        App known = App::create();
        // The face ids first: $A and $B begin their names.
        for (auto [from, to] :
             {std::pair<std::string, std::string>{"$ALPHA", id_of(known, "alpha.ttf")},
              {"$BETA", id_of(known, "beta.ttf")},
              {"$ID", campaign},
              {"$A", folder("A")},
              {"$B", folder("A/B")},
              {"$E", folder("E")}}) {
          text = replaced(std::move(text), from, to);
        }
        return text;
      };
      std::string args = fill(step.args);
      SCOPED_TRACE(std::string(step.command) + " " + args);
      Ended run = call(step.command, args);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find(fill(step.shows)), std::string::npos) << run.out.substr(0, 2000);
      if (std::string(step.command) == "create_campaign") {
        std::smatch id;
        ASSERT_TRUE(std::regex_search(run.out, id, std::regex(R"re("id":"(c[0-9-]+)")re")));
        campaign = id[1];
      }
      EXPECT_EQ(shown_view(fresh_answer(step.view, fill(step.view_args))), shown_view(run.out))
          << "a new process reads what the answer showed";
    }
    App last = App::create();
    auto library = last.library.lock();
    EXPECT_EQ(library->watched_folders, std::vector<std::string>{folder("A/B")});
    EXPECT_EQ(library->faces.size(), 1u);
    EXPECT_TRUE(library->activated.empty());
    if (server) {
      EXPECT_EQ(server->stop().status, 0);
    }
  }
}

// A rescan that changes nothing else still stores when it ran.
TEST_F(StoredState, RescanStoresItsTime) {
  std::ofstream(user_.data() / "library.json") << R"({"watchedFolders":[],"lastScan":5})";
  App app = App::create();
  ASSERT_TRUE(dispatch(app, "rescan", "{}").ok);
  EXPECT_EQ(App::create().library.lock()->last_scan, app.library.lock()->last_scan);
  EXPECT_GT(app.library.lock()->last_scan, 5);
}

// A library.json that is a link to the user's own copy elsewhere is read through the link,
// so it is written there too: the link stays, and the file it names holds every change.
TEST_F(StoredState, LinkedLibraryIsWrittenWhereItLeads) {
  fs::path kept = user_.path() / "synced/library.json";
  fs::create_directories(kept.parent_path());
  fs::rename(user_.data() / "library.json", kept);
  fs::create_symlink(kept, user_.data() / "library.json");
  App app = App::create();
  ASSERT_TRUE(dispatch(app, "create_campaign", R"({"name":"Linked","languages":[]})").ok);
  EXPECT_TRUE(fs::is_symlink(user_.data() / "library.json"));
  EXPECT_NE(read_text(kept).find(R"("name":"Linked")"), std::string::npos);
  EXPECT_EQ(App::create().library.lock()->campaigns.size(), 1u);
  for (const auto& entry : fs::directory_iterator(kept.parent_path())) {
    EXPECT_EQ(entry.path(), kept) << "no temporary file is left beside it";
  }
}

// A key given twice in a command's arguments is taken as the page's JSON.parse takes it: the
// last one.
TEST_F(StoredState, RepeatedArgumentKeysTakeTheLast) {
  App app = App::create();
  ASSERT_TRUE(
      dispatch(app, "create_campaign", R"({"name":"first","languages":[],"name":"last"})").ok);
  ASSERT_EQ(app.library.lock()->campaigns.size(), 1u);
  EXPECT_EQ(app.library.lock()->campaigns[0].name, "last");
  Reply refused = dispatch(app, "rename_campaign", R"({"id":"x","name":"ok","name":3})");
  EXPECT_FALSE(refused.ok) << "the last value is the one checked";
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Files whose names are not UTF-8 are logged once each, whatever rescans (the watcher's, the
// command's, a new process's) follow, and the library keeps them: a new process counts them.
TEST_F(StoredState, NamesLeftOutAreLoggedOnceAndStored) {
  const std::string fonts = folder("A");
  for (const char* name : {"odd\xff.ttf", "odd\xfe.otf", "B/odd\xc3.ttf"})
    std::ofstream(fonts + "/" + name) << "x";
  std::ofstream(user_.data() / "library.json") << R"({"watchedFolders":[")" + fonts + R"("]})";
  const std::string said = "left out of the scan, its name is not valid UTF-8: ";
  auto log = [&] { return read_text(user_.data() / "kernwell.log"); };
  {
    App app = App::create();
    ASSERT_TRUE(dispatch(app, "rescan", "{}").ok);
    EXPECT_EQ(count_of(log(), said), 3u);
    EXPECT_NE(log().find(said + fonts + "/odd\\xff.ttf\n"), std::string::npos) << log();
    for (int i = 0; i < 3; ++i) {
      rescan_for_watcher(app, {fonts});
      rescan_for_watcher(app, {folder("A/B")});
      ASSERT_TRUE(dispatch(app, "rescan", "{}").ok);
    }
    EXPECT_EQ(count_of(log(), said), 3u) << "no rescan says them again";
  }
  App next = App::create();
  EXPECT_EQ(next.names_left_out, 3u);
  EXPECT_NE(dispatch(next, "snapshot", "{}").body.find(R"("namesLeftOut":3)"), std::string::npos);
  ASSERT_TRUE(dispatch(next, "rescan", "{}").ok);
  EXPECT_EQ(count_of(log(), said), 3u) << "a new process knows them";

  fs::rename(fonts + "/B/odd\xc3.ttf", fonts + "/B/odd\xc4.ttf");
  rescan_for_watcher(next, {folder("A/B")});
  EXPECT_EQ(count_of(log(), said), 4u) << "a new name is said";
  EXPECT_EQ(next.names_left_out, 3u);
  EXPECT_EQ(App::create().names_left_out, 3u);
}

}  // namespace
}  // namespace kw::app
