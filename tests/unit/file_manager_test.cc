// Showing a folder in the file manager answers what xdg-open did: a stand-in on PATH ends with
// each of its statuses, or stays, as a file manager that xdg-open runs in its stead does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "support/scoped_env.h"
#include "support/watchdog.h"

namespace kw::platform {
namespace {

namespace fs = std::filesystem;
using kw::testing::ScopedEnv;
using kw::testing::TempFolder;

TEST(ShowInFileManager, AnswersWhatXdgOpenDid) {
  const std::string failed = "xdg-open could not show the folder: ";
  struct Case {
    std::string name;
    std::string script;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"handed over", "exit 0", std::nullopt},
      {"no program for folders", "exit 3",
       failed + "no program to show folders is installed (exit status 3)"},
      {"the file manager failed", "exit 4",
       failed + "the file manager could not show the folder (exit status 4)"},
      {"another status", "exit 9", failed + "it failed (exit status 9)"},
      {"killed", "kill -KILL $$", "xdg-open was stopped by a signal: Killed"},
      {"a file manager that stays", "exec /bin/sleep 4", std::nullopt},
  };
  TempFolder tmp;
  fs::create_directories(tmp / "bin");
  ScopedEnv path{{"PATH", (tmp / "bin").c_str()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(tmp / "bin/xdg-open");
    std::ofstream(tmp / "bin/xdg-open") << "#!/bin/sh\n" << c.script << "\n";
    fs::permissions(tmp / "bin/xdg-open", fs::perms::owner_all);
    testing::Watchdog watchdog(10, "show_in_file_manager, " + c.name);
    EXPECT_EQ(show_in_file_manager(tmp.path()), c.reason);
  }
}

}  // namespace
}  // namespace kw::platform
