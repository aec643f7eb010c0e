// Following the disk: changes in watched folders reach the library as one rescan per burst.
#include "watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "scoped_env.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;
using kw::testing::ScopedEnv;
using kw::testing::TempFolder;

// Resolves a fixture name against the KW_FIXTURES directory that the build supplies.
fs::path fixture(const std::string& name) { return fs::path(KW_FIXTURES) / name; }

// Members are initialised in declaration order: tmp_ first, then env_ points HOME and the XDG
// folders into it, then stored_ writes the library file, and only then does App::create run.
// Reordering the fields would let the app start before its library exists.
class Watching : public ::testing::Test {
 protected:
  // A library watching one empty folder of fonts, stored before the app starts.
  bool store_library() {
    fs::create_directories(fonts());
    fs::create_directories(tmp_.path() / "data/kernwell");
    // The library lives under XDG_DATA_HOME/kernwell, and watchedFolders lists just the fonts
    // folder.
    std::ofstream(tmp_.path() / "data/kernwell/library.json")
        << R"({"watchedFolders":[")" + fonts().string() + R"("]})";
    return true;
  }

  fs::path fonts() const { return tmp_.path() / "fonts"; }

  // Sorting and removing duplicates leaves one entry per file even if a file yields several faces,
  // so a size check counts files.
  std::vector<std::string> paths_in_library() {
    std::vector<std::string> paths;
    // The library stays locked only while its paths are copied out.
    for (const auto& face : app_.library.lock()->faces) paths.push_back(face.path);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
  }

  // Waits (at most 10 s) until `done` holds of the library's file list.
  bool library_becomes(const std::function<bool(const std::vector<std::string>&)>& done) {
    // Polls every 50 ms until the deadline and returns false on timeout, so a missed change fails
    // the test instead of hanging it.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
      if (done(paths_in_library())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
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
  // Returns the first matching face's family, or an empty string when the path is absent.
  std::string family_of(const fs::path& path) {
    for (const auto& face : app_.library.lock()->faces) {
      if (face.path == path.string()) return face.family;
    }
    return {};
  }

  TempFolder tmp_;
  ScopedEnv env_{{"HOME", (tmp_.path() / "home").c_str()},
                 {"XDG_DATA_HOME", (tmp_.path() / "data").c_str()},
                 {"XDG_CONFIG_HOME", (tmp_.path() / "config").c_str()},
                 {"XDG_CACHE_HOME", (tmp_.path() / "cache").c_str()}};
  bool stored_ = store_library();
  App app_ = App::create();
};

TEST_F(Watching, CopyRemoveRenameAndOverwriteAreFollowed) {
  FolderWatcher watcher(app_);
  // The second pass uses a nested folder created after the watcher started, so new subfolders must
  // be picked up too.
  for (const fs::path& folder : {fonts(), fonts() / "new/deeper"}) {
    SCOPED_TRACE(folder.string());
    fs::create_directories(folder);
    fs::path copied = folder / "beta.ttf", renamed = folder / "renamed.ttf";
    fs::copy_file(fixture("scan/families/beta.ttf"), copied);
    ASSERT_TRUE(holds(copied));
    EXPECT_EQ(family_of(copied), "beta");

    // Overwriting keeps the path, so only the changed family shows the rescan.
    fs::copy_file(fixture("scan/families/Alpha.ttf"), copied, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(library_becomes([&](const auto&) { return family_of(copied) == "Alpha"; }));

    fs::rename(copied, renamed);
    EXPECT_TRUE(holds(renamed));
    EXPECT_TRUE(lacks(copied));

    fs::remove(renamed);
    EXPECT_TRUE(lacks(renamed));
  }
  // Both passes removed their files, leaving only empty folders.
  EXPECT_TRUE(paths_in_library().empty());
}

TEST_F(Watching, ABurstOfFilesIsOneRescan) {
  FolderWatcher watcher(app_);
  // Waiting one quiet period first lets any pending rescan finish before the baseline count is
  // taken.
  std::this_thread::sleep_for(FolderWatcher::kQuiet);
  std::uint64_t before = app_.rescans_done;
  for (int i = 0; i < 200; ++i) {
    fs::copy_file(fixture("scan/families/beta.ttf"), fonts() / ("f" + std::to_string(i) + ".ttf"));
  }
  ASSERT_TRUE(library_becomes([](const auto& paths) { return paths.size() == 200; }));
  // Three more quiet periods give a second rescan time to appear if the burst had been split.
  std::this_thread::sleep_for(FolderWatcher::kQuiet * 3);
  EXPECT_EQ(app_.rescans_done, before + 1);
  EXPECT_EQ(app_.changes.latest().summary, "200 fonts added");
}

}  // namespace
}  // namespace kw::app
