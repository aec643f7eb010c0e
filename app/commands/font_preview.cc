// Preview subsets. The file is read into memory rather than mapped, so that a font file cut
// short while it is read cannot bring the program down; only the subset leaves this function.
#include "commands/font_preview.h"

#include <hb-subset.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/utf8.h"
#include "commands/face_file.h"
#include "font/font.h"
#include "state/log.h"

namespace kw::app {
namespace {

struct HbRelease {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
  void operator()(hb_subset_input_t* input) const { hb_subset_input_destroy(input); }
};
template <typename T>
using Hb = std::unique_ptr<T, HbRelease>;

// Whoever asks a subset asks it of text; the query string is bounded well before decoding.
constexpr std::size_t kMaxPreviewBytes = 4 * kMaxPreviewCharacters;

std::optional<std::vector<std::uint8_t>> subset(const std::vector<std::uint8_t>& file,
                                                std::uint32_t index,
                                                const std::vector<std::uint32_t>& code_points) {
  if (!font::accept_face(font::Bytes(file), index)) return std::nullopt;
  Hb<hb_blob_t> blob(hb_blob_create(reinterpret_cast<const char*>(file.data()),
                                    static_cast<unsigned>(file.size()), HB_MEMORY_MODE_READONLY,
                                    nullptr, nullptr));
  Hb<hb_face_t> face(hb_face_create(blob.get(), index));
  Hb<hb_subset_input_t> input(hb_subset_input_create_or_fail());
  if (!input) return std::nullopt;
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  for (std::uint32_t cp : code_points) hb_set_add(unicodes, cp);
  Hb<hb_face_t> cut(hb_subset_or_fail(face.get(), input.get()));
  if (!cut) return std::nullopt;
  Hb<hb_blob_t> bytes(hb_face_reference_blob(cut.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(bytes.get(), &length);
  if (length == 0) return std::nullopt;
  return std::vector<std::uint8_t>(data, data + length);
}

}  // namespace

std::optional<std::vector<std::uint32_t>> preview_code_points(std::string_view text) {
  if (text.size() > kMaxPreviewBytes || !utf8::valid(text)) return std::nullopt;
  std::vector<std::uint32_t> code_points;
  for (std::size_t pos = 0; pos < text.size();) code_points.push_back(utf8::next(text, pos));
  std::sort(code_points.begin(), code_points.end());
  code_points.erase(std::unique(code_points.begin(), code_points.end()), code_points.end());
  if (code_points.size() > kMaxPreviewCharacters) return std::nullopt;
  return code_points;
}

std::optional<std::vector<std::uint8_t>> serve_preview(
    App& app, std::string_view id, const std::vector<std::uint32_t>& code_points) {
  auto file = face_file(app, id, "serve_preview");
  if (!file) return std::nullopt;
  const std::uint32_t index = file->face.index;
  if (auto cut = subset(file->bytes, index, code_points)) return cut;
  // A face the subsetter cannot cut is shown whole: slower, but still the face itself.
  log_line("serve_preview: cannot subset " + file->face.path + "#" + std::to_string(index) +
           "; serving the whole face");
  if (auto single = font::extract_face(file->bytes, index)) return single;
  return std::move(file->bytes);
}

FontResponse handle_preview_request(App& app, std::string_view id, std::string_view text) {
  FontResponse response;
  auto code_points = preview_code_points(text);
  if (!code_points) {
    response.status = 400;
    return response;
  }
  return font_response(serve_preview(app, id, *code_points));
}

}  // namespace kw::app
