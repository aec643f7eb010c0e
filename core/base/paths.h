// File paths compared component by component, each component as bytes.
#pragma once

#include <compare>
#include <deque>
#include <string>
#include <string_view>

namespace kw::paths {

/// Orders two paths by their components: "/a/b/" equals "/a/b", "/a//b" equals "/a/b",
/// and "/Library/FontsOld" is not inside "/Library/Fonts".
std::strong_ordering compare(std::string_view a, std::string_view b);
/// The path spelled by its components alone ("/a//b/." as "/a/b"): two paths have the same
/// components exactly when these spellings are equal, so paths can be hashed.
std::string normal(std::string_view path);
/// Whether `path` is spelled as `normal` spells it (no empty or "." components, no final '/').
bool is_normal(std::string_view path);
/// Normal spellings of paths for hashing: a path already spelled so is answered as it is, any
/// other is spelled once and kept here. An answer lives as long as its path and this object.
class Spellings {
 public:
  std::string_view of(std::string_view path) {
    return is_normal(path) ? path : std::string_view(kept_.emplace_back(normal(path)));
  }

 private:
  std::deque<std::string> kept_;  // a deque never moves what it holds
};
/// Whether two paths have the same components.
inline bool same(std::string_view a, std::string_view b) { return compare(a, b) == 0; }
/// Whether the components of `folder` are a prefix of those of `path` (a path is inside itself).
bool inside(std::string_view path, std::string_view folder);
/// The file name without its last extension, as Unix file stems are taken.
std::string_view stem(std::string_view path);
/// The part of the file name after its last dot; nothing for ".ttf" or "font" (empty for "Font.").
bool extension(std::string_view path, std::string_view& out);

/// Strict weak order for sorted containers of paths.
struct Less {
  bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
};

}  // namespace kw::paths
