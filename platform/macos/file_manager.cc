// Showing a folder in the Finder: /usr/bin/open with the folder's full path, started without a
// shell and not waited for.
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "platform/platform.h"

extern char** environ;

namespace kw::platform {

std::optional<std::string> show_in_file_manager(const std::string& folder) {
  std::string program = "/usr/bin/open";
  std::string path = folder;  // a full path: it starts with '/', never read as an option
  char* argv[] = {program.data(), path.data(), nullptr};
  pid_t pid = 0;
  int failed = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (failed != 0) return std::string("the Finder could not be asked: ") + std::strerror(failed);
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return std::nullopt;
}

}  // namespace kw::platform
