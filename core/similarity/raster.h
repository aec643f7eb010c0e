// The rasteriser: glyph outlines flattened into polygons and scan-converted into a small
// binary grid, and the stroke contrast read from that grid.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kw::raster {

/// Cells per side of the grid.
inline constexpr int kSize = 48;

struct Point {
  float x = 0;
  float y = 0;
};

using Contour = std::vector<Point>;

/// A glyph's bounding box in font units, y up.
struct Box {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
};

/// 48 rows of 48 cells (0 or 1), row by row, row 0 at the bottom of the box.
using Raster = std::array<std::uint8_t, std::size_t{kSize} * kSize>;

/// Receives an outline as drawing callbacks and keeps it as polygons: every curve is cut into
/// exactly 16 straight pieces, a final point repeating the start is dropped (the closing edge
/// is implied), and contours of fewer than 3 points are dropped.
class Flattener {
 public:
  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float cx, float cy, float x, float y);
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void close();

  /// The contours finished so far (the current one joins them only at move_to or close).
  const std::vector<Contour>& contours() const { return finished_; }

 private:
  Contour current_;
  std::vector<Contour> finished_;
  Point last_;
};

/// The even-odd fill of the contours, with the box stretched over the whole grid.
Raster rasterise(const std::vector<Contour>& contours, Box box);
/// Median stem run over median bar run in the middle rows and columns, within 0.2 to 12.
float contrast(const Raster& raster);
/// The fraction of cells set.
float density(const Raster& raster);

}  // namespace kw::raster
