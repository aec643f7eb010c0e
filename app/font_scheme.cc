// The kwfont scheme: a face's bytes by id, looked up under the library lock and read without it.
#include "font_scheme.h"

#include <algorithm>

#include "files.h"
#include "font/font.h"
#include "log.h"

namespace kw::app {

std::optional<std::vector<std::uint8_t>> serve_font(App& app, std::string_view id) {
  std::string path;
  std::uint32_t index = 0;
  {
    auto library = app.library.lock();
    if (library.damaged()) {
      log_line("serve_font: the library lock was poisoned");
      return std::nullopt;
    }
    auto& faces = library->faces;
    auto found =
        std::find_if(faces.begin(), faces.end(), [&](const auto& f) { return f.id == id; });
    if (found == faces.end()) {
      log_line("serve_font: no face with id " + std::string(id));
      return std::nullopt;
    }
    path = found->path;
    index = found->index;
  }
  std::string error;
  // A file above font::kLargestFontFile (512 MiB, twice the largest fonts made) is refused unread.
  auto bytes = read_whole_file(path, &error);
  if (!bytes) {
    log_line("serve_font: cannot read " + path + ": " + error);
    return std::nullopt;
  }
  if (auto single = font::extract_face(*bytes, index)) return single;
  return bytes;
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
