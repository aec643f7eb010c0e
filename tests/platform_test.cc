/*
 * Tests the platform services against a temporary HOME and XDG_DATA_HOME set through ScopedEnv.
 * They check where the data directory falls, which candidates keep_existing keeps, the order and
 * contents of the system and protected font folder lists, and when HOME counts. The shared folders
 * expected are whichever of two fixed system paths exist on the machine running the tests, so the
 * tests hold with or without them.
 */
#include "platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scoped_env.h"

namespace kw::platform {
namespace {

namespace fs = std::filesystem;
using kw::testing::ScopedEnv;
using kw::testing::TempFolder;

// The shared system font folders, in the order they follow the user's folders in
// system_font_directories.
const std::vector<std::string> kSharedFolders = {"/usr/local/share/fonts", "/usr/share/fonts"};

// fs::exists follows links, as keep_existing does, so a shared folder reached through a link still
// counts.
std::vector<std::string> existing_shared_folders() {
  std::vector<std::string> kept;
  for (const std::string& folder : kSharedFolders) {
    if (fs::exists(folder)) kept.push_back(folder);
  }
  return kept;
}

// Creates or truncates a plain file holding one byte.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(DataDirectory, FollowsXdgDataHomeThenHomeThenTmp) {
  struct Case {
    const char* home;
    const char* xdg_data_home;
    std::string expected;
  };
  // A trailing slash on HOME gives no doubled slash. A relative or empty XDG_DATA_HOME is ignored.
  // XDG_DATA_HOME counts even without HOME. An empty or non-UTF-8 HOME falls back to
  // /tmp/kernwell.
  const Case cases[] = {
      {"/home/a", nullptr, "/home/a/.local/share/kernwell"},
      {"/home/a/", nullptr, "/home/a/.local/share/kernwell"},
      {"/home/a", "/data/a", "/data/a/kernwell"},
      {"/home/a", "relative/data", "/home/a/.local/share/kernwell"},
      {"/home/a", "", "/home/a/.local/share/kernwell"},
      {nullptr, "/data/a", "/data/a/kernwell"},
      {nullptr, nullptr, "/tmp/kernwell"},
      {"", nullptr, "/tmp/kernwell"},
      {"/home/\xff", nullptr, "/tmp/kernwell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("HOME=") + (c.home ? c.home : "(unset)") +
                 " XDG_DATA_HOME=" + (c.xdg_data_home ? c.xdg_data_home : "(unset)"));
    // Each ScopedEnv restores both variables at the end of its iteration, so the cases do not leak
    // into each other.
    ScopedEnv env{{"HOME", c.home}, {"XDG_DATA_HOME", c.xdg_data_home}};
    EXPECT_EQ(data_directory(), c.expected);
  }
}

TEST(KeepExisting, KeepsWhatTheSystemCanDescribeUnderItsOwnPath) {
  TempFolder tmp;
  fs::create_directory(tmp / "folder");
  fs::create_directory_symlink(tmp / "folder", tmp / "link");
  fs::create_symlink(tmp / "gone", tmp / "dangling");
  touch(tmp / "file");
  struct Case {
    std::string name;
    bool kept;
  };
  const Case cases[] = {
      {"folder", true},     // a folder
      {"link", true},       // a link to a folder, kept under the link's path
      {"file", true},       // a plain file: the filter does not ask for a folder
      {"missing", false},   // nothing there
      {"dangling", false},  // a link to nothing
      {"file/sub", false},  // a path through a plain file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected;
    // The expected entry is the path exactly as given, so a link must come back under its own
    // name, not its target's.
    if (c.kept) expected.push_back(tmp / c.name);
    EXPECT_EQ(keep_existing({tmp / c.name}), expected);
  }
  // Several candidates keep their order, and the missing one is dropped from the middle.
  EXPECT_EQ(keep_existing({tmp / "file", tmp / "missing", tmp / "folder"}),
            (std::vector<std::string>{tmp / "file", tmp / "folder"}));
}

TEST(SystemFontDirectories, ListsTheUserFoldersThatExistThenTheSharedOnes) {
  struct Case {
    std::string name;
    std::vector<std::string> create;  // folders made inside the temporary home
    bool xdg_data_home;               // XDG_DATA_HOME set to <tmp>/data
    std::vector<std::string> user;    // expected user entries, relative to the temporary folder
  };
  // User entries come first: XDG_DATA_HOME/fonts when it is set, otherwise
  // home/.local/share/fonts, then home/.fonts. Only folders that exist appear.
  const Case cases[] = {
      {"none", {}, false, {}},
      {"both",
       {"home/.local/share/fonts", "home/.fonts"},
       false,
       {"home/.local/share/fonts", "home/.fonts"}},
      {"only .fonts", {"home/.fonts"}, false, {"home/.fonts"}},
      {"xdg data home replaces .local/share",
       {"home/.local/share/fonts", "data/fonts", "home/.fonts"},
       true,
       {"data/fonts", "home/.fonts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    for (const std::string& folder : c.create) fs::create_directories(tmp / folder);
    // The data folder is created only when a case lists "data/fonts" in its create list.
    std::string data = tmp / "data";
    ScopedEnv env{{"HOME", (tmp / "home").c_str()},
                  {"XDG_DATA_HOME", c.xdg_data_home ? data.c_str() : nullptr}};
    std::vector<std::string> expected;
    for (const std::string& folder : c.user) expected.push_back(tmp / folder);
    std::vector<std::string> shared = existing_shared_folders();
    expected.insert(expected.end(), shared.begin(), shared.end());
    EXPECT_EQ(system_font_directories(), expected);
    EXPECT_EQ(protected_font_directories(), shared) << "the user's folders are never protected";
  }
}

// A linked folder and a plain file named .fonts fill the first two places under their own paths.
// The shared folders may follow.
TEST(SystemFontDirectories, KeepsALinkedOrPlainFileCandidateUnderItsOwnPath) {
  TempFolder tmp;
  fs::create_directories(tmp / "elsewhere");
  fs::create_directories(tmp / "home/.local/share");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "home/.local/share/fonts");
  touch(tmp / "home/.fonts");
  ScopedEnv env{{"HOME", (tmp / "home").c_str()}, {"XDG_DATA_HOME", nullptr}};
  std::vector<std::string> found = system_font_directories();
  ASSERT_GE(found.size(), 2u);
  EXPECT_EQ(found[0], tmp / "home/.local/share/fonts");
  EXPECT_EQ(found[1], tmp / "home/.fonts");
}

// Nothing is cached, so a folder made between calls shows up first on the next call.
TEST(SystemFontDirectories, SeesAFolderCreatedAfterAnEarlierCall) {
  TempFolder tmp;
  ScopedEnv env{{"HOME", tmp.path().c_str()}, {"XDG_DATA_HOME", nullptr}};
  EXPECT_EQ(system_font_directories(), existing_shared_folders());
  fs::create_directory(tmp / ".fonts");
  ASSERT_FALSE(system_font_directories().empty());
  EXPECT_EQ(system_font_directories().front(), tmp / ".fonts");
}

// With HOME unset, no user folder is listed, not even a relative one.
TEST(SystemFontDirectories, WithoutHomeListsNoRelativeFolder) {
  ScopedEnv env{{"HOME", nullptr}, {"XDG_DATA_HOME", nullptr}};
  EXPECT_EQ(system_font_directories(), existing_shared_folders());
}

TEST(HomeFolder, CountsOnlyASetNonEmptyUtf8Value) {
  struct Case {
    const char* home;
    std::optional<std::string> expected;
  };
  // The two-byte sequence is complete and accepted. The lone \xc3 is an unfinished sequence and
  // makes HOME not count.
  const Case cases[] = {
      {"/home/a", "/home/a"},       {"/home/\xc3\xa9", "/home/\xc3\xa9"},
      {"/home/\xc3", std::nullopt}, {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home ? c.home : "(unset)");
    ScopedEnv env{{"HOME", c.home}};
    EXPECT_EQ(home_folder(), c.expected);
  }
}

}  // namespace
}  // namespace kw::platform
