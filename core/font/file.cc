// Every face of a font file, read with pread: the first bytes, the collection's offsets, each
// face's directory and the tables HarfBuzz and the readers ask for; the whole file only when
// a face takes the loose route. Every byte read and every result kept is charged to the file's
// budget before it is allocated.
#include <cstdlib>
#include <map>
#include <utility>

#include "detail.h"
#include "font/file_io.h"
#include "font/font.h"

namespace kw::font {
namespace {

// Reads exactly `length` bytes at `offset` into `out`; false on any failure or early end.
bool read_exactly(const ReadOnlyFile& file, std::uint64_t offset, std::uint64_t length,
                  std::uint8_t* out) {
  return file.read_at(offset, {out, static_cast<std::size_t>(length)}) == length;
}

// An open file read piece by piece, each read charged to the file's budget; it does not own
// the file. The tables of the face being read and of the face before it are kept, so a table
// is read once per face and once for the faces of a collection that share it.
class FileSource final : public detail::Source {
 public:
  FileSource(const ReadOnlyFile& file, std::uint64_t size, Budget& budget)
      : file_(file), size_(size), budget_(budget) {}
  std::uint64_t size() const override { return size_; }

  HbBlob read(std::uint64_t offset, std::uint64_t length) const override {
    if (offset >= size_) return HbBlob(hb_blob_get_empty());
    const Span span{offset, std::min(length, size_ - offset)};
    if (auto kept = current_.find(span); kept != current_.end()) return shared(kept->second);
    if (auto kept = previous_.find(span); kept != previous_.end()) {
      return shared(current_.emplace(span, std::move(kept->second)).first->second);
    }
    HbBlob blob = read_new(span);
    if (hb_blob_get_length(blob.get()) == 0) return blob;
    return shared(current_.emplace(span, std::move(blob)).first->second);
  }

  /// Starts the next face: only the tables the face before read stay at hand.
  void next_face() {
    previous_ = std::move(current_);
    current_.clear();
  }

 private:
  using Span = std::pair<std::uint64_t, std::uint64_t>;  // offset, length

  static HbBlob shared(const HbBlob& blob) { return HbBlob(hb_blob_reference(blob.get())); }

  HbBlob read_new(Span span) const {
    const auto [offset, n] = span;
    if (!budget_.spend(n)) return HbBlob(hb_blob_get_empty());
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(n));
    if (buffer == nullptr || !read_exactly(file_, offset, n, buffer)) {
      std::free(buffer);
      return HbBlob(hb_blob_get_empty());
    }
    return HbBlob(hb_blob_create(reinterpret_cast<const char*>(buffer),
                                 static_cast<unsigned int>(n), HB_MEMORY_MODE_WRITABLE, buffer,
                                 std::free));
  }

  const ReadOnlyFile& file_;
  std::uint64_t size_;
  Budget& budget_;
  mutable std::map<Span, HbBlob> current_;
  mutable std::map<Span, HbBlob> previous_;
};

// The bytes at [0, length), or nothing when they cannot be read.
std::optional<std::vector<std::uint8_t>> read_prefix(const ReadOnlyFile& file,
                                                     std::uint64_t length) {
  std::vector<std::uint8_t> bytes(length);
  if (!read_exactly(file, 0, length, bytes.data())) return std::nullopt;
  return bytes;
}

// The first bytes and the collection's offset list: all that detect_format, face_count,
// face_offsets and collection_fault read. The list and a result for each face it lists are
// charged before the list is read; only the first bytes are read when they overspend the
// budget, or when the file has no room for the faces listed.
std::optional<std::vector<std::uint8_t>> read_header(const ReadOnlyFile& file, std::uint64_t size,
                                                     Budget& budget) {
  auto header = read_prefix(file, std::min<std::uint64_t>(size, 12));
  if (!header || header->size() < 12 || bytes::Reader(*header).tag(0) != "ttcf") return header;
  if (collection_fault(*header, size)) return header;
  const std::uint64_t listed = *bytes::Reader(*header).u32(8);
  if (!budget.spend(12 + listed * (4 + sizeof(FaceResult)))) return header;
  return read_prefix(file, 12 + 4 * listed);
}

// The message for a file larger than any font.
FaceResult too_large(std::string_view path, std::uint64_t size) {
  return detail::damaged(path, std::to_string(size) + " bytes, larger than any font (" +
                                   std::to_string(kLargestFontFile >> 20) + " MiB at most)");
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
  if (size > kLargestFontFile) return std::vector<FaceResult>{too_large(path, size)};
  Budget budget(file_budget(size));
  auto header = read_header(file, size, budget);
  if (!header) return std::nullopt;
  if (auto fault = collection_fault(*header, size)) {
    return std::vector<FaceResult>{detail::damaged(path, *fault)};
  }
  if (budget.exhausted()) return std::vector<FaceResult>{detail::over_budget(path, budget)};
  const auto offsets = font::face_offsets(*header);
  const Format format = detect_format(*header, path);
  header.reset();
  auto source = std::make_shared<FileSource>(file, size, budget);
  std::optional<std::vector<std::uint8_t>> whole;
  std::vector<FaceResult> results;
  for (std::uint32_t index = 0; index < offsets.size(); ++index) {
    source->next_face();
    auto info = detail::read_through_harfbuzz(source, offsets, index, path, format, budget);
    if (info) {
      results.push_back({std::move(info), {}});
    } else {
      if (!whole) {
        if (!budget.spend(size)) break;
        if (!(whole = read_prefix(file, size))) return std::nullopt;
      }
      results.push_back(detail::read_loosely(*whole, offsets, path, index, budget));
    }
    if (!budget.spend(footprint(results.back())) || budget.exhausted()) {
      results.pop_back();
      break;
    }
  }
  if (budget.exhausted()) results.push_back(detail::over_budget(path, budget));
  return results;
}

}  // namespace kw::font
