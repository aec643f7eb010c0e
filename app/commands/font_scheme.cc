// The kwfont scheme: a face's bytes by id, looked up under the library lock and read without it.
#include "commands/font_scheme.h"

#include <unistd.h>

#include <cstring>

#include "commands/face_file.h"
#include "font/font.h"
#include "state/log.h"

namespace kw::app {
namespace {

bool is_collection(const files::OpenFile& file) {
  char tag[4];
  return ::pread(file.fd.get(), tag, sizeof tag, 0) == sizeof tag &&
         std::memcmp(tag, "ttcf", sizeof tag) == 0;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> serve_font(App& app, std::string_view id) {
  auto data = open_font(app, id);
  if (!data) return std::nullopt;
  if (!data->file.is_open()) return std::move(data->rebuilt);
  return read_open(data->file);  // a failure here is as rare as one at the open
}

// A file above font::kLargestFontFile (512 MiB, twice the largest fonts made) is refused
// unread; a collection is read whole, to cut its face out, and any other file is left unread.
std::optional<FontData> open_font(App& app, std::string_view id) {
  auto opened = open_face(app, id, "serve_font");
  if (!opened) return std::nullopt;
  if (!is_collection(opened->file)) return FontData{std::move(opened->file), {}};
  std::string problem;
  auto bytes = read_open(opened->file, &problem);
  if (!bytes) {
    log_line("serve_font: cannot read " + opened->face.path + ": " + problem);
    return std::nullopt;
  }
  auto single = font::extract_face(*bytes, opened->face.index);
  FontData data;
  data.rebuilt = single ? std::move(*single) : std::move(*bytes);
  return data;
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
  response.headers = font_headers();
  response.body = std::move(*bytes);
  return response;
}

std::vector<std::pair<std::string, std::string>> font_headers() {
  return {{"Content-Type", "font/ttf"},
          {"Cache-Control", "max-age=86400"},
          {"Access-Control-Allow-Origin", "*"}};
}

}  // namespace kw::app
