// matches_for: the library ranked by likeness to one face, measuring each face once per process.
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <unordered_map>

#include "command_table.h"
#include "files.h"
#include "font.h"
#include "library.h"

namespace kw::app {
namespace {

using library::Face;
using similarity::Shape;

// The most rows an answer holds: a limit of 500 gives 200, and a limit of 0 gives one row.
constexpr std::uint64_t kMaxRows = 200;

// The library's faces without the dot-named families, which are never measured nor offered.
std::vector<Face> offered_faces(App& app) {
  auto library = app.library.lock();
  std::vector<Face> faces;
  faces.reserve(library->faces.size());
  std::copy_if(library->faces.begin(), library->faces.end(), std::back_inserter(faces),
               [](const Face& face) { return !face.family.starts_with('.'); });
  return faces;
}

// Answers pointers into `faces`, so that vector must outlive them; the shape lock is held only
// while checking, so another call may measure the same face meanwhile.
std::vector<const Face*> unmeasured(App& app, const std::vector<Face>& faces) {
  auto shapes = app.shapes.lock();
  std::vector<const Face*> out;
  for (const Face& face : faces) {
    if (!shapes->contains(face.id)) out.push_back(&face);
  }
  return out;
}

// Nothing when the file cannot be read or holds no readable face at its index; such a face stays
// unmeasured and is tried again on the next call.
std::optional<Shape> measure_face(const Face& face) {
  auto bytes = read_whole_file(face.path);
  if (!bytes) return std::nullopt;
  if (!font::read_face(*bytes, face.path, face.index).face) return std::nullopt;
  return similarity::measure_bytes(*bytes, face.index);
}

// Measures on the worker pool with no lock held, then stores what could be measured.
void measure_missing(App& app, const std::vector<const Face*>& faces) {
  if (faces.empty()) return;
  // Each worker writes only its own slot, so the results need no lock until they are stored.
  std::vector<std::optional<Shape>> shapes(faces.size());
  tbb::parallel_for(std::size_t{0}, faces.size(),
                    [&](std::size_t i) { shapes[i] = measure_face(*faces[i]); });
  auto cache = app.shapes.lock();
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (shapes[i]) cache->insert_or_assign(faces[i]->id, *shapes[i]);
  }
}

bool has_script(const Face& face, const std::string& script) {
  auto scripts = library::scripts(face);
  return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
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
  const std::vector<Face> faces = offered_faces(app);
  measure_missing(app, unmeasured(app, faces));

  // The shape lock is held through the ranking, so no other call changes the cache while
  // candidates are chosen.
  auto cache = app.shapes.lock();
  auto target = cache->find(id);
  // An unknown id, a dot-named family or a face that could not be measured has no shape, so it
  // answers an empty list.
  if (target == cache->end()) return "[]";
  std::vector<std::pair<std::string, Shape>> candidates;
  // Its keys view the ids inside `faces`, which lives until the answer is written.
  std::unordered_map<std::string_view, const Face*> by_id;
  for (const Face& face : faces) {
    by_id.emplace(face.id, &face);
    // The target itself is never a candidate, and with a script given only faces listing that
    // script are.
    if (face.id == id || (script && !has_script(face, *script))) continue;
    auto shape = cache->find(face.id);
    if (shape != cache->end()) candidates.emplace_back(face.id, shape->second);
  }
  auto matches = similarity::rank(target->second, candidates);
  // With 30 ranked matches and a limit of 10 the answer keeps 10; with a limit of 0 it keeps 1.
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
    {"matches_for", answer_matches_for},
};

}  // namespace

std::span<const Command> similarity_commands() { return kSimilarityCommands; }

}  // namespace kw::app
