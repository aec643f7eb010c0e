/*
 * Tests the platform functions against the real process environment, the file system, sockets and
 * the password database. ScopedEnv sets or unsets HOME and the XDG variables for a single case,
 * and TempFolder gives each case a fresh tree to plant folders, links and files in. The expected
 * shared font folders are worked out from what exists on the machine running the tests, so the
 * same assertions hold on hosts with or without them. The user's own folders always come first and
 * are never protected.
 */
#include "platform/platform.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/scoped_env.h"

namespace kw::platform {
namespace {

namespace fs = std::filesystem;
using kw::testing::ScopedEnv;
using kw::testing::TempFolder;

// Listed in the order system_font_directories is expected to put them after the user's folders.
const std::vector<std::string> kSharedFolders = {"/usr/local/share/fonts", "/usr/share/fonts"};

// Keeps only the shared folders present on this machine, in the same order, as the expected tail
// of every font folder list.
std::vector<std::string> existing_shared_folders() {
  std::vector<std::string> kept;
  for (const std::string& folder : kSharedFolders) {
    if (fs::exists(folder)) kept.push_back(folder);
  }
  return kept;
}

// Creates the file, or overwrites it, with a single byte.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

// XDG_DATA_HOME is used only when it is absolute and not empty; otherwise HOME is tried, and then
// the password database. A trailing slash in HOME adds no empty component, and a HOME that is not
// valid UTF-8 counts as unset.
TEST(DataDirectory, FollowsXdgDataHomeThenHomeThenThePasswordDatabase) {
  // Without a usable HOME the home folder comes from the password database, never from a name
  // in /tmp that another user could have made first.
  std::optional<std::string> account = account_home();
  ASSERT_TRUE(account) << "the user running the tests has no home in the password database";
  // Computed once so that every case that falls back to the password database expects the same
  // path.
  const std::string from_account = (fs::path(*account) / ".local/share/kernwell").string();
  struct Case {
    const char* home;
    const char* xdg_data_home;
    std::string expected;
  };
  const Case cases[] = {
      {"/home/a", nullptr, "/home/a/.local/share/kernwell"},
      {"/home/a/", nullptr, "/home/a/.local/share/kernwell"},
      {"/home/a", "/data/a", "/data/a/kernwell"},
      {"/home/a", "relative/data", "/home/a/.local/share/kernwell"},
      {"/home/a", "", "/home/a/.local/share/kernwell"},
      {nullptr, "/data/a", "/data/a/kernwell"},
      {nullptr, nullptr, from_account},
      {"", nullptr, from_account},
      {"/home/\xff", nullptr, from_account},
      {nullptr, "relative/data", from_account},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("HOME=") + (c.home ? c.home : "(unset)") +
                 " XDG_DATA_HOME=" + (c.xdg_data_home ? c.xdg_data_home : "(unset)"));
    ScopedEnv env{{"HOME", c.home}, {"XDG_DATA_HOME", c.xdg_data_home}};
    EXPECT_EQ(data_directory(), c.expected);
  }
}

// HOME is pointed somewhere else to show that account_home reads only the database entry for the
// effective user.
TEST(AccountHome, IsThePasswordDatabaseEntryOfTheUser) {
  ScopedEnv env{{"HOME", "/somewhere/else"}};
  struct passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(account_home(), std::string(entry->pw_dir)) << "HOME plays no part";
}

// The private folder's usual name, planted beforehand in each way another user could, is
// never used, and no other name is taken instead (each process would keep a library of its
// own): the answer is a path below which nothing can be made.
TEST(PrivateFolder, IsTheUsersOwnOrAFreshOne) {
  // For example, effective uid 1000 gives "kernwell-1000".
  const std::string name = "kernwell-" + std::to_string(::geteuid());
  {
    TempFolder tmp;
    std::string folder = private_folder(tmp.path().string());
    EXPECT_EQ(folder, (tmp.path() / name).string());
    struct stat info;
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // A freshly made folder is open to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(private_folder(tmp.path().string()), folder) << "found again on the next call";
    // The folder is loosened to allow group reads; the next call must tighten it back to 0700 and
    // keep the same path.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read);
    EXPECT_EQ(private_folder(tmp.path().string()), folder) << "a readable one is closed again";
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  struct Case {
    const char* name;
    void (*plant)(const fs::path& usual, const fs::path& victim);
  };
  // Each plant puts something at the usual name before private_folder runs, and each must lead to
  // kNoFolder.
  const Case cases[] = {
      {"a link to another folder",
       [](const fs::path& usual, const fs::path& victim) {
         fs::create_directory_symlink(victim, usual);
       }},
      {"a plain file", [](const fs::path& usual, const fs::path&) { touch(usual.string()); }},
      {"a folder anyone can write to",
       [](const fs::path& usual, const fs::path&) {
         fs::create_directory(usual);
         fs::permissions(usual, fs::perms::all);
       }},
      {"a folder of another user",
       [](const fs::path& usual, const fs::path&) {
         fs::create_directory(usual);
         fs::permissions(usual, fs::perms::owner_all);
         // chown to another uid succeeds only for root, hence the message.
         ASSERT_EQ(::chown(usual.c_str(), 65534, 65534), 0) << "the tests run as root";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    fs::create_directory(tmp / "victim");
    c.plant(tmp / name, tmp / "victim");
    EXPECT_EQ(private_folder(tmp.path().string()), kNoFolder);
    std::error_code error;
    // kNoFolder must be a path under which nothing can be created, so a caller that goes ahead
    // anyway makes nothing.
    EXPECT_FALSE(fs::create_directories(kNoFolder, error));
    EXPECT_TRUE(fs::is_empty(tmp / "victim"));
    // Only the victim folder and the planted entry may exist: no other name is chosen instead.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), {}), 2) << "nothing else made";
  }
}

// The user at the other end of a loopback connection is found in the kernel's socket table;
// a socket that is not a TCP connection has none.
TEST(PeerUser, IsTheOwnerOfTheConnectingSocket) {
  // sin_port is left zero, so the kernel picks a free port; getsockname writes it back into
  // address for the client to connect to.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  // Both ends belong to this process, so the peer is the effective uid. A listening socket has no
  // peer, and a pipe is not a TCP connection.
  EXPECT_EQ(peer_user(accepted), ::geteuid());
  EXPECT_EQ(peer_user(listener), std::nullopt);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_EQ(peer_user(pipe_ends[0]), std::nullopt);
  for (int fd : {accepted, client, listener, pipe_ends[0], pipe_ends[1]}) ::close(fd);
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
    // The path is expected exactly as given: a link is reported under its own name, not its
    // target.
    if (c.kept) expected.push_back(tmp / c.name);
    EXPECT_EQ(keep_existing({tmp / c.name}), expected);
  }
  // Several candidates keep their input order, and missing ones are dropped from among them.
  EXPECT_EQ(keep_existing({tmp / "file", tmp / "missing", tmp / "folder"}),
            (std::vector<std::string>{tmp / "file", tmp / "folder"}));
}

// Lists XDG_DATA_HOME/fonts in place of ~/.local/share/fonts, then ~/.fonts, then the shared
// folders, each only if it exists.
TEST(SystemFontDirectories, ListsTheUserFoldersThatExistThenTheSharedOnes) {
  struct Case {
    std::string name;
    std::vector<std::string> create;  // folders made inside the temporary home
    bool xdg_data_home;               // XDG_DATA_HOME set to <tmp>/data
    std::vector<std::string> user;    // expected user entries, relative to the temporary folder
  };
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

// A linked folder and a plain file named like a font folder are both listed under their own paths.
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

// The list is worked out afresh on each call, so a folder made after the first call shows up on
// the next.
TEST(SystemFontDirectories, SeesAFolderCreatedAfterAnEarlierCall) {
  TempFolder tmp;
  ScopedEnv env{{"HOME", tmp.path().c_str()}, {"XDG_DATA_HOME", nullptr}};
  EXPECT_EQ(system_font_directories(), existing_shared_folders());
  fs::create_directory(tmp / ".fonts");
  ASSERT_FALSE(system_font_directories().empty());
  EXPECT_EQ(system_font_directories().front(), tmp / ".fonts");
}

// With HOME unset, no relative path such as ".fonts" may stand in for a home folder.
TEST(SystemFontDirectories, WithoutHomeListsNoRelativeFolder) {
  ScopedEnv env{{"HOME", nullptr}, {"XDG_DATA_HOME", nullptr}};
  EXPECT_EQ(system_font_directories(), existing_shared_folders());
}

TEST(HomeFolder, CountsOnlyASetNonEmptyUtf8Value) {
  struct Case {
    const char* home;
    std::optional<std::string> expected;
  };
  // The third case ends in an incomplete byte sequence, so it counts as not set; an empty value is
  // rejected too.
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
