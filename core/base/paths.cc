#include "base/paths.h"

#include <algorithm>

namespace kw::paths {
namespace {

// One step of a component walk. Kinds order as: root, ".", "..", named component.
enum class Kind { root, current, parent, normal, end };

struct Component {
  Kind kind;
  std::string_view text;
};

class Components {
 public:
  /// Walks `path` from byte `start`, which must be 0 or just after a '/'.
  explicit Components(std::string_view path, std::size_t start = 0) : path_(path), pos_(start) {}

  Component next() {
    if (pos_ == 0 && !path_.empty() && path_[0] == '/') {
      pos_ = 1;
      return {Kind::root, "/"};
    }
    while (pos_ < path_.size()) {
      std::size_t end = path_.find('/', pos_);
      if (end == std::string_view::npos) end = path_.size();
      std::string_view part = path_.substr(pos_, end - pos_);
      bool leading = pos_ == 0;
      pos_ = end + 1;
      if (part.empty()) continue;
      // "." counts only at the very start of a relative path, as it does for Unix paths.
      if (part == ".") {
        if (leading) return {Kind::current, part};
        continue;
      }
      return {part == ".." ? Kind::parent : Kind::normal, part};
    }
    pos_ = path_.size() + 1;
    return {Kind::end, {}};
  }

 private:
  std::string_view path_;
  std::size_t pos_;
};

std::strong_ordering compare_component(const Component& a, const Component& b) {
  if (a.kind != b.kind) return a.kind <=> b.kind;
  return a.text.compare(b.text) <=> 0;
}

}  // namespace

std::strong_ordering compare(std::string_view a, std::string_view b) {
  // The components before the last '/' both paths share byte for byte are equal, so the walk
  // starts after it: most paths in a library share long folder prefixes.
  std::size_t common = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
  if (common == a.size() && common == b.size()) return std::strong_ordering::equal;
  std::size_t slash = a.substr(0, common).rfind('/');
  std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  Components left(a, start), right(b, start);
  for (;;) {
    Component x = left.next(), y = right.next();
    if (x.kind == Kind::end || y.kind == Kind::end) {
      if (x.kind == y.kind) return std::strong_ordering::equal;
      return x.kind == Kind::end ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    auto order = compare_component(x, y);
    if (order != 0) return order;
  }
}

std::string normal(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  Components parts(path);
  for (Component part = parts.next(); part.kind != Kind::end; part = parts.next()) {
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(part.text);
  }
  return out;
}

bool is_normal(std::string_view path) {
  // The components joined as `normal` joins them, each compared with the text where it must be.
  std::size_t at = 0;
  Components parts(path);
  for (Component part = parts.next(); part.kind != Kind::end; part = parts.next()) {
    if (at > 0 && path[at - 1] != '/') {
      if (at == path.size() || path[at] != '/') return false;
      ++at;
    }
    if (path.substr(at, part.text.size()) != part.text) return false;
    at += part.text.size();
  }
  return at == path.size();
}

bool inside(std::string_view path, std::string_view folder) {
  Components of_path(path), of_folder(folder);
  for (;;) {
    Component f = of_folder.next();
    if (f.kind == Kind::end) return true;
    Component p = of_path.next();
    if (p.kind == Kind::end || compare_component(p, f) != 0) return false;
  }
}

static std::string_view file_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool extension(std::string_view path, std::string_view& out) {
  std::string_view name = file_name(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
  out = name.substr(dot + 1);
  return true;
}

std::string_view stem(std::string_view path) {
  std::string_view name = file_name(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return name;
  return name.substr(0, dot);
}

}  // namespace kw::paths
