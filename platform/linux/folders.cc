/*
 * Works out where the program keeps its data and which font folders matter, from the XDG variables
 * and the home folder. xdg_folder prefers an absolute XDG variable and falls back to a folder
 * under HOME, and every other function here builds on it.
 */
#include <cstdlib>
#include <filesystem>

#include "base/utf8.h"
#include "platform/platform.h"
#include "xdg.h"

namespace kw::platform {
namespace {

namespace fs = std::filesystem;

std::string join(const std::string& folder, const char* relative) {
  return (fs::path(folder) / relative).string();
}

// An XDG variable counts only when it holds an absolute path, as the XDG rules say.
std::optional<std::string> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/' || !utf8::valid(value)) return std::nullopt;
  return std::string(value);
}

// Example: with XDG_DATA_HOME unset and HOME=/home/a, data_home gives /home/a/.local/share; with
// neither usable, nothing.
std::optional<std::string> xdg_folder(const char* name, const char* under_home) {
  if (auto value = absolute_variable(name)) return value;
  if (auto home = home_folder()) return join(*home, under_home);
  return std::nullopt;
}

const std::vector<std::string> kSharedFontFolders = {"/usr/local/share/fonts", "/usr/share/fonts"};

}  // namespace

namespace xdg {

std::optional<std::string> data_home() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::string> config_home() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

// These paths are not checked for existence, and their order matters: the shared user folder is
// the first of them that exists.
std::vector<std::string> user_font_directories() {
  std::vector<std::string> folders;
  if (auto data = data_home()) folders.push_back(join(*data, "fonts"));
  if (auto home = home_folder()) folders.push_back(join(*home, ".fonts"));
  return folders;
}

}  // namespace xdg

// Without a usable HOME, the home from the password database is tried, then a private folder under
// /tmp, which can come back as kNoFolder.
std::string data_directory() {
  if (auto data = xdg::data_home()) return join(*data, "kernwell");
  if (auto home = account_home()) return join(*home, ".local/share/kernwell");
  return private_folder("/tmp");
}

// Folders that stat cannot reach are dropped, and the user's folders keep their place ahead of the
// shared ones.
std::vector<std::string> system_font_directories() {
  std::vector<std::string> candidates = xdg::user_font_directories();
  candidates.insert(candidates.end(), kSharedFontFolders.begin(), kSharedFontFolders.end());
  return keep_existing(candidates);
}

std::vector<std::string> protected_font_directories() { return keep_existing(kSharedFontFolders); }

std::optional<std::string> user_font_folder() {
  if (auto data = xdg::data_home()) return join(*data, "fonts");
  return std::nullopt;
}

// This is empty when there is no data home.
std::vector<std::string> activation_folders() {
  if (auto data = xdg::data_home()) return {join(*data, "fonts/kernwell")};
  return {};
}

}  // namespace kw::platform
