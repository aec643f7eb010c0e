#include "commands/first_families.h"

#include <algorithm>

#include "base/paths.h"
#include "commands/views.h"
#include "language/language.h"

namespace kw::app {

library::Library first_families(const library::Library& library, std::size_t faces) {
  library::Library first;
  first.watched_folders = library.watched_folders;
  for (const auto& face : library.faces) {
    if (is_system_internal(face)) continue;
    // Faces are kept in the order of their lower-cased families, where families whose names
    // differ only in case interleave: a family is whole once the next face is of another
    // lower-cased family.
    bool next_family = first.faces.empty() || language::lower_case(face.family) !=
                                                  language::lower_case(first.faces.back().family);
    if (first.faces.size() >= faces && next_family) break;
    if (library::is_active(library, face)) first.activated.insert(face.path);
    if (const auto* stamp = known_stamp(library, face.path)) first.file_stamps.push_back(*stamp);
    first.faces.push_back(face);
  }
  // The stamps of their files, by path as the library keeps them (a collection's once).
  auto by_path = [](const library::FileStamp& a, const library::FileStamp& b) {
    return paths::compare(a.path, b.path) < 0;
  };
  std::sort(first.file_stamps.begin(), first.file_stamps.end(), by_path);
  auto same = [](const auto& a, const auto& b) { return paths::same(a.path, b.path); };
  first.file_stamps.erase(std::unique(first.file_stamps.begin(), first.file_stamps.end(), same),
                          first.file_stamps.end());
  return first;
}

std::string start_snapshot(App& app, std::size_t faces) {
  json::Writer out;
  auto library = app.library.lock();
  library::Library first = first_families(*library, faces);
  bool complete = first.faces.size() == library->faces.size();
  Upkeep upkeep{app.scan.running, app.watch_limit_reached, app.names_left_out,
                app.save_problem(library)};
  out.begin_object().key("complete").boolean(complete).key("snapshot");
  write_snapshot(out, first, upkeep);
  out.end_object();
  return out.take();
}

}  // namespace kw::app
