// The command line: --help, --version, `call --list` and the refusal of wrong arguments, run
// as a user runs them, through the kernwell executable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/commands.h"
#include "support/as_user.h"
#include "support/scoped_env.h"

namespace kw::app {
namespace {

using kw::testing::read_text;
using kw::testing::TempFolder;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs kernwell with `arguments` (each single-quoted; none holds a quote) under an empty HOME.
Outcome run_kernwell(const std::vector<std::string>& arguments) {
  TempFolder home;
  std::string command = "env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME='" + home.path().string() +
                        "' '" + KW_KERNWELL + "'";
  for (const auto& argument : arguments) command += " '" + argument + "'";
  command += " >'" + (home / "out") + "' 2>'" + (home / "err") + "'";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(home / "out"),
          read_text(home / "err")};
}

TEST(CommandLine, ExplainsItselfAndRefusesWrongArguments) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* out;  // a part of standard output
    const char* err;  // a part of standard error; "" when it must be empty
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: kernwell [<subcommand> [<arguments>]]", ""},
      {{"-h"}, 0, "call --list ", ""},
      {{"call", "--help"}, 0, "Exit status: 0 on success, 1 when the work failed, 2 for", ""},
      {{"--version"}, 0, "kernwell ", ""},
      {{"call", "--list"},
       0,
       "\nmatches_for id: string, script: string or null, limit: non-negative integer\n",
       ""},
      {{"frobnicate"}, 2, "", "kernwell: unknown subcommand 'frobnicate'\nTry 'kernwell --help'"},
      {{"--frobnicate", "x"}, 2, "", "kernwell: unknown option '--frobnicate'\n"},
      {{"call"}, 2, "", "usage: kernwell call <command> [<json-args>] | kernwell call --list"},
      {{"call", "--list", "extra"}, 2, "", "kernwell call: unknown option '--list'"},
      {{"call", "-x"}, 2, "", "kernwell call: unknown option '-x'"},
      {{"call", "snapshot", "{}", "extra"}, 2, "", "usage: kernwell call"},
      {{"call", "format_disk"}, 2, "", "unknown command: format_disk"},
      {{"call", "matches_for", "{}"}, 2, "", "matches_for: argument \"id\" is missing"},
      {{"call", "coverage_for", "[1]"},
       2,
       "",
       "coverage_for: the arguments must be one JSON object"},
      {{"scan"}, 2, "", "usage: kernwell scan <folder>..."},
      {{"scan", ".", "--deep"}, 2, "", "kernwell scan: unknown option '--deep'"},
      {{"face"}, 2, "", "usage: kernwell face <file> [<index>]"},
      {{"face", "-v"}, 2, "", "kernwell face: unknown option '-v'"},
      {{"face", "a.ttf", "first"}, 2, "", "usage: kernwell face"},
      {{"--serve", "--port", "http"}, 2, "", "usage: kernwell --serve [--port N]"},
      {{"--serve", "--bind", "0.0.0.0"}, 2, "", "usage: kernwell --serve [--port N]"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& argument : c.arguments) line += argument + " ";
    SCOPED_TRACE(line);
    Outcome run = run_kernwell(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    if (*c.err) {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
    if (c.status != 0) {
      EXPECT_EQ(run.out, "") << "a refusal prints nothing on standard output";
    }
  }
}

// A user without HOME whose account names a home that is not there (nobody's /nonexistent)
// keeps one library in /tmp/kernwell-<uid>, the same for every call; with that name taken by
// another user, every call refuses, saying why, and nothing is kept anywhere else.
TEST(CommandLine, WithoutAHomeOneFolderOrARefusal) {
  if (!kw::testing::switches_user()) {
    GTEST_SKIP() << "acting as another user (nobody) and as the owner of its folder needs root";
  }
  const uid_t uid = kw::testing::unprivileged_ids().first;
  const std::filesystem::path folder = "/tmp/kernwell-" + std::to_string(uid);
  if (std::filesystem::exists(folder)) GTEST_SKIP() << folder << " is there already: not ours";
  TempFolder output;  // nobody's, for the output of its runs
  kw::testing::hand_over(output.path(), output.path());
  auto as_nobody = [&](const std::string& arguments) {
    std::string status = kw::testing::run_unprivileged([&] {
      std::string command = "cd / && env -i PATH=/usr/bin:/bin '" + std::string(KW_KERNWELL) +
                            "' " + arguments + " >'" + (output / "out") + "' 2>'" +
                            (output / "err") + "'";
      int ended = std::system(command.c_str());
      return std::to_string(WIFEXITED(ended) ? WEXITSTATUS(ended) : -1);
    });
    return Outcome{std::stoi(status), read_text(output / "out"), read_text(output / "err")};
  };
  for (const char* name : {"one", "two", "three"}) {
    Outcome made = as_nobody("call create_campaign '{\"name\":\"" + std::string(name) +
                             "\",\"languages\":[]}'");
    EXPECT_EQ(made.status, 0) << made.err;
  }
  Outcome listed = as_nobody("call campaigns");
  EXPECT_EQ(listed.status, 0) << listed.err;
  for (const char* name : {"one", "two", "three"})
    EXPECT_NE(listed.out.find(std::string(R"("name":")") + name), std::string::npos) << listed.out;
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, uid);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::filesystem::remove_all(folder);

  std::filesystem::create_directory(folder);  // another user's (root's), made first
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  for (const char* arguments : {"call campaigns", "call create_campaign '{\"name\":\"x\"}'"}) {
    SCOPED_TRACE(arguments);
    Outcome refused = as_nobody(arguments);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("kernwell: " + folder.string() +
                               " is not a private folder of this user, so Kernwell has nowhere "
                               "to keep its library"),
              std::string::npos)
        << refused.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
}

TEST(CommandLine, VersionIsOneLineWithTheProjectVersion) {
  Outcome run = run_kernwell({"--version"});
  EXPECT_TRUE(std::regex_match(run.out, std::regex("kernwell [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << run.out;
}

// `call --list` comes from the command tables: every command once, in table order, and each
// listed command is one dispatch knows.
TEST(CommandList, ListsEveryCommandOfTheTables) {
  std::vector<std::string> expected;
  for (auto table : {core_commands(), library_commands(), activation_commands(),
                     campaign_commands(), similarity_commands(), face_detail_commands(),
                     install_commands(), trash_commands(), duplicates_commands()}) {
    for (const auto& command : table) expected.emplace_back(command.name);
  }
  std::vector<std::string> listed;
  std::istringstream lines(command_list());
  for (std::string line; std::getline(lines, line);)
    listed.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(listed, expected);
  EXPECT_NE(command_list().find("\nset_active ids: list of strings, on: true or false\n"),
            std::string::npos);
  EXPECT_NE(command_list().find("\nassign_family id: string, roleId: string, language: string, "
                                "family: string or null\n"),
            std::string::npos);
  EXPECT_NE(command_list().find("\ncoverage_matrix languages: list of strings of at most 256 "
                                "entries, limit: non-negative integer\n"),
            std::string::npos);
  EXPECT_NE(command_list().find("\ncoverage_for id: string, sample: string of at most 65536 "
                                "bytes\n"),
            std::string::npos);
}

// Each handler's first read is the first argument its table entry declares: with no
// arguments, every command that takes some is refused for missing that one.
TEST(CommandList, EachCommandMissesItsFirstDeclaredArgumentFirst) {
  TempFolder home;
  kw::testing::ScopedEnv env{
      {"HOME", home.path().c_str()}, {"XDG_DATA_HOME", nullptr}, {"XDG_CONFIG_HOME", nullptr}};
  App app = App::create();
  for (auto table : {core_commands(), library_commands(), activation_commands(),
                     campaign_commands(), similarity_commands(), face_detail_commands(),
                     install_commands(), trash_commands(), duplicates_commands()}) {
    for (const auto& command : table) {
      if (params_of(command).empty()) continue;
      SCOPED_TRACE(command.name);
      Reply reply = dispatch(app, command.name, "{}");
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.body, std::string(command.name) + ": argument \"" +
                                std::string(params_of(command)[0].key) + "\" is missing");
    }
  }
}

// A handler may read only what its table entry declares, with the declared type, so the
// listing cannot drift from the handlers: a read of anything else is refused like a bad call.
TEST(CommandList, ReadsOutsideTheDeclarationsAreRefused) {
  const Param params[] = {{"id", ArgType::string}, {"limit", ArgType::unsigned_integer}};
  simdjson::dom::parser parser;
  simdjson::padded_string text(std::string_view(R"({"id":"a","limit":3,"other":"b"})"));
  json::Object object = parser.parse(text).get_object();
  Args args(object, params);
  EXPECT_EQ(args.string("id"), "a");
  EXPECT_EQ(args.unsigned_integer("limit"), 3u);
  struct Case {
    const char* what;
    std::function<void()> read;
  };
  const Case cases[] = {
      {"an undeclared key", [&] { args.string("other"); }},
      {"a declared key with another type", [&] { args.optional_string("id"); }},
      {"a declared key with another type", [&] { args.strings("limit"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(c.read(), ArgumentError);
  }
}

}  // namespace
}  // namespace kw::app
