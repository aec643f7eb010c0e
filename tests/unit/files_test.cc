#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/scoped_env.h"

namespace kw::files {
namespace {

namespace fs = std::filesystem;

// Only a regular file opens, through a link too; nothing else is waited on: a FIFO with no
// writer would block an ordinary open for ever, so the test itself would hang.
TEST(OpenRegular, OpensOnlyRegularFilesAndNeverWaits) {
  kw::testing::TempFolder tmp;
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    bool opens;
    int error;  // when it does not open
    bool folder;
  };
  const Case cases[] = {
      {"a regular file", [](const fs::path& p) { std::ofstream(p) << "font"; }, true, 0, false},
      {"a link to a regular file",
       [&](const fs::path& p) {
         std::ofstream(tmp / "target") << "font";
         fs::create_symlink(tmp / "target", p);
       },
       true, 0, false},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false, 0,
       false},
      {"a link to a FIFO",
       [&](const fs::path& p) {
         ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
         fs::create_symlink(tmp / "pipe", p);
       },
       false, 0, false},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, false, 0, true},
      {"nothing", [](const fs::path&) {}, false, ENOENT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = tmp / ("file-" + std::to_string(&c - cases));
    c.make(path);
    OpenFile file = open_regular(path);
    EXPECT_EQ(file.is_open(), c.opens);
    if (c.opens) {
      EXPECT_EQ(file.size, 4u);
    } else {
      EXPECT_EQ(file.error, c.error);
      EXPECT_EQ(file.folder, c.folder);
      EXPECT_EQ(file.problem(), c.error ? "No such file or directory" : "not a regular file");
    }
  }
}

}  // namespace
}  // namespace kw::files
