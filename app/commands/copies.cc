#include "commands/copies.h"

#include <algorithm>

#include "base/paths.h"

namespace kw::app {
namespace {

using library::CopyGroup;
using library::Face;

// The folder holding a face's file.
std::string folder_of(const Face& face) {
  auto slash = face.path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : face.path.substr(0, slash);
}

// The positions in the group of the faces of other files than the one at `k`, with the same
// bytes or not, those applications can find first.
std::vector<std::size_t> others(const CopyGroup& group, std::size_t k, bool same_bytes,
                                const std::vector<Face>& faces, const std::vector<bool>& seen) {
  std::vector<std::size_t> found;
  for (std::size_t j = 0; j < group.faces.size(); ++j) {
    if (paths::same(faces[group.faces[j]].path, faces[group.faces[k]].path)) continue;
    if ((group.bytes[j] == group.bytes[k]) == same_bytes) found.push_back(j);
  }
  std::stable_partition(found.begin(), found.end(),
                        [&](std::size_t j) { return seen[group.faces[j]]; });
  return found;
}

struct Words {
  std::string conflict;
  std::string note;
};

// What the group means for its face at `k`.
Words words_for(const CopyGroup& group, std::size_t k, const std::vector<Face>& faces,
                const std::vector<bool>& seen) {
  auto same = others(group, k, true, faces, seen);
  auto versions = others(group, k, false, faces, seen);
  auto folder = [&](std::size_t j) { return folder_of(faces[group.faces[j]]); };
  auto seen_at = [&](std::size_t j) { return static_cast<bool>(seen[group.faces[j]]); };
  // A face copied only within its own file (a collection's twin) has nothing to say.
  if (same.empty() && versions.empty()) return {};
  if (!seen[group.faces[k]]) {
    if (!same.empty()) return {"", "Copy of the font in " + folder(same.front())};
    return {"", "Another version is in " + folder(versions.front())};
  }
  // Two versions both seen are a conflict the user can settle when one of them may be
  // switched off; between two the system installs, it is the system's own.
  auto settled_by_user = std::find_if(versions.begin(), versions.end(), [&](std::size_t j) {
    return seen_at(j) &&
           !(faces[group.faces[j]].is_protected && faces[group.faces[k]].is_protected);
  });
  if (settled_by_user != versions.end()) {
    return {"Another version of this font is also installed, in " + folder(*settled_by_user) +
                ", so applications may get either one. Switch off the version you do not want.",
            ""};
  }
  if (!versions.empty() && seen_at(versions.front())) {
    return {"", "The system also installs another version of this font, in " +
                    folder(versions.front()) + "; applications may get either one"};
  }
  if (!same.empty() && seen_at(same.front())) {
    return {"", "The same font is installed twice (also in " + folder(same.front()) +
                    "): applications get the same font either way. Switch one off to tidy up."};
  }
  if (!same.empty()) return {"", "A switched-off copy is in " + folder(same.front())};
  return {"", "A switched-off version is in " + folder(versions.front())};
}

}  // namespace

bool seen_by_applications(const Face& face, bool active) { return face.system || active; }

std::string_view kind_name(library::CopyKind kind) {
  return kind == library::CopyKind::identical ? "identical" : "versions";
}

CopyWords copy_words(const library::Library& library, const std::vector<bool>& active) {
  const auto& faces = library.faces;
  CopyWords out{library::copy_groups(library), std::vector<std::uint32_t>(faces.size()),
                std::vector<std::string>(faces.size()), std::vector<std::string>(faces.size())};
  std::vector<bool> seen(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i)
    seen[i] = seen_by_applications(faces[i], active[i]);
  for (std::size_t g = 0; g < out.groups.size(); ++g) {
    const CopyGroup& group = out.groups[g];
    for (std::size_t k = 0; k < group.faces.size(); ++k) {
      std::size_t i = group.faces[k];
      out.group_of[i] = static_cast<std::uint32_t>(g + 1);
      auto words = words_for(group, k, faces, seen);
      out.conflict[i] = std::move(words.conflict);
      out.note[i] = std::move(words.note);
    }
  }
  return out;
}

}  // namespace kw::app
