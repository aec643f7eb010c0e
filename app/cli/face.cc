// `kernwell face <file> [<index>]`: what the face reader makes of one font file, as JSON.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "commands/face_file.h"
#include "font/font.h"
#include "json/json.h"
#include "library/library.h"

namespace kw::app {
namespace {

// A height the face does not have is written as JSON null, not as 0.
void write_height(json::Writer& out, const std::optional<std::int16_t>& height) {
  if (height) {
    // The int16 is widened to int64 explicitly so that the matching number overload is chosen.
    out.number(std::int64_t{*height});
  } else {
    out.null();
  }
}

void write_info(json::Writer& out, const font::FaceInfo& info) {
  // Bitmap-only faces are reported with the route "loose", every other face with "harfbuzz".
  out.key("route").string(info.bitmap_only ? "loose" : "harfbuzz");
  out.key("family").string(info.family);
  out.key("style").string(info.style);
  out.key("fullName").string(info.full_name);
  out.key("postscriptName").string(info.postscript_name);
  out.key("format").string(library::format_name(info.format));
  out.key("glyphCount").number(info.glyph_count);
  out.key("unitsPerEm").number(info.units_per_em);
  out.key("weight").number(info.weight);
  out.key("width").number(info.width);
  out.key("italic").boolean(info.italic);
  out.key("monospaced").boolean(info.monospaced);
  out.key("variable").boolean(info.variable);
  out.key("bitmapOnly").boolean(info.bitmap_only);
  out.key("capHeight");
  write_height(out, info.cap_height);
  out.key("xHeight");
  write_height(out, info.x_height);
  out.key("axes").begin_array();
  for (const auto& axis : info.axes) library::write(out, axis);
  out.end_array();
  out.key("instances").begin_array();
  for (const auto& instance : info.instances) library::write(out, instance);
  out.end_array();
  out.key("tables").begin_array();
  for (const auto& tag : info.tables) out.string(tag);
  out.end_array();
  // Only the number of codepoints is printed, not the list itself.
  out.key("codepointCount").number(std::uint64_t{info.codepoints.size()});
}

// One face as an object: path, index, then the face's fields or the error message.
void write_result(json::Writer& out, std::string_view path, std::uint32_t index,
                  const font::FaceResult& result) {
  // A face that failed to read gets an "error" key in place of all its fields, still under its
  // path and index.
  out.begin_object();
  out.key("path").string(path);
  out.key("index").number(index);
  if (result.face) {
    write_info(out, *result.face);
  } else {
    out.key("error").string(result.error);
  }
  out.end_object();
}

// The whole text must be a number in range: "1x", "-1", an empty string and "4294967296" are all
// rejected.
bool parse_index(std::string_view text, std::uint32_t* index) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *index);
  return error == std::errc() && end == text.data() + text.size();
}

// When the writer refused a string that is not valid UTF-8, nothing is printed and the exit status
// is 1.
int print(const json::Writer& out) {
  if (!out.ok()) {
    std::fprintf(stderr, "kernwell face: a path or name is not valid UTF-8\n");
    return 1;
  }
  std::fwrite(out.text().data(), 1, out.text().size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

int face_subcommand(int argc, char** argv) {
  std::uint32_t index = 0;
  if (argc >= 1 && unknown_option("face", argv[0])) return 2;
  if (argc < 1 || argc > 2 || (argc == 2 && !parse_index(argv[1], &index))) {
    std::fprintf(stderr, "usage: kernwell face <file> [<index>]\n");
    return 2;
  }
  const std::string path = argv[0];
  json::Writer out;
  // With an index, one face is read. A file that cannot be read exits with 1, but a face that
  // fails to parse is reported in the JSON and exits with 0.
  if (argc == 2) {
    std::string error;
    auto bytes = read_whole_file(path, &error);
    if (!bytes) {
      std::fprintf(stderr, "kernwell face: %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    write_result(out, path, index, font::read_face(*bytes, path, index));
    return print(out);
  }
  // Without an index, every face in the file is listed, and each result's position in the vector
  // is used as its index.
  auto results = font::read_file_faces(path);
  if (!results) {
    std::fprintf(stderr, "kernwell face: %s: cannot be read\n", path.c_str());
    return 1;
  }
  out.begin_array();
  for (std::uint32_t i = 0; i < results->size(); ++i) write_result(out, path, i, (*results)[i]);
  out.end_array();
  return print(out);
}

}  // namespace kw::app
