// Similarity: the drawn shape of a face, and the library ranked by likeness to one face.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "font.h"
#include "json.h"

namespace kw::similarity {

/// Six numbers describing how a face looks.
struct Shape {
  float density = 0;
  float width = 0;
  float x_height = 0;
  float cap_height = 0;
  float contrast = 0;
  float slant = 0;
};

/// One ranked candidate.
struct Match {
  std::string id;
  Shape shape;
  float score = 0;
};

/// Writes a shape as its JSON object.
void write(json::Writer& out, const Shape& shape);
/// The shape of the face at `face.path` / `face.index`, or nothing when it cannot be drawn.
std::optional<Shape> measure(const font::FaceInfo& face);
/// Candidates ranked by likeness to `target`, best first (stable on equal scores).
std::vector<Match> rank(const Shape& target,
                        const std::vector<std::pair<std::string, Shape>>& candidates);

}  // namespace kw::similarity
