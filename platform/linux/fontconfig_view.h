// fontconfig asked in this process, the way every other application of the user will ask it.
#pragma once

#include <fontconfig/fontconfig.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kw::platform::fontconfig {

/// A face fontconfig picks for a request.
struct Pick {
  std::string file;
  std::uint32_t index = 0;
  std::string family;
  std::string style;
};

/// Whether fontconfig reads a face from the regular file at `path`, as it would when it finds
/// the file in a font folder.
bool readable(const std::string& path);
/// Rewrites fontconfig's caches of the folders that changed, so that the next application to
/// start finds them valid.
void refresh_caches(const std::vector<std::string>& folders);
/// Rebuilds fontconfig's cache of `folder` even when fontconfig would take it as valid: a file
/// changed in place leaves the folder's time, by which fontconfig judges its cache, as it was.
void rebuild_cache(const std::string& folder);
/// When fontconfig's cache of `folder` was written; nothing when it has no valid one.
std::optional<struct timespec> cache_time(const std::string& folder);

/// A configuration read afresh with its fonts: what an application starting now sees.
class FreshConfig {
 public:
  FreshConfig();
  ~FreshConfig();
  FreshConfig(const FreshConfig&) = delete;
  FreshConfig& operator=(const FreshConfig&) = delete;

  /// Whether the configuration could be read.
  bool loaded() const { return config_ != nullptr; }
  /// The font files it lists, each path lexically normal.
  const std::set<std::string>& files() const { return files_; }
  /// The face it picks for a family and style; nothing when it has no font at all.
  std::optional<Pick> pick(const std::string& family, const std::string& style) const;

 private:
  FcConfig* config_;
  std::set<std::string> files_;
};

}  // namespace kw::platform::fontconfig
