// matches_for: the library ranked by likeness to one face, measuring each face once per process.
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <unordered_map>

#include "commands/command_table.h"
#include "commands/views.h"
#include "library/library.h"

namespace kw::app {
namespace {

using similarity::Shape;

constexpr std::uint64_t kMaxRows = 200;

// What the command needs of a library face, copied under the library lock.
struct Face {
  std::string id;
  std::string path;
  std::uint32_t index = 0;
  std::string family;
  std::string style;
  bool in_script = true;  // covers a language of the requested script, if one was requested
  std::string stand_in;   // the id of the face that stands for its identical copies
};

bool has_script(const library::Face& face, const std::string& script) {
  auto scripts = library::scripts(face);
  return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
}

// The library's faces without the dot-named families, which are never measured nor offered.
std::vector<Face> offered_faces(App& app, const std::optional<std::string>& script) {
  auto library = app.library.lock();
  const auto& all = library->faces;
  auto stand_ins = library::stand_ins(library::copy_groups(*library),
                                      library::active_faces(*library), all.size());
  std::vector<Face> faces;
  faces.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const library::Face& face = all[i];
    if (is_system_internal(face)) continue;
    faces.push_back({face.id, face.path, face.index, face.family, face.style,
                     !script || has_script(face, *script), all[stand_ins[i]].id});
  }
  return faces;
}

// A face counts once however many identical copies it has: only the one standing for them is
// ranked, and never against the target's own copies.
bool ranked_against(const Face& face, const Face& target) {
  return face.stand_in == face.id && face.stand_in != target.stand_in;
}

// The faces to measure: the target and those it may be ranked against.
std::vector<const Face*> unmeasured(App& app, const std::vector<Face>& faces, const Face& target) {
  auto shapes = app.shapes.lock();
  std::vector<const Face*> out;
  for (const Face& face : faces) {
    bool wanted = &face == &target || (face.in_script && ranked_against(face, target));
    if (wanted && !shapes->contains(face.id)) out.push_back(&face);
  }
  return out;
}

// The faces grouped by file, in order of first appearance, so a collection is read once.
std::vector<std::vector<std::size_t>> by_file(const std::vector<const Face*>& faces) {
  std::unordered_map<std::string_view, std::size_t> group_of;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    auto [at, added] = group_of.emplace(faces[i]->path, groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  return groups;
}

// Measures on the worker pool with no lock held, then stores what could be measured. Faces
// go straight to measuring without read_face first: measuring opens a face through the same
// acceptance as read_face's HarfBuzz route, and a face read_face would reject (or take
// loosely) is one measuring rejects too, so the extra reading could only cost time.
void measure_missing(App& app, const std::vector<const Face*>& faces) {
  if (faces.empty()) return;
  const auto groups = by_file(faces);
  std::vector<std::optional<Shape>> shapes(faces.size());
  tbb::parallel_for(std::size_t{0}, groups.size(), [&](std::size_t g) {
    std::vector<std::uint32_t> indices;
    for (std::size_t i : groups[g]) indices.push_back(faces[i]->index);
    auto measured = similarity::measure_file(faces[groups[g].front()]->path, indices);
    for (std::size_t k = 0; k < groups[g].size(); ++k) shapes[groups[g][k]] = measured[k];
  });
  auto cache = app.shapes.lock();
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (shapes[i]) cache->insert_or_assign(faces[i]->id, *shapes[i]);
  }
}

void write_match(json::Writer& out, const Face& face, const similarity::Match& match) {
  out.begin_object();
  out.key("id").string(match.id);
  out.key("family").string(face.family);
  out.key("style").string(face.style);
  out.key("score").number(match.score);
  out.key("shape");
  similarity::write(out, match.shape);
  out.end_object();
}

std::string answer_matches_for(App& app, const Args& args) {
  const std::string id = args.string("id");
  const std::optional<std::string> script = args.optional_string("script");
  const std::uint64_t limit = args.unsigned_integer("limit");
  const std::vector<Face> faces = offered_faces(app, script);
  auto offered =
      std::find_if(faces.begin(), faces.end(), [&](const Face& f) { return f.id == id; });
  if (offered == faces.end()) return "[]";
  measure_missing(app, unmeasured(app, faces, *offered));

  auto cache = app.shapes.lock();
  auto target = cache->find(id);
  // A face of the library that could not be measured answers null, not "nothing alike".
  if (target == cache->end()) return "null";
  std::vector<std::pair<std::string, Shape>> candidates;
  std::unordered_map<std::string_view, const Face*> by_id;
  for (const Face& face : faces) {
    by_id.emplace(face.id, &face);
    if (!face.in_script || !ranked_against(face, *offered)) continue;
    auto shape = cache->find(face.id);
    if (shape != cache->end()) candidates.emplace_back(face.id, shape->second);
  }
  auto matches = similarity::rank(target->second, candidates);
  matches.resize(std::min<std::size_t>(matches.size(), limit == 0 ? 1 : std::min(limit, kMaxRows)));

  json::Writer out;
  out.begin_array();
  for (const auto& match : matches) {
    auto face = by_id.find(match.id);
    if (face != by_id.end()) write_match(out, *face->second, match);
  }
  out.end_array();
  return out.take();
}

constexpr Command kSimilarityCommands[] = {
    {"matches_for",
     answer_matches_for,
     {{"id", ArgType::string},
      {"script", ArgType::optional_string},
      {"limit", ArgType::unsigned_integer}}},
};

}  // namespace

std::span<const Command> similarity_commands() { return kSimilarityCommands; }

}  // namespace kw::app
