// Measuring the faces of a font file: the file is read piece by piece, and whole only for the
// faces whose cmap maps a sample letter.
#include <algorithm>
#include <map>
#include <memory>

#include "font/file_io.h"
#include "font/font.h"
#include "similarity/similarity.h"

namespace kw::similarity {
namespace {

using bytes::Reader;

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
  explicit File(const std::string& path) : file_(path) {
    if (!file_.is_open()) return;
    auto start = read_through(0, kStart);
    if (start) start_ = std::move(*start);
  }

  bool ok() const { return start_.owned != nullptr; }

  // The size of a regular file, else nothing.
  std::optional<std::uint64_t> size() const { return file_.regular_size(); }

  // The bytes at [offset, offset + length) cut at the end of the file, or nothing on an error
  // (and for any large read of a file larger than any font).
  std::optional<Buffer> read(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t known = start_.bytes.size();
    if (offset <= known && length <= known - offset) {
      return Buffer{nullptr, start_.bytes.subspan(offset, length)};
    }
    if (length > kSmall) {  // a length read from the file is only believed up to its end
      auto size = this->size();
      if (!size || *size > font::kLargestFontFile) return std::nullopt;
      length = offset < *size ? std::min(length, *size - offset) : 0;
    }
    return read_through(offset, length);
  }

 private:
  static constexpr std::uint64_t kStart = 4096;
  static constexpr std::uint64_t kSmall = 65536;

  std::optional<Buffer> read_through(std::uint64_t offset, std::uint64_t length) const {
    auto data = std::make_unique_for_overwrite<std::uint8_t[]>(length);
    auto done = file_.read_at(offset, {data.get(), static_cast<std::size_t>(length)});
    if (!done) return std::nullopt;
    bytes::Bytes view(data.get(), *done);
    return Buffer{std::move(data), view};
  }

  font::ReadOnlyFile file_;
  Buffer start_;
};

// Whether the face whose table directory starts at `at` certainly has no shape: the one cmap
// it lists (or none) maps no sample letter. Reading that much spares reading the whole file
// for the many faces of scripts outside the samples; any doubt answers false.
bool maps_no_sample(const File& file, std::uint64_t at) {
  auto header = file.read(at, 12);
  if (!header || header->bytes.size() < 12) return false;
  const std::uint16_t count = *Reader(header->bytes).u16(4);
  auto directory = file.read(at, 12 + 16 * std::uint64_t{count});
  if (!directory) return false;
  auto records = font::table_records(directory->bytes, font::Reading::strict);
  if (!records) return false;
  std::optional<font::TableRecord> cmap;
  for (const auto& record : *records) {
    if (record.tag != HB_TAG('c', 'm', 'a', 'p')) continue;
    if (cmap) return false;  // listed twice: leave the choice to the full reading
    cmap = record;
  }
  if (!cmap) return true;
  auto table =
      file.read(cmap->offset, std::min<std::uint64_t>(cmap->length, font::table_cap(cmap->tag)));
  return table && !maps_a_sample(table->bytes);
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
  return font::face_offsets(start->bytes);
}

}  // namespace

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

}  // namespace kw::similarity
