/*
 * Checks turning font files on and off. First the shared activate and deactivate loop runs against
 * a scripted FakeManager, then the fontconfig and CoreText backends, with CoreText going through a
 * test shim. The rest covers fontconfig's two ways of showing a file: an entry in the link folder
 * (a hard link, or a copy on another file system) for files elsewhere, and a reject entry for
 * files in the user's own font folders. Between switches, follow_files keeps those entries in step
 * with their files, and inspect reports what fontconfig and sandboxed applications see. Each
 * fontconfig test builds a FontconfigUser and checks results by asking which families fontconfig
 * lists.
 */
#include "platform/activation.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "font/font.h"
#include "platform/linux/link_folder.h"
#include "platform/macos/coretext_shim.h"
#include "support/fontconfig_listing.h"
#include "support/temporary_user.h"
#include "support/watchdog.h"

namespace kw::platform {
namespace {

namespace fs = std::filesystem;
using kw::testing::listed_families;
using kw::testing::ScopedEnv;
using kw::testing::TempFolder;
using Kind = ManagerAnswer::Kind;

std::string fixture(const std::string& name) {
  return (fs::path(KW_FIXTURES) / "activation" / name).string();
}

// Compares outcomes field by field, so a failure names the field.
void expect_outcomes(const std::vector<ActivationOutcome>& got,
                     const std::vector<ActivationOutcome>& expected) {
  // The size check is an assertion, so indexing below never runs past either list.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("outcome " + std::to_string(i));
    EXPECT_EQ(got[i].path, expected[i].path);
    EXPECT_EQ(got[i].ok, expected[i].ok);
    EXPECT_EQ(got[i].reason, expected[i].reason);
  }
}

// An outcome is ok exactly when its reason is empty; the tables below use the same rule to build
// expected outcomes.
ActivationOutcome ok(const std::string& path) { return {path, true, ""}; }

// Sends a batch to activate or deactivate by direction, so one table can hold cases of both kinds.
std::vector<ActivationOutcome> run(FontManager& manager, const std::vector<std::string>& paths,
                                   Direction direction) {
  return direction == Direction::on ? activate(manager, paths) : deactivate(manager, paths);
}
ActivationOutcome failed(const std::string& path, std::string reason) {
  return {path, false, std::move(reason)};
}

// Keys come out as path, ok, reason in that order, and quote marks in the path are escaped with a
// backslash.
TEST(ActivationOutcome, WritesPathOkReasonInOrder) {
  json::Writer out;
  write(out, {"/f/a \"b\".ttf", false, "the file is no longer there"});
  EXPECT_EQ(out.text(),
            R"({"path":"/f/a \"b\".ttf","ok":false,"reason":"the file is no longer there"})");
}

// With an error object the text is its description followed by the code in parentheses. This holds
// for any code, including negative ones, and an empty description still leaves the space before
// the code. Without an object, a sentence naming the manager is used.
TEST(Describe, TheManagersSentenceAndCode) {
  struct Case {
    std::string name;
    std::optional<ManagerError> error;
    std::string expected;
  };
  const Case cases[] = {
      {"no error object", std::nullopt, "fontconfig refused the file without saying why"},
      {"104", ManagerError{104, "Bad font"}, "Bad font (104)"},
      {"105 is a code like any other here", ManagerError{105, "D"}, "D (105)"},
      {"negative code", ManagerError{-43, "D"}, "D (-43)"},
      {"empty description", ManagerError{13, ""}, " (13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(c.error, "fontconfig"), c.expected);
  }
}

// A font manager that answers from a script and records what it was asked.
class FakeManager : public FontManager {
 public:
  // A default ManagerAnswer is what the "accepted" case scripts, so an unlisted path is accepted.
  std::map<std::string, ManagerAnswer> answers;  // unlisted paths are accepted
  // Each question is recorded with its direction, in call order. finishes counts calls to finish,
  // which each non-empty batch makes once.
  std::vector<std::pair<Direction, std::string>> calls;
  int finishes = 0;

  std::string_view name() const override { return "fontconfig"; }
  ManagerAnswer register_file(const std::string& path) override {
    return answer(Direction::on, path);
  }
  ManagerAnswer unregister_file(const std::string& path) override {
    return answer(Direction::off, path);
  }
  void finish() override { ++finishes; }

 private:
  ManagerAnswer answer(Direction direction, const std::string& path) {
    calls.emplace_back(direction, path);
    auto found = answers.find(path);
    return found == answers.end() ? ManagerAnswer{} : found->second;
  }
};

TEST(Activate, TurnsEveryAnswerIntoTheOutcomeOfItsOwnFile) {
  TempFolder tmp;
  std::vector<std::string> files;
  // Each case uses only the first two files. The first gets the scripted answer, and the
  // unscripted second must still be accepted after it.
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) {
    files.push_back(tmp / name);
    std::ofstream(files.back()) << "font";
  }
  // Builds a refusal that carries a code and its description.
  auto refusal = [](long code, std::string text) {
    return ManagerAnswer{Kind::refused, ManagerError{code, std::move(text)}};
  };
  struct Case {
    std::string name;
    Direction direction;
    ManagerAnswer answer;
    std::string reason;
  };
  // An unchanged answer in either direction is a success with no reason. A refusal without an
  // error object falls back to the manager's sentence, and unreadable_font and unreadable_path
  // each have their own fixed text.
  const Case cases[] = {
      {"accepted", Direction::on, {}, ""},
      {"104 with its description", Direction::on, refusal(104, "Damaged"), "Damaged (104)"},
      {"already on", Direction::on, {Kind::unchanged, std::nullopt}, ""},
      {"already off", Direction::off, {Kind::unchanged, std::nullopt}, ""},
      {"201 while unregistering", Direction::off, refusal(201, "Unknown"), "Unknown (201)"},
      {"unreadable font",
       Direction::on,
       {Kind::unreadable_font, std::nullopt},
       "fontconfig cannot read this font file"},
      {"negative code", Direction::on, refusal(-2, "Odd"), "Odd (-2)"},
      {"no error object",
       Direction::off,
       {Kind::refused, std::nullopt},
       "fontconfig refused the file without saying why"},
      {"no URL", Direction::on, {Kind::unreadable_path, std::nullopt}, "that path cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeManager manager;
    manager.answers[files[0]] = c.answer;
    // The expected outcome is ok when the case gives no reason; "already on", with reason "",
    // expects ok true.
    ActivationOutcome expected{files[0], c.reason.empty(), c.reason};
    expect_outcomes(run(manager, {files[0], files[1]}, c.direction), {expected, ok(files[1])});
    ASSERT_EQ(manager.calls.size(), 2u) << "a refusal does not stop the batch";
    EXPECT_EQ(manager.calls[0].first, c.direction);
    EXPECT_EQ(manager.finishes, 1);
  }
}

TEST(Activate, ChecksThatEachFileIsStillThereBeforeAskingTheManager) {
  TempFolder tmp;
  std::string file = tmp / "font.ttf";
  std::ofstream(file) << "font";
  // The C library stops reading at the NUL, so to it this names `file`, which exists. The
  // expectation still reports the path as gone, and the manager is not asked.
  std::string nul_path = file + std::string(1, '\0') + "x";  // names `file` to the C library
  struct Case {
    std::string name;
    std::vector<std::string> paths;
    std::vector<ActivationOutcome> expected;
    std::size_t calls;
  };
  // Missing files never reach the manager, so calls counts only files that are present. "missing
  // among present" asks twice for three paths, and a path given twice is asked about twice.
  const Case cases[] = {
      {"empty list", {}, {}, 0},
      {"deleted file",
       {tmp / "gone.ttf"},
       {failed(tmp / "gone.ttf", "the file is no longer there")},
       0},
      {"path with a NUL byte", {nul_path}, {failed(nul_path, "the file is no longer there")}, 0},
      {"same path twice", {file, file}, {ok(file), ok(file)}, 2},
      {"missing among present",
       {file, tmp / "gone.ttf", file},
       {ok(file), failed(tmp / "gone.ttf", "the file is no longer there"), ok(file)},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeManager manager;
    expect_outcomes(activate(manager, c.paths), c.expected);
    EXPECT_EQ(manager.calls.size(), c.calls);
    // finish runs once for any non-empty batch, even "deleted file", where the manager got no
    // call, and never for an empty list.
    EXPECT_EQ(manager.finishes, c.paths.empty() ? 0 : 1);
  }
}

#ifndef __APPLE__

// The folders of one test user, with the environment pointing fontconfig and Kernwell at them;
// fontconfig's caches of these folders are removed at the end.
class FontconfigUser : public testing::TemporaryUser {
 public:
  // Makes home/.fonts and data/fonts, the two folders these tests treat as the user's own font
  // folders. fontconfig lists files placed there without any switch.
  FontconfigUser() {
    fs::create_directories(path() / "home/.fonts");
    fs::create_directories(path() / "data/fonts");
  }

  /// Copies a fixture font to `relative`, making its folder.
  std::string place(const std::string& fixture_name, const std::string& relative) const {
    // Parent folders are made first. copy_file throws if the target exists, so a path can be
    // placed again only after its file is removed.
    std::string file = *this / relative;
    fs::create_directories(fs::path(file).parent_path());
    fs::copy_file(fixture(fixture_name), file);
    return file;
  }
  // Entries for files outside the user's font folders are made in this folder under data/fonts.
  std::string link_folder() const { return *this / "data/fonts/kernwell"; }
  // Reject entries for files inside the user's font folders go in this file; the tests expect it
  // gone once no entry is left.
  std::string reject_file() const {
    return *this / "config/fontconfig/conf.d/90-kernwell-rejects.conf";
  }
};

// True when the family list returned by listed_families holds `family`.
bool listed(const std::string& family) { return listed_families().count(family) > 0; }

// The families of the alpha and beta fixture fonts, which the tests look for in fontconfig's list.
const std::string kAlpha = "Kernwell Probe Alpha";
const std::string kBeta = "Kernwell Probe Beta";

// One implementation of activation: its two operations and a look at what it now holds.
struct Backend {
  std::string name;
  std::vector<ActivationOutcome> (*activate)(const std::vector<std::string>&);
  std::vector<ActivationOutcome> (*deactivate)(const std::vector<std::string>&);
  std::function<bool(const std::string& path, const std::string& family)> registered;
};

std::vector<ActivationOutcome> apply(const Backend& backend, Direction direction,
                                     const std::vector<std::string>& paths) {
  return direction == Direction::on ? backend.activate(paths) : backend.deactivate(paths);
}

// Both implementations go through the same steps on a file outside the user's font folders.
TEST(ActivationBackends, SwitchAFileOnAndOffAndSayWhenItAlreadyWas) {
  // Both backends run the same steps. Each step's state carries into the next, so the order of
  // steps matters.
  const Backend backends[] = {
      {"fontconfig", fontconfig::activate, fontconfig::deactivate,
       [](const std::string&, const std::string& family) { return listed(family); }},
      {"CoreText", coretext::activate, coretext::deactivate,
       [](const std::string& path, const std::string&) {
         return coretext::shim::registered(path);
       }},
  };
  for (const Backend& backend : backends) {
    SCOPED_TRACE(backend.name);
    // Clears the shim's registrations and counters so each backend starts from nothing; fontconfig
    // gets a fresh FontconfigUser below.
    coretext::shim::reset();
    FontconfigUser user;
    std::string font = user.place("alpha.ttf", "elsewhere/alpha.ttf");
    // Never created, so it stands for a file removed before a switch.
    std::string gone = user / "elsewhere/gone.ttf";
    struct Step {
      std::string name;
      Direction direction;
      std::vector<std::string> paths;
      std::vector<ActivationOutcome> expected;
      bool registered_after;
    };
    // Switching on or off twice still succeeds, and a missing file fails alone without stopping
    // the others. The empty list changes nothing, so the font stays off from the step before.
    const Step steps[] = {
        {"switch on", Direction::on, {font}, {ok(font)}, true},
        {"switch on again", Direction::on, {font}, {ok(font)}, true},
        {"switch off", Direction::off, {font}, {ok(font)}, false},
        {"switch off again", Direction::off, {font}, {ok(font)}, false},
        {"missing file among others",
         Direction::on,
         {font, gone, font},
         {ok(font), failed(gone, "the file is no longer there"), ok(font)},
         true},
        {"off with the missing file",
         Direction::off,
         {gone, font},
         {failed(gone, "the file is no longer there"), ok(font)},
         false},
        {"empty list", Direction::on, {}, {}, false},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      expect_outcomes(apply(backend, step.direction, step.paths), step.expected);
      EXPECT_EQ(backend.registered(font, kAlpha), step.registered_after);
    }
  }
  // Checked after both backends have run, since the shim counts objects across the whole test.
  EXPECT_EQ(coretext::shim::live_objects(), 0) << "every URL, error and string is released";
  EXPECT_EQ(coretext::shim::stray_releases(), 0) << "nothing is released twice";
}

TEST(CoreTextActivation, ReportsEachKindOfRefusal) {
  TempFolder tmp;
  std::string font = tmp / "font.ttf";
  std::ofstream(font) << "font";
  struct Case {
    std::string name;
    std::function<void()> arrange;
    Direction direction;
    std::string reason;
    int calls;
  };
  // 105 counts as success while registering and as failure while unregistering, and 201 fails
  // while registering. With nothing scripted, switching off a file that was never on succeeds. A
  // path that yields no URL is refused before the shim is called, so calls is 0.
  const Case cases[] = {
      {"104 with its description", [] { coretext::shim::refuse_next(104, "Bad font file."); },
       Direction::on, "Bad font file. (104)", 1},
      {"105 while registering", [] { coretext::shim::refuse_next(105, "Known."); }, Direction::on,
       "", 1},
      {"105 while unregistering", [] { coretext::shim::refuse_next(105, "Known."); },
       Direction::off, "Known. (105)", 1},
      {"201 while unregistering", [] {}, Direction::off, "", 1},
      {"201 while registering", [] { coretext::shim::refuse_next(201, "Unknown."); }, Direction::on,
       "Unknown. (201)", 1},
      {"negative code", [] { coretext::shim::refuse_next(-50, "Odd."); }, Direction::on,
       "Odd. (-50)", 1},
      {"no error object", [] { coretext::shim::refuse_next_silently(); }, Direction::on,
       "CoreText refused the file without saying why", 1},
      {"no URL", [] { coretext::shim::refuse_next_url(); }, Direction::on,
       "that path cannot be read", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a reset shim, so calls, live objects and stray releases count this
    // case only.
    coretext::shim::reset();
    c.arrange();
    auto outcomes =
        c.direction == Direction::on ? coretext::activate({font}) : coretext::deactivate({font});
    expect_outcomes(outcomes, {{font, c.reason.empty(), c.reason}});
    EXPECT_EQ(coretext::shim::calls(), c.calls);
    EXPECT_EQ(coretext::shim::live_objects(), 0);
    EXPECT_EQ(coretext::shim::stray_releases(), 0);
  }
}

// Files in the user's own font folders are always seen by fontconfig: switching one off
// writes a reject entry, switching it on again removes it.
TEST(FontconfigActivation, SwitchesOffAndOnAFileInTheUsersFontFolders) {
  FontconfigUser user;
  // The name holds characters special to XML and to glob patterns; its success shows that its
  // reject entry still names it exactly.
  std::string beta = user.place("beta.ttf", "home/.fonts/b&<'\"[1].ttf");
  std::string alpha = user.place("alpha.ttf", "data/fonts/sub/alpha.ttf");
  ASSERT_TRUE(listed(kBeta));
  ASSERT_TRUE(listed(kAlpha));
  struct Step {
    std::string name;
    Direction direction;
    std::vector<std::string> paths;
    bool alpha_listed;
    bool beta_listed;
  };
  // The steps run in order on shared state. Both files start listed because they lie in the user's
  // folders, both go off, switching off again is ok, and then each comes back on by itself.
  const Step steps[] = {
      {"already on", Direction::on, {beta, alpha}, true, true},
      {"off", Direction::off, {beta, alpha}, false, false},
      {"off again", Direction::off, {beta}, false, false},
      {"one back on", Direction::on, {beta}, false, true},
      {"the other back on", Direction::on, {alpha}, true, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::vector<ActivationOutcome> expected;
    for (const std::string& path : step.paths) expected.push_back(ok(path));
    expect_outcomes(step.direction == Direction::on ? fontconfig::activate(step.paths)
                                                    : fontconfig::deactivate(step.paths),
                    expected);
    EXPECT_EQ(listed(kAlpha), step.alpha_listed);
    EXPECT_EQ(listed(kBeta), step.beta_listed);
  }
  EXPECT_FALSE(fs::exists(user.reject_file())) << "an empty reject list leaves no file";
}

TEST(FontconfigActivation, RefusesAPathItsRejectEntryCouldNotNameExactly) {
  FontconfigUser user;
  // A reject entry cannot name a path with '*' in it exactly, so the switch off is refused with
  // that reason. Nothing is written, and the font stays listed.
  std::string star = user.place("beta.ttf", "home/.fonts/star*.ttf");
  expect_outcomes(fontconfig::deactivate({star}), {failed(star, "that path cannot be read")});
  EXPECT_TRUE(listed(kBeta));
  EXPECT_FALSE(fs::exists(user.reject_file()));
}

TEST(FontconfigActivation, RefusesWithTheSystemsErrorTextAndCode) {
  struct Case {
    std::string name;
    std::function<void(const FontconfigUser&)> arrange;
    Direction direction;
    bool inside;  // the file lies in the user's font folders
    std::string reason;
  };
  // Each case puts a file or folder where the switch needs the other, so the system's error text
  // and number become the reason. A file where the link folder or reject folder should be gives
  // 20; a folder where the reject file should be gives 21.
  const Case cases[] = {
      {"link folder is a file",
       [](const FontconfigUser& u) { std::ofstream(u.link_folder()) << "x"; }, Direction::on, false,
       "Not a directory (20)"},
      {"reject folder is a file",
       [](const FontconfigUser& u) {
         fs::create_directories(u / "config");
         std::ofstream(u / "config/fontconfig") << "x";
       },
       Direction::off, true, "Not a directory (20)"},
      {"reject file is a folder",
       [](const FontconfigUser& u) { fs::create_directories(u.reject_file()); }, Direction::off,
       true, "Is a directory (21)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontconfigUser user;
    // An inside file takes the reject route, so its case switches off; an outside file takes the
    // link route, so its case switches on.
    std::string font =
        user.place("alpha.ttf", c.inside ? "home/.fonts/alpha.ttf" : "elsewhere/alpha.ttf");
    c.arrange(user);
    auto outcomes = c.direction == Direction::on ? fontconfig::activate({font})
                                                 : fontconfig::deactivate({font});
    expect_outcomes(outcomes, {failed(font, c.reason)});
  }
}

TEST(FontconfigActivation, RefusesAFolder) {
  FontconfigUser user;
  std::string folder = user / "elsewhere/fonts";
  user.place("alpha.ttf", "elsewhere/fonts/alpha.ttf");
  // A folder is refused, and nothing in it becomes listed.
  expect_outcomes(fontconfig::activate({folder}), {failed(folder, "Is a directory (21)")});
  EXPECT_FALSE(listed(kAlpha));
}

TEST(FontconfigActivation, LinksFilesOfTheSameNameSeparately) {
  FontconfigUser user;
  // Two files of the same name in different folders get separate entries, and a name of 244
  // characters still gets one.
  std::string a = user.place("alpha.ttf", "elsewhere/a/font.ttf");
  std::string b = user.place("beta.ttf", "elsewhere/b/font.ttf");
  std::string long_name = user.place("alpha.ttf", "elsewhere/c/" + std::string(240, 'n') + ".ttf");
  expect_outcomes(fontconfig::activate({a, b, long_name}), {ok(a), ok(b), ok(long_name)});
  EXPECT_TRUE(listed(kAlpha));
  EXPECT_TRUE(listed(kBeta));
  expect_outcomes(fontconfig::deactivate({a, long_name}), {ok(a), ok(long_name)});
  EXPECT_FALSE(listed(kAlpha));
  EXPECT_TRUE(listed(kBeta));
  // After a and the long-named file go off, b's hard link is the only entry left.
  for (const auto& entry : fs::directory_iterator(user.link_folder())) {
    EXPECT_TRUE(fs::equivalent(entry.path(), b)) << "only b's hard link is left";
  }
}

// The number of fonts in fontconfig's cache of `folder`, or nothing when the cache is missing
// or out of date.
std::optional<int> cached_fonts(const std::string& folder) {
  // A configuration loaded just for this call keeps any configuration this process already holds
  // out of the answer. The cache and the configuration are both freed before returning.
  FcConfig* config = FcInitLoadConfig();
  FcCache* cache =
      FcDirCacheLoad(reinterpret_cast<const FcChar8*>(folder.c_str()), config, nullptr);
  std::optional<int> count;
  if (cache) count = FcCacheNumFont(cache);
  if (cache) FcDirCacheUnload(cache);
  FcConfigDestroy(config);
  return count;
}

TEST(FontconfigActivation, LeavesTheCacheOfItsFolderUpToDate) {
  FontconfigUser user;
  std::string a = user.place("alpha.ttf", "elsewhere/alpha.ttf");
  std::string b = user.place("beta.ttf", "elsewhere/beta.ttf");
  fontconfig::activate({a, b});
  // The cached count follows each switch, 2 and then 1.
  EXPECT_EQ(cached_fonts(user.link_folder()), 2);
  fontconfig::deactivate({a});
  EXPECT_EQ(cached_fonts(user.link_folder()), 1);
}

TEST(FontconfigActivation, WithoutAFolderToWriteInRefuses) {
  TempFolder tmp;
  std::string outside = tmp / "font.ttf";
  std::ofstream(outside) << "font";
  fs::create_directories(tmp / "data/fonts");
  std::string inside = tmp / "data/fonts/font.ttf";
  std::ofstream(inside) << "font";
  std::string data = tmp / "data";
  struct Case {
    std::string name;
    const char* xdg_data_home;
    Direction direction;
    std::string path;
    std::string reason;
  };
  // With HOME and both XDG variables unset there is nowhere for the link folder, so switching on a
  // file outside fails with code 2. With only XDG_DATA_HOME set, the file under its fonts folder
  // counts as the user's own. Switching it off then fails because there is no configuration folder
  // for the reject file.
  const Case cases[] = {
      {"no home for links", nullptr, Direction::on, outside,
       "there is no home folder for fonts (2)"},
      {"no configuration folder for rejects", data.c_str(), Direction::off, inside,
       "No such file or directory (2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env{
        {"HOME", nullptr}, {"XDG_DATA_HOME", c.xdg_data_home}, {"XDG_CONFIG_HOME", nullptr}};
    auto outcomes = c.direction == Direction::on ? fontconfig::activate({c.path})
                                                 : fontconfig::deactivate({c.path});
    expect_outcomes(outcomes, {failed(c.path, c.reason)});
  }
}

// The entry of a file switched on from outside the user's font folders.
std::string entry_of(const FontconfigUser& user, const std::string& target) {
  return (fs::path(user.link_folder()) / fontconfig::entry_name(target)).string();
}

// Reads both files whole and compares their bytes.
bool same_bytes(const std::string& a, const std::string& b) {
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in_a), {}) ==
         std::string(std::istreambuf_iterator<char>(in_b), {});
}

TEST(FontconfigActivation, RefusesWhatFontconfigCannotReadAndLeavesNothingBehind) {
  struct Case {
    std::string name;
    std::string relative;  // where the file lies
    bool fifo;
  };
  // Each case leaves a file fontconfig cannot read. The switch on must fail and leave nothing
  // behind: no entry, no reject file and no listed family.
  const Case cases[] = {
      {"elsewhere", "elsewhere/unreadable.ttf", false},
      {"in the user's font folder", "data/fonts/unreadable.ttf", false},
      // A FIFO would block a reader forever: it is refused without being opened.
      {"a FIFO elsewhere", "elsewhere/pipe.ttf", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontconfigUser user;
    std::string font = user / c.relative;
    if (c.fifo) {
      fs::create_directories(fs::path(font).parent_path());
      ASSERT_EQ(::mkfifo(font.c_str(), 0600), 0);
    } else {
      user.place("unreadable.ttf", c.relative);
    }
    expect_outcomes(fontconfig::activate({font}),
                    {failed(font, "fontconfig cannot read this font file")});
    EXPECT_FALSE(fs::exists(entry_of(user, font)));
    EXPECT_FALSE(fs::exists(user.reject_file()));
    EXPECT_FALSE(listed("Kernwell Probe Unreadable"));
  }
}

TEST(FontconfigActivation, AHardLinkOnTheSameFileSystemThenNothing) {
  FontconfigUser user;
  std::string font = user.place("alpha.ttf", "elsewhere/alpha.ttf");
  expect_outcomes(fontconfig::activate({font}), {ok(font)});
  std::string entry = entry_of(user, font);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(entry)));
  EXPECT_TRUE(fs::equivalent(entry, font)) << "the entry is the file itself";
  EXPECT_TRUE(listed(kAlpha));
  // Asks about face 0 of the file, with its family and style.
  auto report = inspect(font, 0, kAlpha, "Regular", true);
  ASSERT_TRUE(report.entry);
  EXPECT_EQ(report.entry->kind, "hard link");
  // A hard link shares the file's blocks, so the entry costs no extra disk space.
  EXPECT_EQ(report.entry->disk_bytes, 0u);
  // Switching off removes the entry and leaves the file.
  expect_outcomes(fontconfig::deactivate({font}), {ok(font)});
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(fs::exists(font));
  EXPECT_FALSE(listed(kAlpha));
}

// A tmpfs mounted for one test, when the test may mount one (as root).
class TmpfsMount {
 public:
  // Mounting needs privilege. Without it mounted_ stays false, and callers skip or print a note
  // instead.
  explicit TmpfsMount(const std::string& folder) : folder_(folder) {
    fs::create_directories(folder_);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=8m") == 0;
  }
  ~TmpfsMount() {
    // MNT_DETACH unmounts lazily, so teardown succeeds even while something still uses the mount.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

TEST(FontconfigActivation, ACopyAcrossFileSystemsFollowsItsFileAndGoesWithIt) {
  FontconfigUser user;
  TmpfsMount mount(user / "other-disk");
  if (!mount.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root): copies across file systems are "
                    "not tested";
  }
  // The font lies on the tmpfs, a different file system from the link folder's, so its entry must
  // be a copy.
  std::string font = user.place("alpha.ttf", "other-disk/alpha.ttf");
  expect_outcomes(fontconfig::activate({font}), {ok(font)});
  std::string entry = entry_of(user, font);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(entry)));
  EXPECT_FALSE(fs::equivalent(entry, font));
  EXPECT_TRUE(same_bytes(entry, font));
  EXPECT_TRUE(listed(kAlpha));
  auto report = inspect(font, 0, kAlpha, "Regular", true);
  ASSERT_TRUE(report.entry);
  EXPECT_EQ(report.entry->kind, "copy");
  EXPECT_TRUE(report.entry->current);
  EXPECT_GT(report.entry->disk_bytes, 0u);
  EXPECT_TRUE(report.sandbox_sees);

  // The file is replaced by another font: the copy is out of date until the next scan.
  fs::remove(font);
  user.place("beta.ttf", "other-disk/alpha.ttf");
  // The copy still holds alpha's bytes, so it no longer matches the file.
  EXPECT_FALSE(inspect(font, 0, kAlpha, "Regular", true).entry->current);
  // The second list names files that are still there and may have changed; following them
  // refreshes the copy.
  follow_files({}, {font});
  EXPECT_TRUE(same_bytes(entry, font));
  EXPECT_TRUE(inspect(font, 0, kBeta, "Regular", true).entry->current);
  EXPECT_TRUE(listed(kBeta)) << "fontconfig's cache followed the copy";
  EXPECT_FALSE(listed(kAlpha));

  expect_outcomes(fontconfig::deactivate({font}), {ok(font)});
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(listed(kBeta));
}

TEST(FontconfigActivation, FollowFilesRemovesTheEntriesOfVanishedFiles) {
  FontconfigUser user;
  std::string font = user.place("alpha.ttf", "elsewhere/alpha.ttf");
  fontconfig::activate({font});
  fs::remove(font);
  EXPECT_TRUE(listed(kAlpha)) << "the hard link keeps the font alive";
  // The first list names files that are gone; following them removes their entries.
  follow_files({font}, {});
  EXPECT_FALSE(fs::exists(entry_of(user, font)));
  EXPECT_FALSE(listed(kAlpha));
}

// The entries of the link folder that are not regular files.
std::vector<std::string> entries_not_regular(const FontconfigUser& user) {
  std::vector<std::string> odd;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(user.link_folder(), error)) {
    if (!fs::is_regular_file(item.symlink_status())) odd.push_back(item.path());
  }
  return odd;
}

// Whether a file of the link folder holds the bytes of `bytes_of`.
bool link_folder_holds(const FontconfigUser& user, const std::string& bytes_of) {
  std::error_code error;
  for (const auto& item : fs::directory_iterator(user.link_folder(), error)) {
    if (fs::is_regular_file(item.symlink_status()) && same_bytes(item.path(), bytes_of)) {
      return true;
    }
  }
  return false;
}

// Where a switched-on file lies: on the link folder's file system (a hard link), or on another
// (a copy), when the test may mount one.
struct Route {
  std::string name;
  std::string folder;
  std::string kind;
};
// The second route needs a tmpfs mount, so it runs only where the test may mount one.
const Route kRoutes[] = {{"same disk", "elsewhere", "hard link"},
                         {"other disk", "other-disk", "copy"}};

// What may replace a switched-on file behind the library's back. None of it may reach the link
// folder: fontconfig opens every file there whenever it rebuilds the folder's cache, so a FIFO
// would hold it forever; a link may lead to another user's private file; a file past any font's
// size would be copied whole.
TEST(FontconfigActivation, TheLinkFolderTakesOnlyARegularFileOfItsOwnNameAndSize) {
  struct Case {
    std::string name;
    std::function<void(const FontconfigUser&, const std::string& font)> replace;
    std::string reason;  // of a switch on afterwards
  };
  const Case cases[] = {
      {"a FIFO",
       [](const FontconfigUser&, const std::string& font) {
         fs::remove(font);
         ASSERT_EQ(::mkfifo(font.c_str(), 0644), 0);
       },
       "fontconfig cannot read this font file"},
      {"a symbolic link to a private file",
       [](const FontconfigUser& user, const std::string& font) {
         std::string secret = user.place("beta.ttf", "private/secret.ttf");
         fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
         fs::remove(font);
         fs::create_symlink(secret, font);
       },
       "fontconfig cannot read this font file"},
      {"grown past any font, in place (sparse)",
       [](const FontconfigUser&, const std::string& font) {
         // Grows the file one byte past font::kLargestFontFile without writing data, which gives
         // the reason "File too large (27)".
         fs::resize_file(font, font::kLargestFontFile + 1);
       },
       "File too large (27)"},
      {"removed", [](const FontconfigUser&, const std::string& font) { fs::remove(font); },
       "the file is no longer there"},
  };
  // Each case runs on both routes: switch the file on, replace it, follow it, then try to switch
  // it on again.
  for (const Route& route : kRoutes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(route.name + ", " + c.name);
      FontconfigUser user;
      TmpfsMount mount(user / "other-disk");
      // Without a mount, the copy route leaves its cases loop early, and the same-disk route, run
      // first, still counts.
      if (route.kind == "copy" && !mount.mounted()) {
        std::printf("cannot mount a tmpfs here (needs root): copies are not tested\n");
        break;
      }
      std::string font = user.place("alpha.ttf", route.folder + "/alpha.ttf");
      expect_outcomes(fontconfig::activate({font}), {ok(font)});
      ASSERT_EQ(inspect(font, 0, kAlpha, "Regular", true).entry->kind, route.kind);
      c.replace(user, font);
      // The watchdog is created after setup, so it covers only the steps that touch the replaced
      // file.
      testing::Watchdog watchdog(10, route.name + ", " + c.name);
      follow_files({}, {font});
      EXPECT_FALSE(fs::exists(fs::symlink_status(entry_of(user, font))));
      EXPECT_FALSE(listed(kAlpha));
      expect_outcomes(fontconfig::activate({font}), {failed(font, c.reason)});
      EXPECT_FALSE(fs::exists(fs::symlink_status(entry_of(user, font))));
      EXPECT_FALSE(listed(kBeta)) << "nothing of the private file is switched on";
      // No entry holds the private file's bytes, so even the copy route did not copy it.
      EXPECT_FALSE(link_folder_holds(user, user / "private/secret.ttf"));
      EXPECT_EQ(entries_not_regular(user), std::vector<std::string>{});
    }
  }
}

// fontconfig rebuilds the link folder's cache by opening every file in it: anything there that
// is not a regular file, left by an earlier version, goes at the next scan or switch.
TEST(FontconfigActivation, AScanOrASwitchRemovesFromTheLinkFolderWhatIsNotARegularFile) {
  struct Case {
    std::string name;
    std::function<void(const std::string& alpha, const std::string& beta)> next;
  };
  const Case cases[] = {
      {"a scan", [](const std::string& alpha, const std::string&) { follow_files({}, {alpha}); }},
      {"a switch",
       [](const std::string&, const std::string& beta) { fontconfig::activate({beta}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontconfigUser user;
    std::string alpha = user.place("alpha.ttf", "elsewhere/alpha.ttf");
    std::string beta = user.place("beta.ttf", "elsewhere/beta.ttf");
    fontconfig::activate({alpha});
    // Plants a FIFO and a dangling symlink straight into the link folder, beside alpha's own
    // entry.
    std::string fifo = user.link_folder() + "/0123456789abcdef-pipe.ttf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("/nowhere.ttf", user.link_folder() + "/0123456789abcdef-gone.ttf");
    testing::Watchdog watchdog(10, c.name + " over a FIFO in the link folder");
    // Either next step leaves only regular entries, and alpha, switched on before, stays listed.
    c.next(alpha, beta);
    EXPECT_EQ(entries_not_regular(user), std::vector<std::string>{});
    EXPECT_TRUE(listed(kAlpha));
  }
}

// A copy keeps its file's permission bits for reading and writing, and is never readable by more
// users than the file: a group that is not the file's gets nothing.
TEST(FontconfigActivation, ACopyIsNeverMoreReadableThanItsFile) {
  struct Case {
    std::string name;
    fs::perms mode;
    bool other_group;
    fs::perms copy_mode;
  };
  using P = fs::perms;
  const P rw = P::owner_read | P::owner_write;
  // Read and write bits are kept, execute bits are dropped, and group read is dropped when the
  // file's group is not the tester's.
  const Case cases[] = {
      {"private", rw, false, rw},
      {"readable by all", rw | P::group_read | P::others_read, false,
       rw | P::group_read | P::others_read},
      {"executable", P::owner_all | P::group_read | P::group_exec, false, rw | P::group_read},
      {"its group's, the same group", rw | P::group_read, false, rw | P::group_read},
      {"its group's, another group", rw | P::group_read, true, rw},
      {"others' but not its group's", rw | P::others_read, false, rw | P::others_read},
  };
  // The umask is fixed for the cases and put back on every way out, including the skip.
  mode_t umask_before = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontconfigUser user;
    TmpfsMount mount(user / "other-disk");
    if (!mount.mounted()) {
      ::umask(umask_before);
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root): copies are not tested";
    }
    std::string font = user.place("alpha.ttf", "other-disk/alpha.ttf");
    fs::permissions(font, c.mode);
    if (c.other_group) {
      // Gives the file a group other than the tester's effective group; this chown needs the same
      // privilege as the mount.
      ASSERT_EQ(::chown(font.c_str(), -1, ::getegid() + 4321), 0);
    }
    expect_outcomes(fontconfig::activate({font}), {ok(font)});
    std::string entry = entry_of(user, font);
    // The file lies on the tmpfs, so the entry must be a separate copy, whose mode can then be
    // checked.
    ASSERT_FALSE(fs::equivalent(entry, font));
    EXPECT_EQ(fs::status(entry).permissions(), c.copy_mode);
  }
  ::umask(umask_before);
}

// A hard link is the file itself, so an edit in place changes the entry too; fontconfig judges
// its cache by the folder's time, which such an edit leaves as it was.
TEST(FontconfigActivation, AnEditInPlaceOfAHardLinkedFileReachesFontconfig) {
  FontconfigUser user;
  std::string font = user.place("alpha.ttf", "elsewhere/alpha.ttf");
  fontconfig::activate({font});
  ASSERT_TRUE(listed(kAlpha));
  {
    std::ifstream beta(fixture("beta.ttf"), std::ios::binary);
    // Truncating and rewriting keeps the same inode, so the hard-linked entry now holds beta's
    // bytes too.
    std::ofstream(font, std::ios::binary | std::ios::trunc) << beta.rdbuf();
  }
  ASSERT_TRUE(fs::equivalent(entry_of(user, font), font));
  // Following the file makes fontconfig list the new family, beta, in place of alpha.
  follow_files({}, {font});
  EXPECT_TRUE(listed(kBeta));
  EXPECT_FALSE(listed(kAlpha));
}

// Earlier versions switched files on by symbolic links: they keep working, and the next scan or
// switch replaces or removes them (fontconfig would follow a link to whatever its target became).
TEST(FontconfigActivation, OldSymbolicLinksWorkUntilTheNextScanOrSwitch) {
  struct Case {
    std::string name;
    std::function<std::vector<ActivationOutcome>(const std::string&)> next;
    bool listed_after;
  };
  const Case cases[] = {
      {"a scan",
       [](const std::string& font) {
         follow_files({}, {font});
         return std::vector{ok(font)};
       },
       true},
      {"on again", [](const std::string& font) { return fontconfig::activate({font}); }, true},
      {"off", [](const std::string& font) { return fontconfig::deactivate({font}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontconfigUser user;
    std::string font = user.place("alpha.ttf", "elsewhere/alpha.ttf");
    std::string entry = entry_of(user, font);
    fs::create_directories(user.link_folder());
    // Makes the entry by hand as a symbolic link to the file.
    fs::create_symlink(font, entry);
    EXPECT_TRUE(listed(kAlpha));
    auto report = inspect(font, 0, kAlpha, "Regular", true);
    ASSERT_TRUE(report.entry);
    EXPECT_EQ(report.entry->kind, "symbolic link");
    // An entry that is a symbolic link is reported as unseen by sandboxed applications, with a
    // note naming the link.
    EXPECT_FALSE(report.sandbox_sees);
    EXPECT_NE(report.sandbox_note.find("symbolic link"), std::string::npos);

    // After any step the entry is not a symbolic link: a scan or a switch on leaves a regular
    // entry, and a switch off leaves none.
    expect_outcomes(c.next(font), {ok(font)});
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(entry)));
    EXPECT_EQ(fs::exists(entry), c.listed_after);
    EXPECT_EQ(listed(kAlpha), c.listed_after);
  }
}

// A rule of the user's own fontconfig configuration that the switch cannot undo.
void write_user_rule(const FontconfigUser& user, const std::string& rule) {
  // Writes one file into the user's conf.d, holding `rule` inside a fontconfig root element.
  fs::create_directories(user / "config/fontconfig/conf.d");
  std::ofstream(user / "config/fontconfig/conf.d/50-test.conf")
      << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
         "<fontconfig>"
      << rule << "</fontconfig>\n";
}

TEST(FontconfigActivation, AFreshConfigurationConfirmsEachSwitch) {
  struct Case {
    std::string name;
    std::string rule;
    Direction direction;
    std::string reason;
  };
  // Each case writes a user rule that goes against the switch. The fresh configuration then shows
  // the file in the wrong state, and the switch fails with a reason naming the kind of rule.
  const Case cases[] = {
      {"on, hidden by the user's own reject rule",
       "<selectfont><rejectfont><glob>*/kernwell/*</glob></rejectfont></selectfont>", Direction::on,
       "fontconfig does not list this file: a rule of its configuration leaves it out"},
      {"off, but its folder is one fontconfig reads", "<dir>ELSEWHERE</dir>", Direction::off,
       "fontconfig still lists this file from a folder of its own configuration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontconfigUser user;
    std::string font = user.place("alpha.ttf", "elsewhere/alpha.ttf");
    std::string rule = c.rule;
    // ELSEWHERE is a placeholder for the real folder; 9 is the length of "ELSEWHERE".
    if (auto at = rule.find("ELSEWHERE"); at != std::string::npos) {
      rule.replace(at, 9, user / "elsewhere");
    }
    write_user_rule(user, rule);
    auto outcomes = c.direction == Direction::on ? fontconfig::activate({font})
                                                 : fontconfig::deactivate({font});
    expect_outcomes(outcomes, {failed(font, c.reason)});
    EXPECT_FALSE(fs::exists(entry_of(user, font))) << "no entry is left behind";
    // The <dir> rule lets fontconfig cache the elsewhere folder; that cache is unlinked here.
    FcConfig* config = FcInitLoadConfig();
    FcDirCacheUnlink(reinterpret_cast<const FcChar8*>((user / "elsewhere").c_str()), config);
    FcConfigDestroy(config);
  }
}

TEST(FontconfigActivation, RefusesARejectEntryForAFolder) {
  FontconfigUser user;
  // A folder whose name ends in .ttf, holding two fonts, lies in the user's font folder.
  user.place("alpha.ttf", "data/fonts/pair.ttf/alpha.ttf");
  user.place("beta.ttf", "data/fonts/pair.ttf/beta.ttf");
  std::string folder = user / "data/fonts/pair.ttf";
  // A folder is refused for a reject entry: no reject file is written, and both fonts stay listed.
  expect_outcomes(fontconfig::deactivate({folder}), {failed(folder, "Is a directory (21)")});
  EXPECT_FALSE(fs::exists(user.reject_file()));
  EXPECT_TRUE(listed(kAlpha));
  EXPECT_TRUE(listed(kBeta));
}

TEST(ActivationReport, SaysWhatFontconfigAndSandboxedApplicationsShow) {
  struct Case {
    std::string name;
    std::string relative;
    Direction direction;
    bool listed;
    bool own_path_listed;  // else the entry's
    bool sandbox_sees;
    std::string note_part;
  };
  // A file elsewhere is listed under its entry's path and seen by sandboxes only while on. A file
  // in data/fonts is listed under its own path and seen by sandboxes even when off, with a note
  // about its reject entry. A file in home/.fonts is listed but not seen by sandboxes, with a note
  // saying what they see.
  const Case cases[] = {
      {"on elsewhere", "elsewhere/alpha.ttf", Direction::on, true, false, true, ""},
      {"off elsewhere", "elsewhere/alpha.ttf", Direction::off, false, false, false, ""},
      {"on in the shared folder", "data/fonts/alpha.ttf", Direction::on, true, true, true, ""},
      {"off in the shared folder", "data/fonts/alpha.ttf", Direction::off, false, false, true,
       "reject entry"},
      {"on in the folder sandboxes do not see", "home/.fonts/alpha.ttf", Direction::on, true, true,
       false, "see only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontconfigUser user;
    std::string font = user.place("alpha.ttf", c.relative);
    bool on = c.direction == Direction::on;
    expect_outcomes(on ? fontconfig::activate({font}) : fontconfig::deactivate({font}), {ok(font)});
    auto report = inspect(font, 0, kAlpha, "Regular", on);
    EXPECT_EQ(report.manager, "fontconfig");
    EXPECT_EQ(report.listed, c.listed);
    std::vector<std::string> listed_as;
    // listed_as holds the file's own path when the file lies in the user's folders, otherwise the
    // entry's path.
    if (c.listed) listed_as.push_back(c.own_path_listed ? font : entry_of(user, font));
    EXPECT_EQ(report.listed_as, listed_as);
    ASSERT_TRUE(report.pick);
    // pick names this file exactly when the file is listed.
    EXPECT_EQ(report.pick->is_this, c.listed);
    if (c.listed) {
      EXPECT_EQ(report.pick->family, kAlpha);
    }
    EXPECT_EQ(report.sandbox_sees, c.sandbox_sees);
    if (c.note_part.empty()) {
      EXPECT_EQ(report.sandbox_note, "");
    } else {
      EXPECT_NE(report.sandbox_note.find(c.note_part), std::string::npos) << report.sandbox_note;
    }
  }
}

// The first font file fontconfig lists in the system's folder, or "".
std::string a_system_font() {
  // fc-list prints one file path per line. Every line is read, and the first one under
  // /usr/share/fonts is kept; with no match or a failed popen the result is "".
  FILE* pipe = ::popen("fc-list --format '%{file}\\n' : file 2>/dev/null", "r");
  std::string found;
  char line[4096];
  while (pipe && std::fgets(line, sizeof line, pipe)) {
    std::string file(line);
    if (!file.empty() && file.back() == '\n') file.pop_back();
    if (found.empty() && file.starts_with("/usr/share/fonts/")) found = file;
  }
  if (pipe) ::pclose(pipe);
  return found;
}

// fontconfig always shows the fonts of its own folders, the system's and the user's: such a font
// is on until a reject entry names it, whatever the library recorded for it.
TEST(ActivationReport, AFontOfAFolderFontconfigReadsIsOnUntilARejectEntryNamesIt) {
  struct Case {
    std::string name;
    std::string relative;  // in the test user's folders, or "" for a font of the system
    bool switched_off;     // switched off through Kernwell first
    bool on;
    std::string note_part;
  };
  // A font in a folder fontconfig reads itself is on until a reject entry names it. A file
  // elsewhere that was never switched stays off.
  const Case cases[] = {
      {"the system's, never switched", "", false, true, ""},
      {"the user's, never switched", "data/fonts/alpha.ttf", false, true, ""},
      {"the user's, switched off", "data/fonts/alpha.ttf", true, false, "reject entry"},
      {"elsewhere, never switched", "elsewhere/alpha.ttf", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontconfigUser user;
    std::string font = c.relative.empty() ? a_system_font() : user.place("alpha.ttf", c.relative);
    // Without a system font, that case prints a note and is skipped, and the other cases still
    // run.
    if (font.empty()) {
      std::printf("no font in /usr/share/fonts: the system's fonts are not tested\n");
      continue;
    }
    if (c.switched_off) expect_outcomes(fontconfig::deactivate({font}), {ok(font)});
    auto report = inspect(font, 0, kAlpha, "Regular", false);
    // report.on and report.listed agree in every case.
    EXPECT_EQ(report.on, c.on);
    EXPECT_EQ(report.listed, c.on);
    if (c.note_part.empty()) {
      EXPECT_EQ(report.sandbox_note, "");
    } else {
      EXPECT_NE(report.sandbox_note.find(c.note_part), std::string::npos) << report.sandbox_note;
    }
  }
}

TEST(ActivationReport, WhenTwoCopiesAreOnItNamesTheOneFontconfigPicks) {
  FontconfigUser user;
  std::string mine = user.place("alpha.ttf", "elsewhere/alpha.ttf");
  std::string other = user.place("alpha.ttf", "data/fonts/alpha-copy.ttf");
  // After activation the same family comes from two files: mine through its entry, and the copy in
  // data/fonts.
  fontconfig::activate({mine});
  auto report = inspect(mine, 0, kAlpha, "Regular", true);
  auto other_report = inspect(other, 0, kAlpha, "Regular", true);
  ASSERT_TRUE(report.pick && other_report.pick);
  // Both reports agree on which file fontconfig picks, and exactly one of them claims it.
  EXPECT_EQ(report.pick->file, other_report.pick->file);
  EXPECT_NE(report.pick->is_this, other_report.pick->is_this) << "exactly one of them wins";
}

// A process that loads libfontconfig, started detached (not a child of the test), waiting.
class FontconfigProcess {
 public:
  FontconfigProcess() {
    // The shell starts python3 in the background and echoes its pid through $!. The process loads
    // libfontconfig and sleeps for a minute.
    FILE* pipe = ::popen(
        "/usr/bin/python3 -c 'import ctypes, time; ctypes.CDLL(\"libfontconfig.so.1\"); "
        "time.sleep(60)' >/dev/null 2>&1 & echo $!",
        "r");
    if (pipe == nullptr) return;
    // If no pid is read, pid_ stays 0 and mapped() finds no maps file, so the caller's assertion
    // fails. Otherwise the loop below checks the maps up to 200 times, 20 ms apart, about 4 s in
    // all.
    if (std::fscanf(pipe, "%d", &pid_) != 1) pid_ = 0;
    ::pclose(pipe);
    // Until it has mapped the library.
    for (int tries = 0; pid_ > 0 && tries < 200 && !mapped(); ++tries) ::usleep(20000);
  }
  ~FontconfigProcess() {
    // SIGKILL ends the process at once; it is not this process's child, so it is not reaped here.
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  int pid() const { return pid_; }
  // True once the process's memory map names libfontconfig.
  bool mapped() const {
    std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
    std::string all(std::istreambuf_iterator<char>(maps), {});
    return all.find("libfontconfig") != std::string::npos;
  }

 private:
  int pid_ = 0;
};

// A pid matches only when the listed application is also named python3.
bool in_restart_list(int pid) {
  for (const RunningApplication& application : applications_to_restart()) {
    if (application.pid == pid) return application.name == "python3";
  }
  return false;
}

TEST(ActivationReport, ApplicationsThatReadTheFontsBeforeTheChangeMustRestart) {
  FontconfigUser user;
  std::string font = user.place("alpha.ttf", "elsewhere/alpha.ttf");
  FontconfigProcess before;
  ASSERT_TRUE(before.mapped());
  // Before any change, the running process is not listed.
  EXPECT_FALSE(in_restart_list(before.pid())) << "nothing has changed yet";
  fontconfig::activate({font});
  EXPECT_TRUE(in_restart_list(before.pid()));
  // A process that loads fontconfig after the change already has the current fonts, so it is not
  // listed until the next change.
  FontconfigProcess after;
  ASSERT_TRUE(after.mapped());
  EXPECT_FALSE(in_restart_list(after.pid())) << "it read the fonts after the change";
  auto report = inspect(font, 0, kAlpha, "Regular", true);
  // The report lists the earlier process among those to restart.
  EXPECT_TRUE(std::any_of(report.restart.begin(), report.restart.end(),
                          [&](const auto& a) { return a.pid == before.pid(); }));
  fontconfig::deactivate({font});
  EXPECT_TRUE(in_restart_list(after.pid())) << "switching off is a change too";
}

#endif

}  // namespace
}  // namespace kw::platform
