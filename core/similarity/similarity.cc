// A face's shape drawn through HarfBuzz (sample letters flattened and rasterised, declared
// metrics), and the ranking of shapes by likeness.
#include "similarity/similarity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "similarity/raster.h"

namespace kw::similarity {
namespace {

using bytes::Reader;

// ---- HarfBuzz access ----

struct HbFontRelease {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
using HbFont = std::unique_ptr<hb_font_t, HbFontRelease>;

// One table's bytes, empty when the face has no such table.
struct Table {
  Table(hb_face_t* face, const char (&tag)[5])
      : blob(hb_face_reference_table(face, hb_tag_from_string(tag, 4))),
        reader(font::blob_bytes(blob.get())) {}
  font::HbBlob blob;
  Reader reader;
};

raster::Flattener& flattener(void* data) { return *static_cast<raster::Flattener*>(data); }

hb_draw_funcs_t* make_draw_funcs() {
  hb_draw_funcs_t* funcs = hb_draw_funcs_create();
  hb_draw_funcs_set_move_to_func(
      funcs,
      [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
        flattener(data).move_to(x, y);
      },
      nullptr, nullptr);
  hb_draw_funcs_set_line_to_func(
      funcs,
      [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
        flattener(data).line_to(x, y);
      },
      nullptr, nullptr);
  hb_draw_funcs_set_quadratic_to_func(
      funcs,
      [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y,
         void*) { flattener(data).quad_to(cx, cy, x, y); },
      nullptr, nullptr);
  hb_draw_funcs_set_cubic_to_func(
      funcs,
      [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y,
         float x, float y, void*) { flattener(data).cubic_to(c1x, c1y, c2x, c2y, x, y); },
      nullptr, nullptr);
  hb_draw_funcs_set_close_path_func(
      funcs, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) { flattener(data).close(); },
      nullptr, nullptr);
  hb_draw_funcs_make_immutable(funcs);
  return funcs;
}

// Made once and never changed afterwards, so every thread may draw with it.
hb_draw_funcs_t* draw_funcs() {
  static hb_draw_funcs_t* funcs = make_draw_funcs();
  return funcs;
}

// ---- Measuring ----

struct Outline {
  std::vector<raster::Contour> contours;
  raster::Box box;
};

// The drawn glyph in font units, or nothing when it has no box or no contour of 3 points.
std::optional<Outline> outline(hb_font_t* font, hb_codepoint_t glyph) {
  raster::Flattener flat;
  hb_font_get_glyph_shape(font, glyph, draw_funcs(), &flat);
  flat.close();
  hb_glyph_extents_t e;
  if (!hb_font_get_glyph_extents(font, glyph, &e) || flat.contours().empty()) return std::nullopt;
  // HarfBuzz measures y downwards from the top of the box.
  const std::int64_t x0 = e.x_bearing, x1 = x0 + e.width, y1 = e.y_bearing;
  const std::int64_t y0 = y1 + e.height;
  const raster::Box box{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                        static_cast<float>(y1)};
  return Outline{flat.contours(), box};
}

// Font coordinates beyond 2^24 are not font units but damage (floats stop being exact
// integers there); rejecting them keeps the raster arithmetic finite.
bool bounded(const Outline& o) {
  constexpr float kLimit = 16777216.0f;
  auto ok = [](float v) { return std::fabs(v) <= kLimit; };  // false for not-a-number
  for (const auto& contour : o.contours) {
    for (const auto& p : contour) {
      if (!ok(p.x) || !ok(p.y)) return false;
    }
  }
  return ok(o.box.x0) && ok(o.box.y0) && ok(o.box.x1) && ok(o.box.y1);
}

constexpr std::array<std::array<char32_t, 3>, 8> kSamples{{
    {U'n', U'o', U'a'},                 // Latin
    {U'\u043D', U'\u043E', U'\u0430'},  // Cyrillic
    {U'\u03BD', U'\u03BF', U'\u03B1'},  // Greek
    {U'\u0645', U'\u0647', U'\u0639'},  // Arabic
    {U'\u05E0', U'\u05DD', U'\u05E1'},  // Hebrew
    {U'\u0928', U'\u092D', U'\u092E'},  // Devanagari
    {U'\u0E01', U'\u0E16', U'\u0E25'},  // Thai
    {U'\u306E', U'\u30ED', U'\u53E3'},  // Japanese and CJK
}};

// Sums over the drawn glyphs of one sample set.
struct Sample {
  int glyphs = 0;
  float density = 0;
  float width = 0;
  float contrast = 0;
};

enum class Drawn { skipped, drawn, damaged };

Drawn draw(hb_font_t* font, const Reader& cmap, char32_t c, float upem, Sample& sample) {
  auto glyph = font::cmap_glyph(cmap.data(), c);
  if (!glyph) return Drawn::skipped;
  auto shape = outline(font, *glyph);
  if (!shape) return Drawn::skipped;
  if (!bounded(*shape)) return Drawn::damaged;
  const raster::Raster cells = raster::rasterise(shape->contours, shape->box);
  ++sample.glyphs;
  sample.density += raster::density(cells);
  sample.width += static_cast<float>(hb_font_get_glyph_h_advance(font, *glyph)) / upem;
  sample.contrast += raster::contrast(cells);
  return Drawn::drawn;
}

// The glyphs of the first sample set that draws any; nothing when a drawn glyph is damaged.
std::optional<Sample> sample(hb_font_t* font, const Reader& cmap, float upem) {
  for (const auto& set : kSamples) {
    Sample sample;
    for (char32_t c : set) {
      if (draw(font, cmap, c, upem, sample) == Drawn::damaged) return std::nullopt;
    }
    if (sample.glyphs > 0) return sample;
  }
  return std::nullopt;
}

Shape declared(hb_face_t* face, float upem) {
  Shape shape;
  const Table os2(face, "OS/2"), post(face, "post");
  auto version = os2.reader.u16(0);
  auto x_height = os2.reader.i16(86), cap_height = os2.reader.i16(88);
  const bool has_heights = version && *version >= 2 && x_height && cap_height;
  shape.x_height = has_heights ? static_cast<float>(*x_height) / upem : 0.5f;
  shape.cap_height = has_heights ? static_cast<float>(*cap_height) / upem : 0.7f;
  // A post table too short to hold the angle counts as no post table.
  auto angle = post.reader.i32(4);
  shape.slant = angle ? -(static_cast<float>(*angle) / 65536.0f) : -0.0f;
  return shape;
}

// ---- Ranking ----

using Dimensions = std::array<double, 6>;
constexpr Dimensions kWeights{3.0, 2.2, 1.4, 1.0, 1.2, 0.8};

Dimensions dimensions(const Shape& s) {
  return {s.density, s.width, s.x_height, s.cap_height, s.contrast, s.slant};
}

Dimensions spreads(const std::vector<std::pair<std::string, Shape>>& candidates) {
  const double n = static_cast<double>(candidates.size());
  Dimensions mean{}, squares{}, spread{};
  for (const auto& c : candidates) {
    const Dimensions d = dimensions(c.second);
    for (std::size_t k = 0; k < d.size(); ++k) mean[k] += d[k];
  }
  for (double& m : mean) m /= n;
  for (const auto& c : candidates) {
    const Dimensions d = dimensions(c.second);
    for (std::size_t k = 0; k < d.size(); ++k) squares[k] += (d[k] - mean[k]) * (d[k] - mean[k]);
  }
  for (std::size_t k = 0; k < spread.size(); ++k) {
    spread[k] = std::max(std::sqrt(squares[k] / n), 0.0001);
  }
  return spread;
}

}  // namespace

bool maps_a_sample(bytes::Bytes cmap) {
  for (const auto& set : kSamples) {
    for (char32_t c : set) {
      if (font::cmap_glyph(cmap, c)) return true;
    }
  }
  return false;
}

void write(json::Writer& out, const Shape& shape) {
  out.begin_object();
  out.key("density").number(shape.density);
  out.key("width").number(shape.width);
  out.key("xHeight").number(shape.x_height);
  out.key("capHeight").number(shape.cap_height);
  out.key("contrast").number(shape.contrast);
  out.key("slant").number(shape.slant);
  out.end_object();
}

std::optional<Shape> measure_bytes(bytes::Bytes data, std::uint32_t index) {
  font::HbFace face = font::accept_face(data, index);
  if (!face) return std::nullopt;
  const Table head(face.get(), "head"), cmap(face.get(), "cmap");
  const std::uint16_t units = head.reader.u16(18).value_or(0);
  const float upem = units == 0 ? 1.0f : static_cast<float>(units);
  HbFont font(hb_font_create(face.get()));
  // HarfBuzz's own idea of the em (it replaces odd values) as the scale keeps font units.
  const int scale = static_cast<int>(hb_face_get_upem(face.get()));
  hb_font_set_scale(font.get(), scale, scale);
  auto drawn = sample(font.get(), cmap.reader, upem);
  if (!drawn) return std::nullopt;
  Shape shape = declared(face.get(), upem);
  const float n = static_cast<float>(drawn->glyphs);
  shape.density = drawn->density / n;
  shape.width = drawn->width / n;
  shape.contrast = drawn->contrast / n;
  return shape;
}

std::vector<Match> rank(const Shape& target,
                        const std::vector<std::pair<std::string, Shape>>& candidates) {
  if (candidates.empty()) return {};
  const Dimensions spread = spreads(candidates), goal = dimensions(target);
  std::vector<Match> matches;
  matches.reserve(candidates.size());
  for (const auto& [id, shape] : candidates) {
    const Dimensions d = dimensions(shape);
    double sum = 0;
    for (std::size_t k = 0; k < d.size(); ++k) {
      const double z = (d[k] - goal[k]) / spread[k];
      sum += kWeights[k] * z * z;
    }
    matches.push_back({id, shape, static_cast<float>(100.0 / (std::sqrt(sum) + 1.0))});
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const Match& a, const Match& b) { return a.score > b.score; });
  return matches;
}

}  // namespace kw::similarity
