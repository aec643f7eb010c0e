// Read-only questions asked of the library while its lock is held.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "language/language.h"
#include "library/library.h"

namespace kw::library {

// Groups faces by exact family name; within a group, faces are ordered by weight, then upright
// before italic, then style, and the stable sort keeps library order for full ties. The pointers
// refer into library.faces, so they last only as long as that vector is not changed.
std::map<std::string, std::vector<const Face*>> families(const Library& library) {
  std::map<std::string, std::vector<const Face*>> groups;
  for (const auto& face : library.faces) groups[face.family].push_back(&face);
  for (auto& [name, faces] : groups) {
    std::stable_sort(faces.begin(), faces.end(), [](const Face* a, const Face* b) {
      if (a->weight != b->weight) return a->weight < b->weight;
      // When only italic differs, a comes first exactly when a is upright.
      if (a->italic != b->italic) return !a->italic;
      return a->style < b->style;
    });
  }
  return groups;
}

namespace {

bool contains(const std::vector<std::string>& codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

// A code listed in both lists counts as full, since the full list is checked first.
coverage::Level level_of(const Face& face, std::string_view code) {
  if (contains(face.languages_full, code)) return coverage::Level::full;
  if (contains(face.languages_partial, code)) return coverage::Level::partial;
  return coverage::Level::none;
}

bool is_active(const Library& library, const Face& face) {
  return library.activated.contains(face.path);
}

std::vector<bool> active_faces(const Library& library) {
  // Paths hashed by their components' spelling: one lookup per face, not a walk of the set.
  paths::Spellings spellings;
  std::unordered_set<std::string_view> switched_on;
  switched_on.reserve(library.activated.size());
  for (const auto& path : library.activated) switched_on.insert(spellings.of(path));
  // The result matches library.faces index by index, which is the form the two-argument
  // partially_active_families expects.
  std::vector<bool> out;
  out.reserve(library.faces.size());
  for (const auto& face : library.faces)
    out.push_back(switched_on.contains(spellings.of(face.path)));
  return out;
}

std::vector<std::string> partially_active_families(const Library& library) {
  return partially_active_families(library, active_faces(library));
}

// Expects active to have at least one entry per face, in the same order as library.faces. For
// example, a family with three faces of which one is active is listed, while one with none or all
// three active is not.
std::vector<std::string> partially_active_families(const Library& library,
                                                   const std::vector<bool>& active) {
  // The keys view the faces' family strings, so the map is valid only while library is unchanged.
  std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> counts;  // on, all
  for (std::size_t i = 0; i < library.faces.size(); ++i) {
    auto& [on, all] = counts[library.faces[i].family];
    on += active[i] ? 1 : 0;
    ++all;
  }
  std::vector<std::string> out;
  for (const auto& [family, count] : counts) {
    if (count.first > 0 && count.first < count.second) out.emplace_back(family);
  }
  // Sorted because the hash map gives its families in no set order.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string_view> scripts(const Face& face) {
  std::vector<std::string_view> names;
  names.reserve(face.languages_full.size() + face.languages_partial.size());
  for (const auto* list : {&face.languages_full, &face.languages_partial}) {
    for (const auto& code : *list) {
      if (const auto* row = language::profile(code)) names.emplace_back(row->script);
    }
  }
  std::sort(names.begin(), names.end());
  // A script reached through several codes, or through both lists, appears only once.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace kw::library
