#include <filesystem>

#include "platform/platform.h"

namespace kw::platform {
namespace {

const std::vector<std::string> kProtectedFontFolders = {"/Library/Fonts", "/System/Library/Fonts",
                                                        "/System/Library/Fonts/Supplemental"};

}  // namespace

std::string data_directory() {
  std::optional<std::string> home = home_folder();
  if (!home) home = account_home();
  if (!home) return private_folder("/tmp");
  return (std::filesystem::path(*home) / "Library/Application Support/Kernwell").string();
}

std::vector<std::string> system_font_directories() {
  // Without a home folder the user's folder is the relative "Library/Fonts", which the
  // existence check then tests against the working folder.
  std::optional<std::string> home = home_folder();
  std::vector<std::string> candidates = {
      home ? (std::filesystem::path(*home) / "Library/Fonts").string() : "Library/Fonts"};
  candidates.insert(candidates.end(), kProtectedFontFolders.begin(), kProtectedFontFolders.end());
  return keep_existing(candidates);
}

std::vector<std::string> protected_font_directories() {
  return keep_existing(kProtectedFontFolders);
}

std::optional<std::string> user_font_folder() {
  if (auto home = home_folder()) return (std::filesystem::path(*home) / "Library/Fonts").string();
  return std::nullopt;
}

// CoreText registers files where they are.
std::vector<std::string> activation_folders() { return {}; }

}  // namespace kw::platform
