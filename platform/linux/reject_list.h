// The fonts switched off inside the user's own font folders, which fontconfig would otherwise
// always show: a fontconfig file of the program's own with one <rejectfont> entry per file.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace kw::platform::fontconfig {

/// The fontconfig file listing `paths` as rejected fonts.
std::string render_rejects(const std::set<std::string>& paths);
/// The paths listed in a file written by `render_rejects`; other lines are ignored.
std::set<std::string> parse_rejects(std::string_view text);
/// Whether a path can be an entry: fontconfig's <glob> has no escape for its wildcards * and ?,
/// and XML admits neither control characters nor bytes that are not UTF-8.
bool expressible(std::string_view path);

/// The reject file of one user, read once and rewritten whole after each change.
class RejectList {
 public:
  explicit RejectList(std::string file) : file_(std::move(file)) {}
  /// Reads the file; the system's error when it has no name or exists but cannot be read.
  std::error_code load();
  bool contains(const std::string& path) const { return paths_.count(path) > 0; }
  /// Adds or removes one entry and rewrites the file; the system's error when that fails.
  std::error_code change(const std::string& path, bool rejected);

 private:
  std::error_code save() const;

  std::string file_;
  std::set<std::string> paths_;
};

}  // namespace kw::platform::fontconfig
