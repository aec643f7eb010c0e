#include "similarity/raster.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kw::raster {
namespace {

constexpr int kPieces = 16;
constexpr int kMiddleFirst = 19;
constexpr int kMiddleLast = 27;

// Clamps before converting: converting a float outside int's range is undefined.
int to_column(float v) {
  if (!(v > 0)) return 0;  // also catches not-a-number
  if (v >= kSize) return kSize;
  return static_cast<int>(v);
}

// Where the rows' sample lines cross the edges: (row, x) pairs. An edge crosses the sample
// line at y when exactly one of its ends lies at or below y (half-open: a horizontal edge never
// crosses), so it crosses the rows whose y lies in [lower end, upper end).
using Crossing = std::pair<int, float>;

void add_crossings(const Contour& contour, const std::array<float, kSize>& ys,
                   std::vector<Crossing>& out) {
  for (std::size_t i = 0; i < contour.size(); ++i) {
    const Point a = contour[i];
    const Point b = contour[(i + 1) % contour.size()];  // the last edge closes the contour
    const auto [low, high] = std::minmax(a.y, b.y);
    auto row = std::lower_bound(ys.begin(), ys.end(), low);
    for (; row != ys.end() && *row < high; ++row) {
      const float x = a.x + (*row - a.y) / (b.y - a.y) * (b.x - a.x);
      // Only huge input makes an undefined crossing; a sort needs an order, so it is dropped.
      if (!std::isnan(x)) out.emplace_back(static_cast<int>(row - ys.begin()), x);
    }
  }
}

// Fills between the first and second crossing of a row, the third and fourth, and so on;
// an odd last crossing is ignored.
void fill_rows(Raster& cells, const std::vector<Crossing>& crossings, const Box& box, float w) {
  for (std::size_t i = 0; i + 1 < crossings.size();) {
    if (crossings[i].first != crossings[i + 1].first) {
      ++i;
      continue;
    }
    const int first = to_column(std::floor((crossings[i].second - box.x0) / w * kSize));
    const int end = to_column(std::ceil((crossings[i + 1].second - box.x0) / w * kSize));
    std::uint8_t* row = cells.data() + static_cast<std::ptrdiff_t>(crossings[i].first) * kSize;
    if (first < end) std::fill(row + first, row + end, std::uint8_t{1});
    i += 2;
  }
}

bool same(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// Lengths of the maximal runs of set cells along one line of the grid.
void add_runs(const Raster& raster, int start, int step, std::vector<int>& out) {
  int run = 0;
  for (int i = 0; i < kSize; ++i) {
    if (raster[start + i * step]) {
      ++run;
    } else if (run > 0) {
      out.push_back(run);
      run = 0;
    }
  }
  if (run > 0) out.push_back(run);
}

int upper_median(std::vector<int>& values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

void Flattener::move_to(float x, float y) {
  close();
  last_ = {x, y};
  current_.push_back(last_);
}

void Flattener::line_to(float x, float y) {
  last_ = {x, y};
  current_.push_back(last_);
}

void Flattener::quad_to(float cx, float cy, float x, float y) {
  const Point p = last_;
  for (int k = 1; k < kPieces; ++k) {
    const float t = static_cast<float>(k) / kPieces;
    const float u = 1 - t;
    current_.push_back(
        {u * u * p.x + 2 * u * t * cx + t * t * x, u * u * p.y + 2 * u * t * cy + t * t * y});
  }
  line_to(x, y);
}

void Flattener::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  const Point p = last_;
  for (int k = 1; k < kPieces; ++k) {
    const float t = static_cast<float>(k) / kPieces;
    const float u = 1 - t;
    current_.push_back(
        {u * u * u * p.x + 3 * u * u * t * c1x + 3 * u * t * t * c2x + t * t * t * x,
         u * u * u * p.y + 3 * u * u * t * c1y + 3 * u * t * t * c2y + t * t * t * y});
  }
  line_to(x, y);
}

void Flattener::close() {
  // The closing edge back to the start is implied; HarfBuzz also draws it, which would make
  // a two-point contour look like three points.
  if (current_.size() > 1 && same(current_.back(), current_.front())) current_.pop_back();
  if (current_.size() >= 3) finished_.push_back(std::move(current_));
  current_.clear();
}

Raster rasterise(const std::vector<Contour>& contours, Box box) {
  Raster cells{};
  const float w = std::max(box.x1 - box.x0, 1.0f);
  const float h = std::max(box.y1 - box.y0, 1.0f);
  std::array<float, kSize> ys;
  for (int r = 0; r < kSize; ++r) ys[r] = box.y0 + (static_cast<float>(r) + 0.5f) * h / kSize;
  if (std::isnan(ys[0])) return cells;  // then every sample line is undefined: nothing crosses
  std::vector<Crossing> crossings;
  for (const Contour& contour : contours) add_crossings(contour, ys, crossings);
  std::sort(crossings.begin(), crossings.end());
  fill_rows(cells, crossings, box, w);
  return cells;
}

float contrast(const Raster& raster) {
  std::vector<int> horizontal;
  std::vector<int> vertical;
  for (int i = kMiddleFirst; i <= kMiddleLast; ++i) {
    add_runs(raster, i * kSize, 1, horizontal);
    add_runs(raster, i, kSize, vertical);
  }
  if (horizontal.empty() || vertical.empty()) return 1;
  const float h = static_cast<float>(upper_median(horizontal));
  const float v = static_cast<float>(std::max(upper_median(vertical), 1));
  return std::clamp(h / v, 0.2f, 12.0f);
}

float density(const Raster& raster) {
  const auto set = std::count(raster.begin(), raster.end(), std::uint8_t{1});
  return static_cast<float>(set) / static_cast<float>(raster.size());
}

}  // namespace kw::raster
