// Test helper: a user of the test's own, so that nothing a test does reaches the files of the
// user running it.
#pragma once

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "support/scoped_env.h"

namespace kw::testing {

/// A fresh folder holding home/, data/, config/ and cache/, which HOME and the XDG variables
/// name until the end; fontconfig's caches of the font folders below it, which it may keep
/// outside it, are removed at the end.
class TemporaryUser {
 public:
  TemporaryUser()
      : env_{{"HOME", (tmp_.path() / "home").c_str()},
             {"XDG_DATA_HOME", (tmp_.path() / "data").c_str()},
             {"XDG_CONFIG_HOME", (tmp_.path() / "config").c_str()},
             {"XDG_CACHE_HOME", (tmp_.path() / "cache").c_str()}} {}
  ~TemporaryUser() {
    FcConfig* config = FcInitLoadConfig();
    for (const char* fonts : {"data/fonts", "home/.fonts"}) {
      std::error_code error;
      if (!std::filesystem::is_directory(tmp_.path() / fonts, error)) continue;
      unlink_cache(tmp_.path() / fonts, config);
      for (const auto& entry :
           std::filesystem::recursive_directory_iterator(tmp_.path() / fonts, error)) {
        if (entry.is_directory(error)) unlink_cache(entry.path(), config);
      }
    }
    FcConfigDestroy(config);
  }
  TemporaryUser(const TemporaryUser&) = delete;
  TemporaryUser& operator=(const TemporaryUser&) = delete;

  /// The folder holding the user's folders.
  const std::filesystem::path& path() const { return tmp_.path(); }
  /// The path of `relative` inside it, as a string.
  std::string operator/(const std::string& relative) const { return tmp_ / relative; }
  /// Kernwell's data folder.
  std::filesystem::path data() const { return tmp_.path() / "data/kernwell"; }
  /// Stores a library.json that watches `folder` (made, with the data folder, if need be).
  void store_library(const std::filesystem::path& folder) const {
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(data());
    std::ofstream(data() / "library.json")
        << R"({"watchedFolders":[")" + folder.string() + R"("]})";
  }

 private:
  static void unlink_cache(const std::filesystem::path& folder, FcConfig* config) {
    FcDirCacheUnlink(reinterpret_cast<const FcChar8*>(folder.c_str()), config);
  }

  TempFolder tmp_;
  ScopedEnv env_;
};

}  // namespace kw::testing
