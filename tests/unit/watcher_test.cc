// Following the disk: changes in watched folders reach the library as one rescan per burst.
#include "live/watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "commands/commands.h"
#include "commands/views.h"
#include "support/temporary_user.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;
using kw::testing::read_text;

fs::path fixture(const std::string& name) { return fs::path(KW_FIXTURES) / name; }

class Watching : public ::testing::Test {
 protected:
  // A library watching one empty folder of fonts, stored before the app starts.
  bool store_library() {
    user_.store_library(fonts());
    return true;
  }

  fs::path fonts() const { return user_.path() / "fonts"; }

  std::vector<std::string> paths_in_library() {
    std::vector<std::string> paths;
    for (const auto& face : app_.library.lock()->faces) paths.push_back(face.path);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
  }

  // Waits (at most 10 s) until `done` holds.
  static bool becomes(const std::function<bool()>& done) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits (at most 10 s) until `done` holds of the library's file list.
  bool library_becomes(const std::function<bool(const std::vector<std::string>&)>& done) {
    return becomes([&] { return done(paths_in_library()); });
  }

  bool holds(const fs::path& path) {
    return library_becomes([&](const auto& paths) {
      return std::find(paths.begin(), paths.end(), path.string()) != paths.end();
    });
  }
  bool lacks(const fs::path& path) {
    return library_becomes([&](const auto& paths) {
      return std::find(paths.begin(), paths.end(), path.string()) == paths.end();
    });
  }
  std::string family_of(const fs::path& path) {
    for (const auto& face : app_.library.lock()->faces) {
      if (face.path == path.string()) return face.family;
    }
    return {};
  }

  testing::TemporaryUser user_;
  bool stored_ = store_library();
  App app_ = App::create();
};

TEST_F(Watching, CopyRemoveRenameAndOverwriteAreFollowed) {
  FolderWatcher watcher(app_);
  for (const fs::path& folder : {fonts(), fonts() / "new/deeper"}) {
    SCOPED_TRACE(folder.string());
    fs::create_directories(folder);
    fs::path copied = folder / "beta.ttf", renamed = folder / "renamed.ttf";
    fs::copy_file(fixture("scan/families/beta.ttf"), copied);
    ASSERT_TRUE(holds(copied));
    EXPECT_EQ(family_of(copied), "beta");

    fs::copy_file(fixture("scan/families/Alpha.ttf"), copied, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(library_becomes([&](const auto&) { return family_of(copied) == "Alpha"; }));

    fs::rename(copied, renamed);
    EXPECT_TRUE(holds(renamed));
    EXPECT_TRUE(lacks(copied));

    fs::remove(renamed);
    EXPECT_TRUE(lacks(renamed));
  }
  EXPECT_TRUE(paths_in_library().empty());
}

TEST_F(Watching, AFolderAddedWhileWatchingIsFollowedFromItsAddition) {
  FolderWatcher watcher(app_);
  fs::path added = user_.path() / "added";
  fs::create_directories(added);
  ASSERT_TRUE(dispatch(app_, "add_folder", R"({"path":")" + added.string() + R"("})").ok);
  fs::copy_file(fixture("scan/families/beta.ttf"), added / "beta.ttf");  // before its watch
  EXPECT_TRUE(holds(added / "beta.ttf"));
  fs::copy_file(fixture("scan/families/Alpha.ttf"), added / "alpha.ttf");
  EXPECT_TRUE(holds(added / "alpha.ttf"));
}

TEST_F(Watching, AWatchedFolderRemovedAndMadeAgainIsFollowedAgain) {
  fs::path nested = user_.path() / "nest/a/b";
  fs::create_directories(nested);
  ASSERT_TRUE(dispatch(app_, "add_folder", R"({"path":")" + nested.string() + R"("})").ok);
  struct Case {
    fs::path watched;
    fs::path removed;  // the watched folder or a folder holding it
    bool at_once;      // made again before the removal is seen
    bool moved;        // moved away rather than deleted
  };
  const Case cases[] = {{fonts(), fonts(), false, false},
                        {nested, user_.path() / "nest", false, false},
                        {fonts(), fonts(), true, false},
                        {fonts(), fonts(), false, true}};
  FolderWatcher watcher(app_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed.string() + (c.at_once ? " at once" : "") + (c.moved ? " moved" : ""));
    fs::copy_file(fixture("scan/families/beta.ttf"), c.watched / "beta.ttf");
    ASSERT_TRUE(holds(c.watched / "beta.ttf"));
    std::uint64_t before = app_.changes.latest().generation;
    if (c.moved) {
      fs::rename(c.removed, user_.path() / "moved");
    } else {
      fs::remove_all(c.removed);
    }
    if (!c.at_once) {
      EXPECT_TRUE(lacks(c.watched / "beta.ttf"));
    }
    // Made again one level at a time, each a moment after the one above it.
    fs::path made = c.removed.parent_path();
    for (const auto& level : fs::relative(c.watched, made)) {
      fs::create_directory(made /= level);
      if (!c.at_once) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    fs::copy_file(fixture("scan/families/Alpha.ttf"), c.watched / "alpha.ttf");
    EXPECT_TRUE(holds(c.watched / "alpha.ttf"));
    EXPECT_TRUE(lacks(c.watched / "beta.ttf"));
    // The library takes the change a moment before the pages are told of it.
    EXPECT_TRUE(becomes([&] { return app_.changes.latest().generation > before; }))
        << "the pages hear of the change";
    std::this_thread::sleep_for(FolderWatcher::kQuiet * 2);
    fs::copy_file(fixture("scan/families/beta.ttf"), c.watched / "later.ttf");
    EXPECT_TRUE(holds(c.watched / "later.ttf"));
    fs::remove(c.watched / "later.ttf");
    fs::remove(c.watched / "alpha.ttf");
  }
}

TEST_F(Watching, ABurstOfFilesIsOneRescan) {
  FolderWatcher watcher(app_);
  std::this_thread::sleep_for(FolderWatcher::kQuiet);
  std::uint64_t before = app_.rescans_done;
  for (int i = 0; i < 200; ++i) {
    fs::copy_file(fixture("scan/families/beta.ttf"), fonts() / ("f" + std::to_string(i) + ".ttf"));
  }
  ASSERT_TRUE(library_becomes([](const auto& paths) { return paths.size() == 200; }));
  std::this_thread::sleep_for(FolderWatcher::kQuiet * 3);
  EXPECT_EQ(app_.rescans_done, before + 1);
  EXPECT_EQ(app_.changes.latest().summary, "200 fonts added");
}

// Writes `text` into a file of /proc; answers whether all of it was taken.
bool write_proc(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Moves this (single-threaded) process into a user namespace of its own whose limit on
// inotify watches is `limit`: the kernel's own limit, reached without touching the machine's.
bool limit_watches(int limit) {
  uid_t uid = ::geteuid();
  return ::unshare(CLONE_NEWUSER) == 0 &&
         write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write_proc("/proc/sys/user/max_inotify_watches", std::to_string(limit));
}

// Whether this system lets a process make a user namespace (some forbid it).
bool user_namespaces_allowed() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Runs in a process of its own; its exit code tells which expectation failed (0: none).
int watch_beyond_the_limit(App& app, const fs::path& fonts, const fs::path& log) {
  for (char sub = 'a'; sub <= 'j'; ++sub) fs::create_directories(fonts / std::string(1, sub));
  if (!limit_watches(3)) return 10;
  FolderWatcher watcher(app);
  if (!app.watch_limit_reached) return 11;
  if (snapshot(app).find(R"("watchLimitReached":true)") == std::string::npos) return 12;
  std::string said = read_text(log);
  std::size_t first = said.find("limit on watched folders is reached");
  if (first == std::string::npos) return 13;
  if (said.find("limit on watched folders is reached", first + 1) != std::string::npos) return 14;
  // The folder watched before the limit still follows the disk.
  fs::copy_file(fixture("scan/families/beta.ttf"), fonts / "beta.ttf");
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (app.library.lock()->faces.empty()) {
    if (std::chrono::steady_clock::now() > give_up) return 15;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

TEST_F(Watching, TheKernelsLimitIsSaidOnceAndTheRestIsRescannedOnFocus) {
  if (!user_namespaces_allowed()) GTEST_SKIP() << "user namespaces are not allowed here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, with no threads yet
  EXPECT_EXIT(
      ::_exit(watch_beyond_the_limit(app_, fonts(), user_.path() / "data/kernwell/kernwell.log")),
      ::testing::ExitedWithCode(0), "");
}

TEST(FeedEvents, AWaiterHearsEveryChangeAndTheProgressOfEachScanItMissed) {
  const std::string running_5 = R"({"scan":{"running":true,"read":5,"total":10}})";
  const std::string ended = R"({"scan":{"running":false,"read":10,"total":10}})";
  struct Case {
    const char* name;
    std::size_t notes_heard;  // of those published below, the ones the waiter heard already
    std::vector<std::string> expected;
  };
  // Published in order: running 0 of 10, a change, running 5 of 10, the end.
  const Case cases[] = {
      {"heard nothing",
       0,
       {running_5, ended,
        R"({"generation":1,"fromElsewhere":true,"saveProblem":null,"summary":"1 font added"})"}},
      {"heard the change and the last progress", 3, {ended}},
      {"heard everything", 4, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChangeFeed feed;
    FeedPosition seen;
    auto publish = [&](int step) {
      if (step == 0) feed.publish_scan(true, 0, 10);
      if (step == 1) feed.publish("folders", std::nullopt, "1 font added");
      if (step == 2) feed.publish_scan(true, 5, 10);
      if (step == 3) feed.publish_scan(false, 10, 10);
    };
    for (std::size_t step = 0; step < c.notes_heard; ++step) publish(static_cast<int>(step));
    if (c.notes_heard > 0) feed_events(seen, feed.wait_any(seen, {}), "page-a");
    for (std::size_t step = c.notes_heard; step < 4; ++step) publish(static_cast<int>(step));
    EXPECT_EQ(feed_events(seen, feed.wait_any(seen, {}), "page-a"), c.expected);
    EXPECT_TRUE(feed_events(seen, feed.wait_any(seen, {}), "page-a").empty()) << "heard once";
  }
}

}  // namespace
}  // namespace kw::app
