// Switched-on files replaced behind the library's back, end to end through the commands: the
// rescan lets each go with a line in the log and leaves nothing of it in the link folder, and
// nothing waits on it; and the Info of a font fontconfig always shows says it is on.
#include <gtest/gtest.h>
#include <simdjson.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "commands/commands.h"
#include "font/font.h"
#include "library/library.h"
#include "state/app.h"
#include "support/calls.h"
#include "support/temporary_user.h"
#include "support/watchdog.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;
using kw::testing::id_of;
using kw::testing::read_text;

fs::path fixture(const std::string& name) { return fs::path(KW_FIXTURES) / name; }

// One user whose library watches `folder` (below the user's folders), holding alpha and trio.
struct Watching {
  explicit Watching(const std::string& folder) : fonts(user.path() / folder) {
    user.store_library(fonts);
    fs::copy_file(fixture("activation/alpha.ttf"), fonts / "alpha.ttf");
    fs::copy_file(fixture("face_reading/trio.ttc"), fonts / "trio.ttc");
  }
  fs::path link_folder() const { return user.path() / "data/fonts/kernwell"; }
  // The names in the link folder that end with `file_name`.
  int entries_of(const std::string& file_name) const {
    int count = 0;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(link_folder(), error)) {
      count += item.path().filename().string().ends_with(file_name) ? 1 : 0;
    }
    return count;
  }

  testing::TemporaryUser user;
  fs::path fonts;
  testing::Calls call;
};

// The failures of switching on the face of `file_name`.
std::size_t switch_on(Watching& w, App& app, const std::string& file_name) {
  auto answer =
      w.call(app, "set_active", R"({"ids":[")" + id_of(app, file_name) + R"("],"on":true})");
  return answer["failures"].get_array().size();
}

TEST(SwitchedFiles, AFileReplacedBehindTheLibraryLeavesItAndNothingWaitsOnIt) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& font, const fs::path& secret)> replace;
    std::string logged;
  };
  const Case cases[] = {
      {"a FIFO",
       [](const fs::path& font, const fs::path&) {
         fs::remove(font);
         ASSERT_EQ(::mkfifo(font.c_str(), 0644), 0);
       },
       "it is no longer a regular file"},
      {"a symbolic link to a private file",
       [](const fs::path& font, const fs::path& secret) {
         fs::remove(font);
         fs::create_symlink(secret, font);
       },
       "it is now a symbolic link, which is never followed"},
      {"grown past any font (sparse)",
       [](const fs::path& font, const fs::path&) {
         fs::resize_file(font, font::kLargestFontFile + 1);
       },
       "it is larger than any font (" + std::to_string(font::kLargestFontFile + 1) + " bytes)"},
      {"removed", [](const fs::path& font, const fs::path&) { fs::remove(font); },
       "it is no longer there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watching w("shared");
    fs::path secret = w.user.path() / "private/secret.ttf";
    fs::create_directories(secret.parent_path());
    fs::copy_file(fixture("activation/beta.ttf"), secret);
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    App app = App::create();
    w.call(app, "rescan", "{}");
    ASSERT_EQ(switch_on(w, app, "alpha.ttf"), 0u);
    ASSERT_EQ(w.entries_of("alpha.ttf"), 1);
    const fs::path font = w.fonts / "alpha.ttf";
    c.replace(font, secret);
    {
      testing::Watchdog watchdog(10, "a rescan, then a switch, after " + c.name);
      w.call(app, "rescan", "{}");
      EXPECT_EQ(switch_on(w, app, "trio.ttc"), 0u);
    }
    EXPECT_FALSE(app.library.lock()->activated.contains(font.string()));
    EXPECT_EQ(w.entries_of("alpha.ttf"), 0);
    EXPECT_EQ(w.entries_of("trio.ttc"), 1) << "the later switch took effect";
    auto stored = library::from_json(read_text(w.user.data() / "library.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->activated, library::PathSet{(w.fonts / "trio.ttc").string()});
    std::string log = read_text(w.user.data() / "kernwell.log");
    EXPECT_NE(log.find("switched off " + font.string() + ": " + c.logged + "\n"), std::string::npos)
        << log;
  }
}

// A font in a folder fontconfig reads of its own is on until it is switched off, though the
// library never switched it on.
TEST(SwitchedFiles, TheInfoOfAFontFontconfigAlwaysShowsSaysItIsOn) {
  Watching w("data/fonts");
  App app = App::create();
  w.call(app, "rescan", "{}");
  const std::string alpha = id_of(app, "alpha.ttf");
  struct Step {
    std::string name;
    const char* set_on;  // the switch first, if any
    bool on;
    std::string note;
  };
  const Step steps[] = {
      {"never switched", nullptr, true, ""},
      {"switched off", "false", false,
       "it is switched off by a reject entry in your fontconfig configuration, which sandboxed "
       "applications do not read: they still show it"},
      {"switched on again", "true", true, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.set_on) {
      w.call(app, "set_active",
             R"({"ids":[")" + alpha + R"("],"on":)" + std::string(step.set_on) + "}");
    }
    auto report = w.call(app, "activation_report", R"({"id":")" + alpha + R"("})");
    EXPECT_EQ(report["on"].get_bool().value(), step.on);
    EXPECT_EQ(std::string_view(report["system"]["sandbox"]["note"].get_string().value()),
              step.note);
  }
}

}  // namespace
}  // namespace kw::app
