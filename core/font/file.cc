// Every face of a font file, read with pread: the first bytes, the collection's offsets, each
// face's directory and the tables HarfBuzz and the readers ask for; the whole file only when
// a face takes the loose route.
#include <cstdlib>
#include <map>

#include "detail.h"
#include "font/file_io.h"
#include "font/font.h"

namespace kw::font {
namespace {

// Work and memory the faces of one file may cost (besides 64 units per byte of the file)
// before the remaining faces are left out. Real collections stay far below it; it keeps a
// damaged one, whose thousands of faces overlap one another, from costing the square of its
// size.
constexpr std::size_t kFileAllowance = std::size_t{64} << 20;

// Reads exactly `length` bytes at `offset` into `out`; false on any failure or early end.
bool read_exactly(const ReadOnlyFile& file, std::uint64_t offset, std::uint64_t length,
                  std::uint8_t* out) {
  return file.read_at(offset, {out, static_cast<std::size_t>(length)}) == length;
}

// An open file read piece by piece; it does not own the file.
class FileSource final : public detail::Source {
 public:
  FileSource(const ReadOnlyFile& file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t size() const override { return size_; }

  HbBlob read(std::uint64_t offset, std::uint64_t length) const override {
    if (offset >= size_) return HbBlob(hb_blob_get_empty());
    const std::uint64_t n = std::min(length, size_ - offset);
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(n));
    if (buffer == nullptr || !read_exactly(file_, offset, n, buffer)) {
      std::free(buffer);
      return HbBlob(hb_blob_get_empty());
    }
    return HbBlob(hb_blob_create(reinterpret_cast<const char*>(buffer),
                                 static_cast<unsigned int>(n), HB_MEMORY_MODE_WRITABLE, buffer,
                                 std::free));
  }

 private:
  const ReadOnlyFile& file_;
  std::uint64_t size_;
};

// The bytes at [0, length), or nothing when they cannot be read.
std::optional<std::vector<std::uint8_t>> read_prefix(const ReadOnlyFile& file,
                                                     std::uint64_t length) {
  std::vector<std::uint8_t> bytes(length);
  if (!read_exactly(file, 0, length, bytes.data())) return std::nullopt;
  return bytes;
}

// The first bytes and the collection's offset list: all that detect_format, face_count and
// face_offsets read.
std::optional<std::vector<std::uint8_t>> read_header(const ReadOnlyFile& file, std::uint64_t size) {
  auto header = read_prefix(file, std::min<std::uint64_t>(size, 12));
  if (!header || header->size() < 12 || bytes::Reader(*header).tag(0) != "ttcf") return header;
  const std::uint64_t listed =
      std::min<std::uint64_t>(*bytes::Reader(*header).u32(8), (size - 12) / 4);
  return read_prefix(file, 12 + 4 * listed);
}

// Roughly what a face's record holds in memory.
std::size_t footprint(const FaceResult& result) {
  if (!result.face) return result.error.size();
  const FaceInfo& f = *result.face;
  std::size_t bytes = sizeof(FaceInfo) + f.codepoints.memory() + f.path.size() + f.family.size() +
                      f.style.size() + f.full_name.size() + f.postscript_name.size() +
                      32 * (f.tables.size() + f.axes.size());
  for (const auto& instance : f.instances) {
    bytes += sizeof(instance) + instance.subfamily.size() + 4 * instance.coordinates.size() +
             instance.postscript.value_or("").size();
  }
  return bytes;
}

}  // namespace

std::optional<std::vector<FaceResult>> read_file_faces(std::string_view path) {
  const ReadOnlyFile file{std::string(path)};
  const auto regular_size = file.regular_size();
  if (!regular_size) return std::nullopt;
  const std::uint64_t size = *regular_size;
  auto header = read_header(file, size);
  if (!header) return std::nullopt;
  const auto offsets = font::face_offsets(*header);
  const Format format = detect_format(*header, path);
  auto source = std::make_shared<FileSource>(file, size);
  std::optional<std::vector<std::uint8_t>> whole;
  // Faces listed at the same offset read the same; only their index differs.
  std::map<std::size_t, std::size_t> first_at;
  std::vector<FaceResult> results;
  Budget budget(kFileAllowance + 64 * size);
  for (std::uint32_t index = 0; index < offsets.size() && !budget.exhausted(); ++index) {
    if (auto seen = first_at.find(offsets[index]); seen != first_at.end()) {
      FaceResult same = results[seen->second];
      if (same.face) same.face->index = index;
      budget.spend(footprint(same));
      results.push_back(std::move(same));
      continue;
    }
    first_at.emplace(offsets[index], results.size());
    auto info = detail::read_through_harfbuzz(source, offsets, index, path, format, budget);
    if (info) {
      results.push_back({std::move(info), {}});
    } else {
      if (!whole && !(whole = read_prefix(file, size))) return std::nullopt;
      results.push_back(detail::read_loosely(*whole, offsets, path, index, budget));
    }
    budget.spend(footprint(results.back()));
  }
  return results;
}

}  // namespace kw::font
