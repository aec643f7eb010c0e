#include <sys/stat.h>

#include <cstdlib>

#include "base/utf8.h"
#include "platform.h"

namespace kw::platform {

std::optional<std::string> home_folder() {
  const char* home = std::getenv("HOME");
  // An empty HOME would turn every folder below it into one relative to the working folder.
  if (home == nullptr || *home == '\0' || !utf8::valid(home)) return std::nullopt;
  return std::string(home);
}

std::vector<std::string> keep_existing(const std::vector<std::string>& candidates) {
  std::vector<std::string> kept;
  for (const std::string& candidate : candidates) {
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0) kept.push_back(candidate);
  }
  return kept;
}

}  // namespace kw::platform
