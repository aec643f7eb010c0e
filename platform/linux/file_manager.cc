// Showing a folder in the user's file manager: xdg-open with the folder's file URI, started
// without a shell. Its exit status is waited for a short while: xdg-open hands the folder to the
// desktop's file manager and ends, or ends at once with a failure; a file manager that xdg-open
// runs in its stead stays until it is closed, so one still running then is taken as shown.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/platform.h"

namespace kw::platform {
namespace {

// "file://" and the path with every byte outside the unreserved set and '/' percent-encoded,
// so that no character of a folder name can read as an option or change the URI.
std::string file_uri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

// How long xdg-open may take to say whether it could hand the folder over.
constexpr std::chrono::seconds kOutcomeWait{2};

// The exit status of `pid` once it ends within kOutcomeWait; nothing while it still runs, and it
// is then reaped whenever it ends.
std::optional<int> exit_status(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + kOutcomeWait;
  int status = 0;
  for (;;) {
    pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return 0;  // already reaped elsewhere: nothing to tell
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return std::nullopt;
}

// Why xdg-open failed, from its documented exit statuses.
std::string failure(int status) {
  if (WIFSIGNALED(status)) {
    return std::string("xdg-open was stopped by a signal: ") + ::strsignal(WTERMSIG(status));
  }
  int code = WEXITSTATUS(status);
  std::string reason = code == 2   ? "the folder was not found"
                       : code == 3 ? "no program to show folders is installed"
                       : code == 4 ? "the file manager could not show the folder"
                                   : "it failed";
  return "xdg-open could not show the folder: " + reason + " (exit status " + std::to_string(code) +
         ")";
}

}  // namespace

std::optional<std::string> show_in_file_manager(const std::string& folder) {
  std::string uri = file_uri(folder);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), uri.data(), nullptr};
  pid_t pid = 0;
  int failed = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (failed == ENOENT) return "xdg-open (from xdg-utils) is not installed";
  if (failed != 0) return std::string("xdg-open could not be started: ") + std::strerror(failed);
  auto status = exit_status(pid);
  if (!status || (WIFEXITED(*status) && WEXITSTATUS(*status) == 0)) return std::nullopt;
  return failure(*status);
}

}  // namespace kw::platform
