// A benchmark's own HOME and XDG folders, so that what it switches on or caches never touches
// the user's.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kw::bench {

/// A new folder under the temporary folder named from `prefix`, made HOME, XDG_DATA_HOME,
/// XDG_CONFIG_HOME and XDG_CACHE_HOME (each a folder inside it); nothing when it cannot be made.
inline std::optional<std::filesystem::path> make_private_home(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  fs::path home(pattern);
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    std::string folder = (home / name).string();
    fs::create_directories(folder);
    ::setenv(name, folder.c_str(), 1);
  }
  return home;
}

}  // namespace kw::bench
