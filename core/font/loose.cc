// The loose route: what the tolerant table reader finds in a face HarfBuzz refuses.
#include "detail.h"
#include "font/font.h"

namespace kw::font {
namespace detail {

// Builds a FaceInfo from the table directory at offsets[index], using only the name, cmap and maxp
// tables, and charges every read to the shared budget. It fails when the index is past the face
// list or when neither name nor cmap yields anything.
FaceResult read_loosely(Bytes data, std::span<const std::size_t> offsets, std::string_view path,
                        std::uint32_t index, Budget& budget) {
  // For example, index 2 in a collection listing two faces lands here.
  if (index >= offsets.size()) {
    return {std::nullopt, displayed(path) + ": no face " + std::to_string(index)};
  }
  const auto directory = detail::table_directory(data, offsets[index], budget);
  font::NameMap names;
  CodepointSet codepoints;
  if (auto name = directory.find("name"); name != directory.end()) {
    names = detail::parse_name(data, name->second.first, budget);
  }
  if (auto cmap = directory.find("cmap"); cmap != directory.end()) {
    // The code-point reader gets the bytes from the cmap offset to the end of the data, because
    // the table's recorded length is not passed to it.
    codepoints = unicode_codepoints(bytes::Reader(data).from(cmap->second.first).data(), budget);
  }
  // Having names alone or code points alone is enough to report a face.
  if (names.empty() && codepoints.empty()) {
    return {std::nullopt, displayed(path) + ": no usable tables"};
  }
  FaceInfo info;
  info.path = std::string(path);
  info.index = index;
  fill_names(info, path, [&](std::uint16_t id) -> std::optional<std::string> {
    auto found = names.find(id);
    if (found == names.end()) return std::nullopt;
    return found->second;
  });
  info.format = detect_format(data, path);
  if (auto maxp = directory.find("maxp"); maxp != directory.end()) {
    // The glyph count is the u16 at offset 4 of maxp, and it becomes 0 when that field lies past
    // the data.
    info.glyph_count = bytes::Reader(data).u16(maxp->second.first + 4).value_or(0);
  }
  info.bitmap_only = true;
  for (const auto& entry : directory) info.tables.push_back(entry.first);
  info.codepoints = std::move(codepoints);
  return {std::move(info), {}};
}

}  // namespace detail

// Rejects a damaged collection header before any table is read, and sizes the budget from the file
// length.
FaceResult read_face_loosely(Bytes data, std::string_view path, std::uint32_t index) {
  if (auto fault = collection_fault(data, data.size())) return detail::damaged(path, *fault);
  Budget budget(file_budget(data.size()));
  FaceResult result = detail::read_loosely(data, font::face_offsets(data), path, index, budget);
  // Running out of budget discards the result, even when a face was already built.
  if (budget.exhausted()) return detail::over_budget(path, budget);
  return result;
}

}  // namespace kw::font
