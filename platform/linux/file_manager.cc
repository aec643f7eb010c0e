// Showing a folder in the user's file manager: xdg-open with the folder's file URI, started
// without a shell and not waited for (some file managers stay in the foreground until closed).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

}  // namespace

std::optional<std::string> show_in_file_manager(const std::string& folder) {
  std::string uri = file_uri(folder);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), uri.data(), nullptr};
  pid_t pid = 0;
  int failed = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (failed == ENOENT) return "xdg-open (from xdg-utils) is not installed";
  if (failed != 0) return std::string("xdg-open could not be started: ") + std::strerror(failed);
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return std::nullopt;
}

}  // namespace kw::platform
