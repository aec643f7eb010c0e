// Shapes: outlines flattened and rasterised, glyph lookup, measuring fonts, ranking, and the
// matches_for command over a library with its shape cache.
#include "similarity/similarity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "commands/commands.h"
#include "similarity/raster.h"

namespace kw::similarity {
namespace {

namespace fs = std::filesystem;
using raster::Box;
using raster::Contour;
using raster::Flattener;
using raster::Raster;

// Path of a file in the similarity fixtures folder.
std::string fixture(const std::string& name) {
  return (fs::path(KW_FIXTURES) / "similarity" / name).string();
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, because the
// stream yields no characters.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- Flattening ----

// "x,y x,y | x,y ..." for the finished contours.
std::string path_text(const std::vector<Contour>& contours) {
  // For example, two triangles print as "0,0 10,0 10,10 | 20,20 30,20 30,30".
  std::ostringstream out;
  for (std::size_t c = 0; c < contours.size(); ++c) {
    if (c > 0) out << " |";
    for (std::size_t i = 0; i < contours[c].size(); ++i) {
      out << (c > 0 || i > 0 ? " " : "") << contours[c][i].x << ',' << contours[c][i].y;
    }
  }
  return out.str();
}

// The Flattener keeps only finished contours with at least three points. close drops a last point
// that repeats the start, a move_to finishes the contour before it, and an unclosed last contour
// is not reported.
TEST(Flattener, RecordsCallbacksAsPolygons) {
  struct Case {
    const char* name;
    std::function<void(Flattener&)> draw;
    std::string expected;
  };
  // Curves are split into 16 even steps of t. For the quadratic with control point (8,8), x is 16t
  // and y is 16t(1-t): at t = 1/16 this gives (1, 0.9375). The cubic reaches (8,12) at t = 0.5.
  const Case cases[] = {
      {"lines",
       [](Flattener& f) { f.move_to(0, 0), f.line_to(10, 0), f.line_to(10, 10), f.close(); },
       "0,0 10,0 10,10"},
      {"closing point repeating the start",
       [](Flattener& f) {
         f.move_to(0, 0), f.line_to(10, 0), f.line_to(10, 10), f.line_to(0, 0), f.close();
       },
       "0,0 10,0 10,10"},
      {"two points", [](Flattener& f) { f.move_to(0, 0), f.line_to(10, 10), f.close(); }, ""},
      {"two points closed back to the start",
       [](Flattener& f) { f.move_to(0, 0), f.line_to(10, 10), f.line_to(0, 0), f.close(); }, ""},
      {"move finishes the contour",
       [](Flattener& f) {
         f.move_to(0, 0), f.line_to(10, 0), f.line_to(10, 10);
         f.move_to(20, 20), f.line_to(30, 20), f.line_to(30, 30), f.close();
       },
       "0,0 10,0 10,10 | 20,20 30,20 30,30"},
      {"move discards a two-point contour",
       [](Flattener& f) {
         f.move_to(0, 0), f.line_to(5, 5);
         f.move_to(20, 20), f.line_to(30, 20), f.line_to(30, 30), f.close();
       },
       "20,20 30,20 30,30"},
      {"unclosed contour not yet finished",
       [](Flattener& f) { f.move_to(0, 0), f.line_to(10, 0), f.line_to(10, 10); }, ""},
      {"quadratic in 16 pieces",
       [](Flattener& f) { f.move_to(0, 0), f.quad_to(8, 8, 16, 0), f.close(); },
       "0,0 1,0.9375 2,1.75 3,2.4375 4,3 5,3.4375 6,3.75 7,3.9375 8,4 9,3.9375 10,3.75 "
       "11,3.4375 12,3 13,2.4375 14,1.75 15,0.9375 16,0"},
      {"cubic in 16 pieces",
       [](Flattener& f) { f.move_to(0, 0), f.cubic_to(0, 16, 16, 16, 16, 0), f.close(); },
       "0,0 0.179688,2.8125 0.6875,5.25 1.47656,7.3125 2.5,9 3.71094,10.3125 5.0625,11.25 "
       "6.50781,11.8125 8,12 9.49219,11.8125 10.9375,11.25 12.2891,10.3125 13.5,9 14.5234,7.3125 "
       "15.3125,5.25 15.8203,2.8125 16,0"},
      {"curve starts at the last point",
       [](Flattener& f) { f.move_to(0, 0), f.line_to(0, 8), f.quad_to(16, 8, 16, 0), f.close(); },
       "0,0 0,8 1.9375,7.96875 3.75,7.875 5.4375,7.71875 7,7.5 8.4375,7.21875 9.75,6.875 "
       "10.9375,6.46875 12,6 12.9375,5.46875 13.75,4.875 14.4375,4.21875 15,3.5 15.4375,2.71875 "
       "15.75,1.875 15.9375,0.96875 16,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flattener flat;
    c.draw(flat);
    EXPECT_EQ(path_text(flat.contours()), c.expected);
  }
}

// ---- Rasterising ----

// Rows with the same cells are grouped: "0-11: 0-47; 12-35: 0-11 36-47" (rows bottom up,
// then the runs of set columns; "-" for an empty row).
std::string raster_text(const Raster& cells) {
  // Lists the runs of set cells in one row as "start-end". A run begins at a set cell whose left
  // neighbour is clear, and the run is followed until the next clear cell.
  auto row_text = [&](int r) {
    std::string out;
    for (int c = 0; c < raster::kSize; ++c) {
      // Cells are stored row after row, so cell (r, c) is at r * kSize + c. The expectations
      // assume kSize is 48.
      if (!cells[r * raster::kSize + c] || (c > 0 && cells[r * raster::kSize + c - 1])) continue;
      int end = c;
      while (end + 1 < raster::kSize && cells[r * raster::kSize + end + 1]) ++end;
      out += (out.empty() ? "" : " ") + std::to_string(c) + "-" + std::to_string(end);
    }
    return out.empty() ? std::string("-") : out;
  };
  std::string out;
  // Neighbouring rows with the same text are joined into one "first-last" range, so a solid square
  // prints as "0-47: 0-47".
  for (int r = 0; r < raster::kSize;) {
    const std::string text = row_text(r);
    int last = r;
    while (last + 1 < raster::kSize && row_text(last + 1) == text) ++last;
    out += (out.empty() ? "" : "; ") + std::to_string(r) + "-" + std::to_string(last) + ": " + text;
    r = last + 1;
  }
  return out;
}

// Corners in order (x0,y0), (x0,y1), (x1,y1), (x1,y0); reversed gives the other winding.
Contour rect(float x0, float y0, float x1, float y1) {
  return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

Contour reversed(Contour c) { return {c.rbegin(), c.rend()}; }

// rasterise stretches the box over the whole grid on each axis separately and fills by even-odd.
// Winding and aspect do not matter, and an area covered twice is empty.
TEST(Rasterise, EvenOddFillOfTheStretchedBox) {
  constexpr float kInf = INFINITY;
  struct Case {
    const char* name;
    std::vector<Contour> contours;
    Box box;
    std::string expected;
  };
  // Cells are sampled on lines through row centres: with a box 48 high, row r samples y = r + 0.5.
  // A top edge at 24.5 therefore leaves row 24 out, and a bottom edge at 0.5 takes row 0 in.
  // Columns partly covered are set, so 0.5 to 46.2 fills columns 0 to 46.
  const Case cases[] = {
      {"square away from the origin",
       {rect(100, 200, 110, 210)},
       {100, 200, 110, 210},
       "0-47: 0-47"},
      {"frame, inner contour reversed",
       {rect(0, 0, 48, 48), reversed(rect(12, 12, 36, 36))},
       {0, 0, 48, 48},
       "0-11: 0-47; 12-35: 0-11 36-47; 36-47: 0-47"},
      {"frame, both contours the same way",
       {rect(0, 0, 48, 48), rect(12, 12, 36, 36)},
       {0, 0, 48, 48},
       "0-11: 0-47; 12-35: 0-11 36-47; 36-47: 0-47"},
      {"overlap cancels",
       {rect(0, 0, 32, 32), rect(16, 16, 48, 48)},
       {0, 0, 48, 48},
       "0-15: 0-31; 16-31: 0-15 32-47; 32-47: 16-47"},
      {"top edge on a sample line is outside",
       {rect(0, 0, 48, 24.5f)},
       {0, 0, 48, 48},
       "0-23: 0-47; 24-47: -"},
      {"bottom edge on a sample line is inside",
       {rect(0, 0.5f, 48, 48)},
       {0, 0, 48, 48},
       "0-47: 0-47"},
      {"partly covered cells are set", {rect(0.5f, 0, 46.2f, 48)}, {0, 0, 48, 48}, "0-47: 0-46"},
      {"aspect not kept", {rect(0, 0, 10, 20)}, {0, 0, 10, 20}, "0-47: 0-47"},
      {"zero-width box counts as one unit", {rect(0, 0, 0.5f, 10)}, {0, 0, 0, 10}, "0-47: 0-23"},
      {"huge crossings are clamped", {{{0, 0}, {1e30f, 5}, {0, 10}}}, {0, 0, 10, 10}, "0-47: 0-47"},
      {"undefined crossings are dropped",
       {{{0, 0}, {kInf, 5}, {0, 10}}},
       {0, 0, 10, 10},
       "0-23: 0-47; 24-47: -"},
  };
  // A box of zero width is treated as one unit wide, so a rectangle 0.5 wide fills half the
  // columns, 0 to 23.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raster_text(raster::rasterise(c.contours, c.box)), c.expected);
  }
}

TEST(Rasterise, TriangleCoversHalfTheCellsRoundedOutwards) {
  // A right triangle filling half the box in area.
  const Raster cells = raster::rasterise({{{0, 0}, {48, 0}, {0, 48}}}, {0, 0, 48, 48});
  // Row r is crossed at 0 and 47.5 - r, so it keeps 48 - r cells.
  EXPECT_FLOAT_EQ(raster::density(cells), 1176.0f / 2304.0f);
}

// A rectangle filling its own box sets all 2304 cells. Density is the fraction of cells set, so it
// is 1, and contrast is 1 as well.
TEST(Rasterise, UnitSquareInksEveryCellWithContrastOne) {
  const Raster cells = raster::rasterise({rect(0, 0, 10, 10)}, {0, 0, 10, 10});
  EXPECT_EQ(raster::density(cells), 1.0f);
  EXPECT_EQ(raster::contrast(cells), 1.0f);
}

// ---- Contrast ----

struct Cells {
  // A block of cells: its lower left cell, then its width and height in cells.
  int column, row, columns, rows;
};

// Sets each cell of every block; cells where blocks overlap are simply set again.
Raster paint(const std::vector<Cells>& blocks) {
  Raster cells{};
  for (const Cells& b : blocks) {
    for (int r = b.row; r < b.row + b.rows; ++r) {
      for (int c = b.column; c < b.column + b.columns; ++c) cells[r * raster::kSize + c] = 1;
    }
  }
  return cells;
}

// contrast divides the median stem thickness by the median bar thickness and keeps the result
// between 0.2 and 12. With an even count it takes the upper median. It answers 1 when the middle
// columns hold no bar or nothing is inked.
TEST(Contrast, MedianStemOverMedianBar) {
  struct Case {
    const char* name;
    std::vector<Cells> blocks;
    float expected;
  };
  // For example, stems 2 and 6 wide have 6 as their upper median, and a bar 1 high makes the
  // contrast 6.
  const Case cases[] = {
      {"stem 4, bar 2", {{0, 0, 4, 48}, {0, 40, 48, 2}}, 2},
      {"stem 30 over bar 1 is held at 12",
       {{0, 19, 30, 9}, {0, 0, 48, 1}, {0, 2, 48, 1}, {0, 4, 48, 1}},
       12},
      {"stem 1 over bar 10 is raised to 0.2", {{5, 0, 1, 48}, {0, 30, 48, 10}}, 0.2f},
      {"upper median of an even count", {{0, 0, 2, 48}, {10, 0, 6, 48}, {0, 40, 48, 1}}, 6},
      {"no bar in the middle columns", {{0, 0, 4, 48}}, 1},
      {"empty", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(raster::contrast(paint(c.blocks)), c.expected);
  }
}

// ---- Glyph lookup ----

class Builder {
 public:
  // Masking to 16 bits lets a negative delta be passed directly: 7 - 110 = -103 is stored as
  // 65433.
  Builder& u16(int v) { return put(static_cast<std::uint32_t>(v) & 0xFFFF, 2); }
  Builder& u32(std::uint32_t v) { return put(v, 4); }
  Builder& bytes(const std::vector<std::uint8_t>& b) {
    data.insert(data.end(), b.begin(), b.end());
    return *this;
  }
  std::vector<std::uint8_t> data;

 private:
  Builder& put(std::uint32_t v, int n) {
    // The most significant byte goes first.
    for (int i = n - 1; i >= 0; --i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
};

struct Segment {
  int start, end, delta, range_offset;  // the delta is stored modulo 65536
};

// A format 4 subtable whose arrays follow one another in the usual order. The glyph id array comes
// right after the range offsets, so an idRangeOffset counts bytes from its own entry into it.
std::vector<std::uint8_t> format4(const std::vector<Segment>& segments,
                                  const std::vector<std::uint16_t>& glyphs = {}) {
  const int n = static_cast<int>(segments.size());
  Builder b;
  b.u16(4).u16(0).u16(0);             // format, length (unread), language
  b.u16(2 * n).u16(0).u16(0).u16(0);  // segCountX2, searchRange, entrySelector, rangeShift
  for (const auto& s : segments) b.u16(s.end);
  b.u16(0);  // reservedPad
  for (const auto& s : segments) b.u16(s.start);
  for (const auto& s : segments) b.u16(s.delta);
  for (const auto& s : segments) b.u16(s.range_offset);
  // The glyph id array, which idRangeOffset entries point into.
  for (auto g : glyphs) b.u16(g);
  return b.data;
}

struct Group {
  std::uint32_t first, last, glyph;
};

// A format 12 or 13 subtable. A nonzero claimed replaces the real group count in the header, for
// testing counts larger than the data.
std::vector<std::uint8_t> format12(std::uint16_t format, const std::vector<Group>& groups,
                                   std::uint32_t claimed = 0) {
  Builder b;
  b.u16(format).u16(0).u32(0).u32(0);  // format, reserved, length, language
  b.u32(claimed ? claimed : static_cast<std::uint32_t>(groups.size()));  // numGroups
  for (const auto& g : groups) b.u32(g.first).u32(g.last).u32(g.glyph);
  return b.data;
}

// A format 0 subtable mapping only 'n'. Its length of 262 is the 6 header bytes plus one byte for
// each of the 256 codes.
std::vector<std::uint8_t> format0(std::uint8_t n_glyph) {
  Builder b;
  b.u16(0).u16(262).u16(0);  // format, length, language
  std::vector<std::uint8_t> glyphs(256, 0);
  glyphs['n'] = n_glyph;
  return b.bytes(glyphs).data;
}

struct Record {
  int platform, encoding;
  std::vector<std::uint8_t> subtable;
};

// A cmap table: a 4-byte header, 8 bytes per encoding record, then the subtables back to back.
// Each record's offset is counted from the start of the table. A claimed value of zero or more
// overrides the record count.
std::vector<std::uint8_t> cmap(const std::vector<Record>& records, int claimed = -1) {
  Builder b;
  b.u16(0).u16(claimed >= 0 ? claimed : static_cast<int>(records.size()));  // version, count
  std::uint32_t offset = 4 + 8 * static_cast<std::uint32_t>(records.size());
  for (const auto& r : records) {
    b.u16(r.platform).u16(r.encoding).u32(offset);
    offset += static_cast<std::uint32_t>(r.subtable.size());
  }
  for (const auto& r : records) b.bytes(r.subtable);
  return b.data;
}

// cmap_glyph takes the first subtable in table order under the Unicode platform or Windows
// encodings 1 and 10 that maps the character to a nonzero glyph. Macintosh and Windows symbol
// subtables are skipped.
TEST(CmapGlyph, FirstUnicodeSubtableInTableOrderThatMapsTheCharacter) {
  // 'n' is U+006E (110).
  const auto n_to_7 = format4({{110, 110, 7 - 110, 0}, {0xFFFF, 0xFFFF, 1, 0}});
  const auto n_to_9 = format4({{110, 110, 9 - 110, 0}, {0xFFFF, 0xFFFF, 1, 0}});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> table;
    char32_t character;
    std::optional<std::uint32_t> expected;
  };
  // The glyph array case finds glyphs[110 - 109], which is 21.
  const Case cases[] = {
      {"format 4 by delta", cmap({{3, 1, n_to_7}}), U'n', 7},
      {"format 4 through the glyph array",
       // idRangeOffset 4: two bytes past the last range offset, then n - start entries on.
       cmap({{3, 1, format4({{109, 111, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {20, 21, 22})}}), U'n', 21},
      {"format 4 glyph array entry 0 maps nothing",
       cmap({{3, 1, format4({{109, 111, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {20, 0, 22})}}), U'n',
       std::nullopt},
      {"format 4 glyph array past the end",
       cmap({{3, 1, format4({{109, 111, 0, 400}, {0xFFFF, 0xFFFF, 1, 0}})}}), U'n', std::nullopt},
      {"table order, not platform preference", cmap({{3, 1, n_to_9}, {0, 3, n_to_7}}), U'n', 9},
      {"Unicode platform first", cmap({{0, 3, n_to_7}, {3, 1, n_to_9}}), U'n', 7},
      {"Macintosh subtable skipped", cmap({{1, 0, format0(3)}, {3, 1, n_to_9}}), U'n', 9},
      {"Windows symbol subtable skipped", cmap({{3, 0, n_to_7}, {3, 1, n_to_9}}), U'n', 9},
      {"format 0 under Unicode", cmap({{0, 0, format0(3)}}), U'n', 3},
      {"unmapped in the first, mapped in the second",
       cmap({{0, 3, format4({{0xFFFF, 0xFFFF, 1, 0}})}, {3, 1, n_to_9}}), U'n', 9},
      {"glyph 0 counts as unmapped", cmap({{0, 3, format0(0)}, {3, 1, n_to_9}}), U'n', 9},
      {"format 12 beyond the BMP", cmap({{3, 10, format12(12, {{0x1F600, 0x1F64F, 100}})}}),
       U'\U0001F602', 102},
      {"format 13 maps a group to one glyph", cmap({{0, 6, format12(13, {{0x4E00, 0x9FFF, 77}})}}),
       U'\u53E3', 77},
      {"format 12 claiming more groups than present",
       cmap({{3, 10, format12(12, {{0x41, 0x5A, 5}}, 0xFFFFFFFF)}}), U'E', 9},
      {"format 12 searched by halves",
       cmap({{3, 10,
              format12(12,
                       {{0x20, 0x20, 1}, {0x41, 0x5A, 2}, {0x61, 0x7A, 30}, {0x400, 0x4FF, 60}})}}),
       U'n', 43},
      {"format 4 searched by halves",
       cmap({{3, 1,
              format4({{0x20, 0x20, 1 - 0x20, 0},
                       {0x41, 0x5A, 2 - 0x41, 0},
                       {0x61, 0x7A, 30 - 0x61, 0},
                       {0xFFFF, 0xFFFF, 1, 0}})}}),
       U'n', 43},

      {"count claiming more records than present", cmap({{3, 1, n_to_7}}, 40), U'n', 7},
      {"subtable offset past the end", cmap({{3, 1, {}}}), U'n', std::nullopt},
      {"empty table", {}, U'n', std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing glyph or a table that cannot be read gives std::nullopt rather than a glyph id.
    EXPECT_EQ(font::cmap_glyph(c.table, c.character), c.expected);
  }
}

// ---- Measuring ----

std::optional<Shape> measure_path(const std::string& path, std::uint32_t index = 0) {
  // A FaceInfo holding only the path and face index, which is all measure needs here.
  font::FaceInfo face;
  face.path = path;
  face.index = index;
  return measure(face);
}

void expect_shape(const std::optional<Shape>& actual, const std::optional<Shape>& expected) {
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (!expected) return;
  EXPECT_FLOAT_EQ(actual->density, expected->density);
  EXPECT_FLOAT_EQ(actual->width, expected->width);
  EXPECT_FLOAT_EQ(actual->x_height, expected->x_height);
  EXPECT_FLOAT_EQ(actual->cap_height, expected->cap_height);
  EXPECT_FLOAT_EQ(actual->contrast, expected->contrast);
  EXPECT_EQ(actual->slant, expected->slant);
  EXPECT_EQ(std::signbit(actual->slant), std::signbit(expected->slant));
}

// measure reads the sample letters and the declared metrics. Shapes here list density, width,
// x-height, cap height, contrast and slant. An upright face has slant -0.0.
TEST(Measure, SampleLettersAndDeclaredMetrics) {
  // Squares ink every cell, frames three quarters; both have contrast 1. The fonts declare
  // an x-height of 480 and a cap height of 690 in OS/2 version 4, unless said otherwise.
  struct Case {
    const char* file;
    std::optional<Shape> expected;
  };
  // The fonts without an OS/2 table or with version 1 get 0.5 and 0.7 as their x-height and cap
  // height. upem0.ttf gives metrics left in font units (600, 480, 690), not divided by its zero
  // units per em. none, huge and loose give no shape.
  const Case cases[] = {
      {"squares.ttf", Shape{1, 0.6f, 0.48f, 0.69f, 1, 11.5f}},
      {"no-n.ttf", Shape{0.875f, 0.6f, 0.48f, 0.69f, 1, -0.0f}},  // o and a; no Cyrillic
      {"hebrew.ttf", Shape{0.875f, 0.5f, 0.48f, 0.69f, 1, -0.0f}},
      {"none.ttf", std::nullopt},
      {"two-point.ttf", Shape{1, 0.5f, 0.48f, 0.69f, 1, -0.0f}},  // Latin skipped, Cyrillic
      {"no-os2-post.ttf", Shape{1, 0.5f, 0.5f, 0.7f, 1, -0.0f}},
      {"os2-v1.ttf", Shape{1, 0.5f, 0.5f, 0.7f, 1, -0.0f}},
      {"upem0.ttf", Shape{1, 600, 480, 690, 1, -0.0f}},
      {"cmap-order.ttf", Shape{0.875f, 0.5f, 0.48f, 0.69f, 1, -0.0f}},  // n square, o frame
      {"square.otf", Shape{1, 0.5f, 0.48f, 0.69f, 1, -0.0f}},
      {"huge.otf", std::nullopt},
      {"loose.ttf", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    expect_shape(measure_path(fixture(c.file)), c.expected);
  }
}

// measure_file answers one entry for each asked index, in the order asked. A repeated index gives
// the same shape again, and an index the file does not hold gives none.
TEST(Measure, EachAskedFaceOfAFileInOrder) {
  const auto shapes = measure_file(fixture("pair.ttc"), {1, 0, 1, 2});
  ASSERT_EQ(shapes.size(), 4u);
  expect_shape(shapes[0], Shape{0.75f, 0.5f, 0.48f, 0.69f, 1, -0.0f});  // the Hebrew frames
  expect_shape(shapes[1], Shape{1, 0.6f, 0.48f, 0.69f, 1, -0.0f});
  expect_shape(shapes[2], shapes[0]);
  expect_shape(shapes[3], std::nullopt);
}

TEST(Measure, UnreadableFile) {
  // A missing file and a folder both give no shape.
  expect_shape(measure_path(fixture("missing.ttf")), std::nullopt);
  expect_shape(measure_path(fs::path(KW_FIXTURES).string()), std::nullopt);
  // A FIFO in a font's place: opening and reading it must not wait for a writer.
  const fs::path fifo = fs::temp_directory_path() / ("kw-fifo-" + std::to_string(::getpid()));
  // The process id in the name keeps parallel test runs from using the same FIFO.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  expect_shape(measure_path(fifo.string()), std::nullopt);
  fs::remove(fifo);
}

// Every prefix of three fixture fonts and every single-byte flip are measured. The results are
// ignored; the test passes as long as nothing crashes or hangs.
TEST(Measure, DamagedBytesNeverCrash) {
  for (const char* file : {"squares.ttf", "square.otf", "cmap-order.ttf"}) {
    SCOPED_TRACE(file);
    const auto whole = file_bytes(fixture(file));
    for (std::size_t length = 0; length < whole.size(); ++length) {
      // A view of the first length bytes, from none up to all but the last.
      measure_bytes(bytes::Bytes(whole.data(), length), 0);
      auto flipped = whole;
      // Inverting one byte at a time.
      flipped[length] ^= 0xFF;
      measure_bytes(flipped, 0);
    }
  }
}

// Needs three fonts installed in this system folder: regular, oblique and bold faces of one
// family. ASSERT_TRUE fails the test when any of them cannot be measured.
TEST(Measure, DejaVuUprightObliqueAndBold) {
  const std::string folder = "/usr/share/fonts/truetype/dejavu/";
  auto regular = measure_path(folder + "DejaVuSans.ttf");
  auto oblique = measure_path(folder + "DejaVuSans-Oblique.ttf");
  auto bold = measure_path(folder + "DejaVuSans-Bold.ttf");
  ASSERT_TRUE(regular && oblique && bold);
  EXPECT_EQ(regular->slant, 0);
  // The upright face reports negative zero.
  EXPECT_TRUE(std::signbit(regular->slant));
  // Bold must be clearly darker than regular and also wider.
  EXPECT_GT(bold->density, regular->density + 0.05f);
  EXPECT_GT(bold->width, regular->width);
  EXPECT_EQ(oblique->slant, 11);
  EXPECT_EQ(regular->x_height, 0.5f);  // DejaVu's OS/2 table is version 1
  // Each real font must have a density and contrast in a plausible range.
  for (const auto& shape : {*regular, *oblique, *bold}) {
    EXPECT_GT(shape.density, 0.2f);
    EXPECT_LT(shape.density, 0.8f);
    EXPECT_GT(shape.contrast, 0.5f);
    EXPECT_LT(shape.contrast, 3.0f);
  }
}

// ---- Ranking ----

std::vector<std::string> ids(const std::vector<Match>& matches) {
  std::vector<std::string> out;
  for (const auto& m : matches) out.push_back(m.id);
  return out;
}

// Each shape dimension is weighted in the distance. For density, weight 3, the far candidate
// scores 100 / (1 + sqrt(12)), about 22.4.
TEST(Rank, EachDimensionWeighsItsSquaredDistance) {
  // Two candidates 0.2 apart in one dimension (spread 0.1); the target equals the first,
  // so the second is 2 spreads away: score 100 / (1 + sqrt(weight * 4)).
  const float weights[] = {3.0f, 2.2f, 1.4f, 1.0f, 1.2f, 0.8f};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    Shape near{0.5f, 0.5f, 0.5f, 0.7f, 1, 0}, far = near;
    float* fields[] = {&far.density,    &far.width,    &far.x_height,
                       &far.cap_height, &far.contrast, &far.slant};
    *fields[k] += 0.2f;
    auto matches = rank(near, {{"far", far}, {"near", near}});
    ASSERT_EQ(ids(matches), (std::vector<std::string>{"near", "far"}));
    // A candidate identical to the target scores 100.
    EXPECT_EQ(matches[0].score, 100);
    EXPECT_NEAR(matches[1].score, 100 / (1 + std::sqrt(weights[k] * 4)), 1e-3);
  }
}

TEST(Rank, AgreementMakesADimensionDominate) {
  // Both candidates have density 0.4: its spread is 0.0001, so 0.1 away is 1000 spreads.
  const Shape a{0.4f, 0.5f, 0.5f, 0.7f, 1, 0}, b{0.4f, 0.6f, 0.5f, 0.7f, 2, 10};
  Shape target = a;
  target.density = 0.5f;
  // Density is 1000 spreads away for both candidates, and weight 3 gives 100 / (1 + sqrt(3 *
  // 10^6)), about 0.058. That is why every score stays under 0.06, whatever the other dimensions
  // do.
  for (const auto& m : rank(target, {{"a", a}, {"b", b}})) EXPECT_LT(m.score, 0.06f);
}

// Candidates with equal scores keep the order they were passed in. Each match holds a copy of its
// candidate's shape.
TEST(Rank, EqualScoresKeepInputOrderAndCopyShapes) {
  const Shape target{0.5f, 0.5f, 0.5f, 0.7f, 1, 0};
  Shape other = target;
  other.width = 0.9f;
  auto matches = rank(target, {{"x", other}, {"b", target}, {"a", target}, {"y", other}});
  // b and a both equal the target and score 100; x and y tie below them.
  EXPECT_EQ(ids(matches), (std::vector<std::string>{"b", "a", "x", "y"}));
  EXPECT_EQ(matches[2].shape.width, 0.9f);
  // No candidates give no matches.
  EXPECT_TRUE(rank(target, {}).empty());
}

// write emits the keys in this order, and a negative zero slant is written as -0.0.
TEST(Shape, JsonKeysInOrder) {
  json::Writer out;
  write(out, Shape{0.5f, 0.25f, 0.5f, 0.7f, 1.5f, -0.0f});
  EXPECT_EQ(out.text(),
            R"({"density":0.5,"width":0.25,"xHeight":0.5,"capHeight":0.7,"contrast":1.5,)"
            R"("slant":-0.0})");
}

}  // namespace
}  // namespace kw::similarity

namespace kw::app {
namespace {

namespace fs = std::filesystem;

// Path of a file in the similarity fixtures folder.
std::string fixture(const std::string& name) {
  return (fs::path(KW_FIXTURES) / "similarity" / name).string();
}

// A library face; a file name not starting with '/' is taken from the similarity fixtures, and an
// absolute path is kept as given.
library::Face face(const std::string& id, const std::string& file, const std::string& family,
                   std::vector<std::string> languages = {"en"}) {
  library::Face face;
  face.id = id;
  face.path = file.starts_with('/') ? file : fixture(file);
  face.family = family;
  face.style = "Regular";
  face.languages_full = std::move(languages);
  return face;
}

// An App over a library holding only these faces.
App app_with(std::vector<library::Face> faces) {
  library::Library library;
  library.faces = std::move(faces);
  return App(std::move(library));
}

// The ids of the rows of a matches_for answer, in order.
std::vector<std::string> matches(App& app, const std::string& args) {
  Reply reply = dispatch(app, "matches_for", args);
  EXPECT_TRUE(reply.ok) << reply.body;
  simdjson::dom::parser parser;
  std::vector<std::string> ids;
  simdjson::dom::array rows = parser.parse(reply.body).get_array().value();
  for (auto row : rows) {
    ids.emplace_back(std::string_view(row["id"].get_string().value()));
  }
  return ids;
}

// Builds matches_for arguments. script is inserted as raw JSON, so callers pass null or a quoted
// name.
std::string args(const std::string& id, const std::string& script = "null", int limit = 24) {
  return R"({"id":")" + id + R"(","script":)" + script + R"(,"limit":)" + std::to_string(limit) +
         "}";
}

// Whether a shape for id sits in the app's cache. lock() gives locked access to the map.
bool cached(App& app, const std::string& id) { return app.shapes.lock()->contains(id); }

// matches_for ranks the other measurable faces of the library against the target. A face whose
// family starts with a dot is never offered or measured, and faces that cannot be measured are
// left out.
TEST(MatchesFor, OffersTheMeasurableFacesOfTheLibrary) {
  App app = app_with({face("squares", "squares.ttf", "Squares"),
                      face("hidden", "squares.ttf", ".Hidden UI"),
                      face("twin", "squares.ttf", "Squares Twin"), face("cff", "square.otf", "CFF"),
                      face("gone", "missing.ttf", "Gone"), face("none", "none.ttf", "None"),
                      face("huge", "huge.otf", "Huge"), face("loose", "loose.ttf", "Loose"),
                      face("hebrew", "hebrew.ttf", "Hebrew")});
  Reply reply = dispatch(app, "matches_for", args("squares"));
  ASSERT_TRUE(reply.ok);
  // twin reads the same file as squares, so it scores 100 and comes first, with its shape written
  // in full.
  EXPECT_TRUE(reply.body.starts_with(
      R"([{"id":"twin","family":"Squares Twin","style":"Regular","score":100.0,"shape":)"
      R"({"density":1.0,"width":0.6,"xHeight":0.48,"capHeight":0.69,"contrast":1.0,)"
      R"("slant":11.5}},{"id":")"))
      << reply.body;
  auto ids = matches(app, args("squares"));
  // Only the first row's place is pinned; the rest are sorted before comparing.
  std::sort(ids.begin() + 1, ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"twin", "cff", "hebrew"}));
  // A face that cannot be measured answers null; one never offered, or no face, nothing alike.
  for (const char* id : {"gone", "none", "huge", "loose"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(cached(app, id));
    EXPECT_EQ(dispatch(app, "matches_for", args(id)).body, "null");
  }
  EXPECT_FALSE(cached(app, "hidden"));
  // The hidden face and an unknown id both answer an empty list, and the hidden face is never
  // measured.
  EXPECT_EQ(dispatch(app, "matches_for", args("hidden")).body, "[]");
  EXPECT_EQ(dispatch(app, "matches_for", args("unknown")).body, "[]");
}

// A library of one face has nothing to compare the target with.
TEST(MatchesFor, NothingToCompareWithASingleFace) {
  App app = app_with({face("squares", "squares.ttf", "Squares")});
  EXPECT_EQ(dispatch(app, "matches_for", args("squares")).body, "[]");
}

// 250 faces with identical shapes all tie. They keep library order, which runs opposite to the
// order of the ids.
TEST(MatchesFor, LimitsAndLibraryOrderOfEqualScores) {
  std::vector<library::Face> faces;
  std::vector<std::string> order;
  for (int i = 0; i < 250; ++i) {
    std::string id = "f" + std::to_string(1000 - i);  // ids descend, the library order counts
    faces.push_back(face(id, "squares.ttf", "Squares"));
    order.push_back(id);
  }
  App app = app_with(std::move(faces));
  struct Case {
    int limit;
    std::size_t rows;
  };
  // The limit is held between 1 and 200: 0 gives one row, and 1000 gives 200.
  for (const Case c : {Case{0, 1}, Case{24, 24}, Case{1000, 200}, Case{200, 200}}) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(matches(app, args(order[0], "null", c.limit)),
              std::vector<std::string>(order.begin() + 1, order.begin() + 1 + c.rows));
  }
}

// A script keeps only the faces whose full languages include one written in it, so Cyrillic keeps
// ru and uk. A null or missing script keeps all faces, and an unknown script keeps none.
TEST(MatchesFor, ScriptKeepsFacesCoveringALanguageOfIt) {
  App app = app_with({face("target", "squares.ttf", "T"), face("ru", "squares.ttf", "R", {"ru"}),
                      face("en", "squares.ttf", "E", {"en"}),
                      face("uk", "squares.ttf", "U", {"en", "uk"})});
  struct Case {
    std::string script;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {R"("Cyrillic")", {"ru", "uk"}},
      {"null", {"ru", "en", "uk"}},
      {R"("Klingon")", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(matches(app, args("target", c.script)), c.expected);
  }
  EXPECT_EQ(matches(app, R"({"id":"target","limit":24})"),
            (std::vector<std::string>{"ru", "en", "uk"}));
}

// A shape once measured stays cached after its file is removed. A face that could not be measured
// is tried again on the next call.
TEST(MatchesFor, CachedShapesStayAndFailuresAreRetried) {
  const fs::path folder = fs::temp_directory_path() / ("kw-matches-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string kept = (folder / "kept.ttf").string(), late = (folder / "late.ttf").string();
  fs::copy_file(fixture("squares.ttf"), kept, fs::copy_options::overwrite_existing);
  App app = app_with(
      {face("target", "square.otf", "T"), face("kept", kept, "K"), face("late", late, "L")});
  // late does not exist yet, so only kept matches.
  EXPECT_EQ(matches(app, args("target")), (std::vector<std::string>{"kept"}));

  fs::remove(kept);                            // its shape stays cached
  fs::copy_file(fixture("hebrew.ttf"), late);  // measured now that it can be read
  auto ids = matches(app, args("target"));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"kept", "late"}));
  fs::remove_all(folder);
}

// Four threads ask at the same moment and must give the same answer. The cache then ends with one
// shape for each of the five faces.
TEST(MatchesFor, OverlappingCallsAgree) {
  std::vector<library::Face> faces;
  for (const char* file : {"squares.ttf", "no-n.ttf", "hebrew.ttf", "square.otf", "pair.ttc"}) {
    faces.push_back(face(file, file, file));
  }
  App app = app_with(std::move(faces));
  std::vector<std::string> answers(4);
  std::vector<std::thread> threads;
  for (auto& answer : answers) {
    // Each thread writes only its own answer, so the strings themselves are never shared.
    threads.emplace_back([&] { answer = dispatch(app, "matches_for", args("hebrew.ttf")).body; });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& answer : answers) EXPECT_EQ(answer, answers[0]);
  EXPECT_EQ(matches(app, args("hebrew.ttf")).size(), 4u);
  EXPECT_EQ(app.shapes.lock()->size(), 5u);
}

// Arguments missing the limit, with a negative limit, with a script that is neither a string nor
// null, or without an id are each refused. The check happens before anything is measured, so
// nothing is cached.
TEST(MatchesFor, ArgumentsAreReadBeforeAnythingIsMeasured) {
  App app = app_with({face("a", "squares.ttf", "A"), face("b", "squares.ttf", "B")});
  for (const char* bad : {R"({"id":"a","script":null})", R"({"id":"a","script":null,"limit":-1})",
                          R"({"id":"a","script":5,"limit":1})", R"({"script":null,"limit":1})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(dispatch(app, "matches_for", bad).ok);
  }
  EXPECT_FALSE(cached(app, "a"));
}

}  // namespace
}  // namespace kw::app
