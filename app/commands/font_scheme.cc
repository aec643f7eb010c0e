// The kwfont scheme: a face's bytes by id, looked up under the library lock and read without it.
#include "commands/font_scheme.h"

#include "commands/face_file.h"
#include "font/font.h"

namespace kw::app {

std::optional<std::vector<std::uint8_t>> serve_font(App& app, std::string_view id) {
  // A file above font::kLargestFontFile (512 MiB, twice the largest fonts made) is refused unread.
  auto file = face_file(app, id, "serve_font");
  if (!file) return std::nullopt;
  if (auto single = font::extract_face(file->bytes, file->face.index)) return single;
  return std::move(file->bytes);
}

FontResponse handle_font_request(App& app, std::string_view path) {
  path = path.substr(0, path.find('?'));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return font_response(serve_font(app, path));
}

FontResponse font_response(std::optional<std::vector<std::uint8_t>> bytes) {
  FontResponse response;
  if (!bytes) return response;
  response.status = 200;
  response.headers = {{"Content-Type", "font/ttf"},
                      {"Cache-Control", "max-age=86400"},
                      {"Access-Control-Allow-Origin", "*"}};
  response.body = std::move(*bytes);
  return response;
}

}  // namespace kw::app
