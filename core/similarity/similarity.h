// Similarity: the drawn shape of a face, and the library ranked by likeness to one face.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "font/font.h"
#include "json/json.h"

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
/// The shapes of faces `indices` of the font file at `path`, in that order (nothing for a face
/// that cannot be drawn); reads the file whole at most once, and not at all for faces whose
/// cmap maps none of the sample letters.
std::vector<std::optional<Shape>> measure_file(const std::string& path,
                                               const std::vector<std::uint32_t>& indices);
/// The shape of face `index` of the font file bytes, or nothing when it cannot be drawn.
std::optional<Shape> measure_bytes(bytes::Bytes data, std::uint32_t index);
/// Whether the `cmap` table maps any sample letter (a face whose cmap maps none has no shape).
bool maps_a_sample(bytes::Bytes cmap);
/// Candidates ranked by likeness to `target`, best first (stable on equal scores).
std::vector<Match> rank(const Shape& target,
                        const std::vector<std::pair<std::string, Shape>>& candidates);

}  // namespace kw::similarity
