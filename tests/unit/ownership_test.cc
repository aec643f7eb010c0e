// One owner per data folder, tried with real processes: `kernwell --serve` and many
// `kernwell call`s at once, with and without the server, a second server, the socket's
// permissions and peer check, and a data folder that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "library/library.h"
#include "live/owner.h"
#include "platform/platform.h"
#include "support/as_user.h"
#include "support/scoped_env.h"

extern char** environ;

namespace kw::app {
namespace {

namespace fs = std::filesystem;
using kw::testing::read_text;
using kw::testing::ScopedEnv;
using kw::testing::TempFolder;

// One kernwell process, its output gathered in files.
struct Process {
  pid_t pid = -1;
  fs::path out, err;

  // Waits for the end: the exit status, or -1 for a signal.
  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output() const { return read_text(out); }
  std::string errors() const { return read_text(err); }
};

Process start(const fs::path& logs, std::vector<std::string> args) {
  static std::atomic<int> count = 0;
  Process process;
  int n = count++;
  process.out = logs / ("out-" + std::to_string(n));
  process.err = logs / ("err-" + std::to_string(n));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, process.out.c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, process.err.c_str(), O_WRONLY | O_CREAT, 0644);
  args.insert(args.begin(), KW_KERNWELL);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  EXPECT_EQ(posix_spawn(&process.pid, KW_KERNWELL, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return process;
}

// A user with a home, a private runtime folder and a folder of sixteen one-face fonts.
class Ownership : public ::testing::Test {
 protected:
  Ownership() {
    fs::create_directories(runtime());
    fs::permissions(runtime(), fs::perms::owner_all);
    fs::create_directories(logs());
    fs::create_directories(fonts());
    for (int i = 0; i < 16; ++i) {
      fs::copy_file(fs::path(KW_FIXTURES) / "activation/alpha.ttf",
                    fonts() / ("alpha" + std::to_string(i) + ".ttf"));
    }
    fs::create_directories(data());
    std::ofstream(data() / "library.json")
        << R"({"watchedFolders":[")" + fonts().string() + R"("]})";
  }

  fs::path home() const { return tmp_.path() / "home"; }
  fs::path runtime() const { return tmp_.path() / "runtime"; }
  fs::path logs() const { return tmp_.path() / "logs"; }
  fs::path fonts() const { return tmp_.path() / "fonts"; }
  fs::path data() const { return home() / ".local/share/kernwell"; }
  std::string socket() const { return socket_path(data().string()); }

  Process kernwell(std::vector<std::string> args) { return start(logs(), std::move(args)); }
  int call(std::vector<std::string> args) {
    args.insert(args.begin(), "call");
    return kernwell(std::move(args)).wait();
  }

  // `kernwell --serve`, once its socket answers.
  // The builds without the shell (the sanitizer build) have no `--serve`.
  static bool can_serve() { return KW_HAS_SERVE; }
  Process serve() {
    Process server = kernwell({"--serve"});
    for (int i = 0; i < 2000 && !OwnerConnection::connect(socket(), nullptr); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(OwnerConnection::connect(socket(), nullptr)) << server.errors();
    return server;
  }
  static int stop(Process& server) {
    ::kill(server.pid, SIGTERM);
    return server.wait();
  }

  std::optional<library::Library> stored() const {
    return library::from_json(read_text(data() / "library.json"));
  }

  TempFolder tmp_;
  ScopedEnv env_{{"HOME", home().c_str()},
                 {"XDG_RUNTIME_DIR", runtime().c_str()},
                 {"XDG_DATA_HOME", nullptr},
                 {"XDG_CONFIG_HOME", nullptr},
                 {"XDG_CACHE_HOME", (tmp_.path() / "cache").c_str()}};
};

// Sixteen `kernwell call set_favourite` at once and a campaign made from the terminal, with a
// server running and without one: every change is kept, and library.json parses at every
// moment (read in a loop while they run).
TEST_F(Ownership, ConcurrentCallsLoseNothing) {
  ASSERT_EQ(call({"rescan"}), 0);
  auto before = stored();
  ASSERT_TRUE(before);
  ASSERT_EQ(before->faces.size(), 16u);
  for (bool with_server : {true, false}) {
    SCOPED_TRACE(with_server ? "with --serve running" : "with no owner running");
    if (with_server && !can_serve()) continue;
    std::optional<Process> server;
    if (with_server) server = serve();
    std::atomic<bool> running = true;
    std::atomic<int> reads = 0, unreadable = 0;
    std::thread watcher([&] {
      while (running) {
        if (!stored()) unreadable++;
        reads++;
      }
    });
    std::string name = with_server ? "from the terminal" : "alone";
    std::vector<Process> calls;
    for (const auto& face : before->faces) {
      calls.push_back(kernwell({"call", "set_favourite",
                                R"({"ids":[")" + face.id + R"("],"favourite":)" +
                                    (with_server ? "true" : "false") + "}"}));
    }
    calls.push_back(
        kernwell({"call", "create_campaign", R"({"name":")" + name + R"(","languages":["en"]})"}));
    for (auto& process : calls) EXPECT_EQ(process.wait(), 0) << process.errors();
    running = false;
    watcher.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(unreadable, 0) << "library.json did not parse at some moment";
    if (server) {
      EXPECT_EQ(stop(*server), 0) << server->errors();
    }
    auto after = stored();
    ASSERT_TRUE(after);
    for (const auto& face : after->faces) EXPECT_EQ(face.favourite, with_server) << face.id;
    ASSERT_FALSE(after->campaigns.empty());
    EXPECT_EQ(after->campaigns.back().name, name);
  }
  EXPECT_EQ(stored()->campaigns.size(), can_serve() ? 2u : 1u);
  for (const auto& entry : fs::directory_iterator(data())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("library.tmp")) << entry.path();
  }
}

// Through the server, `kernwell call` prints the same answers with the same exit statuses.
TEST_F(Ownership, CallsThroughTheServerAnswerAsTheyWouldAlone) {
  if (!can_serve()) GTEST_SKIP() << "this build has no loopback server";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"call", "campaigns"}, 0},
      {{"call", "no_such_command"}, kCallRejected},
      {{"call", "set_favourite", R"({"ids":"x"})"}, kCallRejected},
      {{"call", "log", "{"}, kCallRejected},
  };
  std::vector<std::pair<std::string, std::string>> alone;
  for (const auto& c : cases) {
    Process process = kernwell(c.args);
    EXPECT_EQ(process.wait(), c.status);
    alone.emplace_back(process.output(), process.errors());
  }
  Process server = serve();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].args[1]);
    Process process = kernwell(cases[i].args);
    EXPECT_EQ(process.wait(), cases[i].status);
    EXPECT_EQ(process.output(), alone[i].first);
    EXPECT_EQ(process.errors(), alone[i].second);
  }
  EXPECT_EQ(stop(server), 0);
}

TEST_F(Ownership, SecondServerSaysWhichProcessRuns) {
  if (!can_serve()) GTEST_SKIP() << "this build has no loopback server";
  Process server = serve();
  Process second = kernwell({"--serve"});
  EXPECT_EQ(second.wait(), 1);
  EXPECT_EQ(second.errors(),
            "Kernwell is already running (process " + std::to_string(server.pid) + ").\n");
  EXPECT_EQ(stop(server), 0);
  EXPECT_FALSE(fs::exists(socket())) << "the socket goes with its owner";
}

// The socket is the owner's alone: created without permissions for anyone else, in the
// private runtime folder, and a peer of another user is not answered even when it gets in.
TEST_F(Ownership, SocketIsPrivateAndPeersAreChecked) {
  if (!can_serve()) GTEST_SKIP() << "this build has no loopback server";
  Process server = serve();
  struct stat info {};
  ASSERT_EQ(::lstat(socket().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::path(socket()).parent_path(), runtime());
  if (kw::testing::switches_user()) {
    // Open the way on purpose, so that only the peer check stands between.
    std::string path = socket();
    fs::permissions(tmp_.path(), fs::perms::all);
    fs::permissions(runtime(), fs::perms::all);
    fs::permissions(path, fs::perms::all);
    std::string failure = kw::testing::run_unprivileged([&]() -> std::string {
      std::string error;
      if (OwnerConnection::connect(path, &error))
        return "our own check let another user's server in";
      if (error.find("another user") == std::string::npos) return "reason: " + error;
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, path.c_str());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return "could not reach the socket to try";
      }
      const char request[] = "c\x08\0\0\0snapshot\x02\0\0\0{}";
      [[maybe_unused]] auto sent = ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
      char byte;
      if (::recv(fd, &byte, 1, 0) > 0) return "the server answered another user";
      return "";
    });
    EXPECT_EQ(failure, "");
    EXPECT_NE(read_text(data() / "kernwell.log").find("refused a connection on"),
              std::string::npos);
  }
  EXPECT_EQ(stop(server), 0);
}

// A data folder that cannot be written: the call still answers, prints the warning on
// standard error and exits with its own status; nothing is lost from the file.
TEST_F(Ownership, UnsavedChangeIsReportedByTheCall) {
  std::ofstream(data() / "library.json") << "{}";
  kw::testing::hand_over(tmp_.path(), data());
  fs::permissions(data(), fs::perms::owner_read | fs::perms::owner_exec);
  fs::path logs_for_user = tmp_.path() / "user-logs";
  fs::create_directories(logs_for_user);
  kw::testing::hand_over(tmp_.path(), logs_for_user);
  std::string failure = kw::testing::run_unprivileged([&]() -> std::string {
    Process process =
        start(logs_for_user, {"call", "create_campaign", R"({"name":"kept","languages":[]})"});
    int status = process.wait();
    if (status != kCallNotSaved)
      return "status " + std::to_string(status) + ": " + process.errors();
    if (!process.errors().starts_with("warning: could not save the library: cannot create a file"))
      return "stderr: " + process.errors();
    if (process.output().find(R"("name":"kept")") == std::string::npos) return "no answer";
    return "";
  });
  EXPECT_EQ(failure, "");
  fs::permissions(data(), fs::perms::owner_all);
  EXPECT_EQ(read_text(data() / "library.json"), "{}");
}

}  // namespace
}  // namespace kw::app
