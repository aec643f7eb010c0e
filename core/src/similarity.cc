#include "similarity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>

#include "fallback.h"
#include "raster.h"

namespace kw::similarity {
namespace {

using bytes::Reader;

// ---- Glyph lookup ----

bool is_unicode(std::uint16_t platform, std::uint16_t encoding) {
  return platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
}

std::optional<std::uint32_t> format0(const Reader& r, char32_t c) {
  if (c > 0xFF) return std::nullopt;
  return r.u8(6 + c);
}

// Segments sorted by end code, searched by halves as table readers do; a segment that cannot
// be read (the count claims more than is there) is searched as if it lay above everything.
std::optional<std::uint32_t> format4(const Reader& r, char32_t c) {
  auto seg_x2 = r.u16(6);
  if (!seg_x2 || c > 0xFFFF) return std::nullopt;
  const std::size_t starts = 16 + *seg_x2, deltas = starts + *seg_x2;
  const std::size_t range_offsets = deltas + *seg_x2;
  std::size_t low = 0, high = *seg_x2 / 2;
  while (low < high) {
    const std::size_t i = low + (high - low) / 2;
    auto end = r.u16(14 + 2 * i), start = r.u16(starts + 2 * i);
    auto delta = r.u16(deltas + 2 * i), range_offset = r.u16(range_offsets + 2 * i);
    if (!end || !start || !delta || !range_offset || *start > c) {
      high = i;
    } else if (*end < c) {
      low = i + 1;
    } else {
      if (*range_offset == 0) return (c + *delta) & 0xFFFF;
      auto glyph = r.u16(range_offsets + 2 * i + *range_offset + 2 * (c - *start));
      if (!glyph || *glyph == 0) return std::nullopt;
      return (*glyph + *delta) & 0xFFFF;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> format6(const Reader& r, char32_t c) {
  auto first = r.u16(6), count = r.u16(8);
  if (!first || !count || c < *first || c - *first >= *count) return std::nullopt;
  return r.u16(10 + 2 * (c - *first));
}

std::optional<std::uint32_t> format10(const Reader& r, char32_t c) {
  auto first = r.u32(12), count = r.u32(16);
  if (!first || !count || c < *first || c - *first >= *count) return std::nullopt;
  return r.u16(20 + 2 * std::size_t{c - *first});
}

// Formats 12 and 13: sorted groups of (first, last, glyph), searched by halves like format 4;
// 13 maps a whole group to one glyph.
std::optional<std::uint32_t> groups(const Reader& r, char32_t c, bool many_to_one) {
  std::size_t low = 0, high = r.u32(12).value_or(0);
  while (low < high) {
    const std::size_t i = low + (high - low) / 2, at = 16 + 12 * i;
    auto first = r.u32(at), last = r.u32(at + 4), glyph = r.u32(at + 8);
    if (!first || !last || !glyph || c < *first) {
      high = i;
    } else if (c > *last) {
      low = i + 1;
    } else {
      return many_to_one ? *glyph : *glyph + (c - *first);
    }
  }
  return std::nullopt;
}

// Formats 2 (multi-byte legacy encodings), 8 (mixed 16/32-bit) and 14 (variation
// sequences) map no plain Unicode character in practice, so they map nothing here.
std::optional<std::uint32_t> subtable_glyph(const Reader& r, char32_t c) {
  switch (r.u16(0).value_or(0xFFFF)) {
    case 0:
      return format0(r, c);
    case 4:
      return format4(r, c);
    case 6:
      return format6(r, c);
    case 10:
      return format10(r, c);
    case 12:
      return groups(r, c, false);
    case 13:
      return groups(r, c, true);
    default:
      return std::nullopt;
  }
}

// ---- HarfBuzz access ----

struct HbFontRelease {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct HbBlobRelease {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
using HbFont = std::unique_ptr<hb_font_t, HbFontRelease>;
using HbBlob = std::unique_ptr<hb_blob_t, HbBlobRelease>;

// One table's bytes, empty when the face has no such table.
struct Table {
  Table(hb_face_t* face, const char (&tag)[5])
      : blob(hb_face_reference_table(face, hb_tag_from_string(tag, 4))) {
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob.get(), &length);
    reader = Reader(bytes::Bytes(reinterpret_cast<const std::uint8_t*>(data), length));
  }
  HbBlob blob;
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
  auto glyph = cmap_glyph(cmap.data(), c);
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

// ---- Reading the file ----

// Bytes read from a file: owned (left uninitialised before the read, as a font can be large),
// or a view of the file's first bytes, which live as long as the file.
struct Buffer {
  std::unique_ptr<std::uint8_t[]> owned;
  bytes::Bytes bytes;
};

// An open font file read piece by piece. Its first bytes are read once on opening, as they
// hold the collection header and usually every table directory. Its size is asked for only
// when a read may be large, which saves a system call for most faces that are not drawn.
class File {
 public:
  // Non-blocking, so that a FIFO put in a font's place cannot stall the open (its read fails).
  explicit File(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (fd_ < 0) return;
    auto start = pread_at(0, kStart);
    if (start) start_ = std::move(*start);
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool ok() const { return start_.owned != nullptr; }

  // The size of a regular file, else nothing.
  std::optional<std::uint64_t> size() const {
    struct stat status;
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
  }

  // The bytes at [offset, offset + length) cut at the end of the file, or nothing on an error.
  std::optional<Buffer> read(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t known = start_.bytes.size();
    if (offset <= known && length <= known - offset) {
      return Buffer{nullptr, start_.bytes.subspan(offset, length)};
    }
    if (length > kSmall) {  // a length read from the file is only believed up to its end
      auto size = this->size();
      if (!size) return std::nullopt;
      length = offset < *size ? std::min(length, *size - offset) : 0;
    }
    return pread_at(offset, length);
  }

 private:
  static constexpr std::uint64_t kStart = 8192;
  static constexpr std::uint64_t kSmall = 65536;

  std::optional<Buffer> pread_at(std::uint64_t offset, std::uint64_t length) const {
    auto data = std::make_unique_for_overwrite<std::uint8_t[]>(length);
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n =
          ::pread(fd_, data.get() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;  // the end of the file
      done += static_cast<std::size_t>(n);
    }
    bytes::Bytes view(data.get(), done);
    return Buffer{std::move(data), view};
  }

  int fd_;
  Buffer start_;
};

// Whether the face whose table directory starts at `at` certainly has no shape: the one cmap
// it lists (or none) maps no sample letter. Reading that much spares reading the whole file
// for the many faces of scripts outside the samples; any doubt answers false.
bool maps_no_sample(const File& file, std::uint64_t at) {
  auto header = file.read(at, 12);
  if (!header || header->bytes.size() < 12) return false;
  const std::uint16_t count = *Reader(header->bytes).u16(4);
  auto records = file.read(at + 12, 16 * std::uint64_t{count});
  if (!records || records->bytes.size() < 16 * std::size_t{count}) return false;
  const Reader r(records->bytes);
  std::optional<std::pair<std::uint32_t, std::uint32_t>> cmap;
  for (std::size_t i = 0; i < count; ++i) {
    if (r.tag(16 * i) != "cmap") continue;
    if (cmap) return false;  // listed twice: leave the choice to the full reading
    cmap = std::make_pair(*r.u32(16 * i + 8), *r.u32(16 * i + 12));
  }
  if (!cmap) return true;
  auto table = file.read(cmap->first, cmap->second);
  if (!table) return false;
  for (const auto& set : kSamples) {
    for (char32_t c : set) {
      if (cmap_glyph(table->bytes, c)) return false;
    }
  }
  return true;
}

// Where each face's table directory starts, read from the file's first bytes.
std::vector<std::size_t> face_offsets(const File& file) {
  auto start = file.read(0, 12);
  if (!start) return {};
  const Reader header(start->bytes);
  if (header.tag(0) == "ttcf" && start->bytes.size() == 12) {
    start = file.read(0, 12 + 4 * std::uint64_t{*header.u32(8)});
    if (!start) return {};
  }
  return fallback::face_offsets(start->bytes);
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

std::optional<std::uint32_t> cmap_glyph(bytes::Bytes cmap, char32_t character) {
  const Reader r(cmap);
  const std::uint16_t count = r.u16(2).value_or(0);
  for (std::size_t i = 0; i < count; ++i) {
    auto platform = r.u16(4 + 8 * i), encoding = r.u16(6 + 8 * i);
    auto offset = r.u32(8 + 8 * i);
    if (!platform || !encoding || !offset) break;
    if (!is_unicode(*platform, *encoding)) continue;
    auto glyph = subtable_glyph(r.from(*offset), character);
    if (glyph && *glyph != 0) return glyph;
  }
  return std::nullopt;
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

std::vector<std::optional<Shape>> measure_file(const std::string& path,
                                               const std::vector<std::uint32_t>& indices) {
  std::vector<std::optional<Shape>> shapes(indices.size());
  const File file(path);
  if (!file.ok()) return shapes;
  const auto offsets = face_offsets(file);
  std::optional<Buffer> whole;
  std::map<std::uint32_t, std::optional<Shape>> measured;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::uint32_t index = indices[i];
    if (auto seen = measured.find(index); seen != measured.end()) {
      shapes[i] = seen->second;
      continue;
    }
    if (index >= offsets.size() || !maps_no_sample(file, offsets[index])) {
      if (!whole) {
        auto size = file.size();
        if (!size || !(whole = file.read(0, *size))) return shapes;
      }
      shapes[i] = measure_bytes(whole->bytes, index);
    }
    measured.emplace(index, shapes[i]);
  }
  return shapes;
}

std::optional<Shape> measure(const font::FaceInfo& face) {
  return measure_file(face.path, {face.index}).front();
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
