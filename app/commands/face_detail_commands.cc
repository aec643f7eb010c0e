// What one face holds beyond the list (names, licence, embedding, features, axes and named
// instances, its coverage of the languages, every character) and the search for the faces that
// map given characters.
#include "commands/command_table.h"
#include "commands/face_file.h"
#include "font/font.h"
#include "language/coverage.h"
#include "language/language.h"

namespace kw::app {
namespace {

// A missing text is written as null rather than as an empty string.
void write_text(json::Writer& out, std::string_view key, const std::optional<std::string>& text) {
  out.key(key);
  if (text) {
    out.string(*text);
  } else {
    out.null();
  }
}

std::string_view usage_words(font::Embedding usage) {
  switch (usage) {
    case font::Embedding::installable:
      return "Installable: may be embedded and installed for good";
    case font::Embedding::restricted:
      return "Restricted: may not be embedded without the owner's permission";
    case font::Embedding::preview_and_print:
      return "Preview and print: may be embedded to view and print a document, not to edit it";
    case font::Embedding::editable:
      return "Editable: may be embedded to view, print and edit a document";
  }
  // Reached only for a value outside the four listed, which then gets empty words.
  return "";
}

// The stable name the JSON carries; usage_words gives the sentence shown beside it.
std::string_view usage_name(font::Embedding usage) {
  switch (usage) {
    case font::Embedding::installable:
      return "installable";
    case font::Embedding::restricted:
      return "restricted";
    case font::Embedding::preview_and_print:
      return "preview_and_print";
    case font::Embedding::editable:
      return "editable";
  }
  return "";
}

// Embedding is null when the font states no rights. limits joins the two restriction sentences
// with a space and stays empty when neither flag is set.
void write_embedding(json::Writer& out, const std::optional<font::EmbeddingRights>& rights) {
  out.key("embedding");
  if (!rights) {
    out.null();
    return;
  }
  out.begin_object();
  out.key("usage").string(usage_name(rights->usage));
  out.key("words").string(usage_words(rights->usage));
  out.key("noSubsetting").boolean(rights->no_subsetting);
  out.key("bitmapOnly").boolean(rights->bitmap_only);
  std::string limits;
  if (rights->no_subsetting) limits = "The whole font must be embedded, never a subset.";
  if (rights->bitmap_only) {
    if (!limits.empty()) limits += " ";
    limits += "Only its bitmaps may be embedded, not its outlines.";
  }
  out.key("limits").string(limits);
  out.end_object();
}

// name is the known name for the tag from font::feature_name, and ownName the name the font itself
// gives; either may be null.
void write_features(json::Writer& out, const std::vector<font::Feature>& features) {
  out.key("features").begin_array();
  for (const auto& feature : features) {
    out.begin_object();
    out.key("tag").string(feature.tag);
    write_text(out, "name", font::feature_name(feature.tag));
    write_text(out, "ownName", feature.own_name);
    out.end_object();
  }
  out.end_array();
}

// Answers "null" when the face is unknown, its file cannot be read or its details cannot be
// parsed. Axes and instances come from the library's record of the face, while the name texts come
// from the bytes just read.
std::string answer_face_details(App& app, const Args& args) {
  const std::string id = args.string("id");
  auto file = face_file(app, id, "face_details");
  if (!file) return "null";
  auto details = font::read_face_details(file->bytes, file->face.index);
  if (!details) return "null";
  json::Writer out;
  out.begin_object();
  out.key("axes").begin_array();
  for (const auto& axis : file->face.axes) library::write(out, axis);
  out.end_array().key("instances").begin_array();
  for (const auto& instance : file->face.instances) library::write(out, instance);
  out.end_array();
  out.key("postscriptName").string(file->face.postscript_name);
  write_text(out, "version", details->version);
  write_text(out, "designer", details->designer);
  write_text(out, "designerUrl", details->designer_url);
  write_text(out, "manufacturer", details->manufacturer);
  write_text(out, "vendorId", details->vendor_id);
  write_text(out, "vendorUrl", details->vendor_url);
  write_text(out, "copyright", details->copyright);
  write_text(out, "trademark", details->trademark);
  write_text(out, "description", details->description);
  write_text(out, "licence", details->licence);
  write_text(out, "licenceUrl", details->licence_url);
  write_embedding(out, details->embedding);
  write_features(out, details->features);
  out.end_object();
  // A writer that reports itself not ok gives "null" instead of partial JSON.
  return out.ok() ? out.take() : "null";
}

// The face's coverage of every language and the characters of `sample` it lacks.
std::string answer_coverage_for(App& app, const Args& args) {
  const std::string id = args.string("id");
  const std::string sample = args.string("sample");
  auto file = face_file(app, id, "coverage_for");
  if (!file) return "null";
  // The code points are read from the file's current bytes rather than taken from the library's
  // record.
  auto face = read_face_again(*file, "coverage_for");
  if (!face) return "null";
  coverage::CoverageReport report{coverage::evaluate_all(face->codepoints),
                                  coverage::missing_in_text(sample, face->codepoints)};
  json::Writer out;
  coverage::write(out, report);
  return out.take();
}

void write_range(json::Writer& out, const library::CodepointRange& range) {
  // Each range is written as a two-element array [first, second], widened to 64 bits for the
  // number writer.
  out.begin_array().number(std::uint64_t{range.first}).number(std::uint64_t{range.second});
  out.end_array();
}

std::string answer_characters_of(App& app, const Args& args) {
  const std::string id = args.string("id");
  auto file = face_file(app, id, "characters_of");
  if (!file) return "null";
  auto face = read_face_again(*file, "characters_of");
  if (!face) return "null";
  json::Writer out;
  out.begin_object();
  // count is every mapped character; each block repeats its own count beside its ranges.
  out.key("count").number(std::uint64_t{face->codepoints.size()});
  out.key("blocks").begin_array();
  for (const auto& block : language::blocks_of(face->codepoints)) {
    out.begin_object().key("name").string(block.name).key("count").number(block.count);
    out.key("ranges").begin_array();
    for (const auto& range : block.ranges) write_range(out, range);
    out.end_array().end_object();
  }
  out.end_array().end_object();
  return out.take();
}

std::string answer_character_name(App&, const Args& args) {
  const std::uint64_t codepoint = args.unsigned_integer("codepoint");
  // Bounded before the cast, so the 32-bit cast never truncates; 0x110000 is refused with an
  // ArgumentError.
  if (codepoint > 0x10FFFF) throw ArgumentError{"codepoint", "is beyond Unicode (U+10FFFF)"};
  auto name = language::character_name(static_cast<std::uint32_t>(codepoint));
  json::Writer out;
  if (name) {
    out.string(*name);
  } else {
    out.null();
  }
  return out.take();
}

// The index for the library as it is now: built on first use (and after each scan) with the
// library lock held only to copy where the faces are.
const library::CodepointIndex& current_index(App& app, Guarded<CharacterIndex>::Access& held) {
  // The index is rebuilt only when face_changes has moved since it was built. Only the face
  // locations are copied under the library lock, and the slow build runs after that lock is
  // released while the caller still holds the characters lock. The generation stored is the one
  // read under the lock, so a scan finishing during the build leaves it stale and the next call
  // builds again.
  std::vector<library::FaceLocation> faces;
  std::uint64_t generation = 0;
  {
    auto library = app.library.lock();
    generation = app.face_changes;
    if (held->index && held->generation == generation) return *held->index;
    faces.reserve(library->faces.size());
    for (const auto& face : library->faces) faces.push_back({face.id, face.path, face.index});
  }
  held->index = library::CodepointIndex::build(faces);
  held->generation = generation;
  return *held->index;
}

std::string answer_faces_with_characters(App& app, const Args& args) {
  const std::string text = args.string("text");
  auto query = library::parse_character_query(text);
  json::Writer out;
  out.begin_object();
  // A query that does not parse answers only {"error": ...}, with no ranges or ids.
  if (!query.error.empty()) {
    out.key("error").string(query.error).end_object();
    return out.take();
  }
  out.key("ranges").begin_array();
  for (const auto& range : query.ranges) write_range(out, range);
  out.end_array();
  // The characters lock stays held until the ids are written, which keeps the reference from
  // current_index valid.
  auto held = app.characters.lock();
  out.key("ids").begin_array();
  for (const auto& id : current_index(app, held).faces_mapping(query.ranges)) out.string(id);
  out.end_array().end_object();
  return out.take();
}

// kTextBytesAtMost bounds both free-text arguments, the coverage sample and the character query.
constexpr Command kFaceDetailCommands[] = {
    {"face_details", answer_face_details, {{"id", ArgType::string}}},
    {"coverage_for",
     answer_coverage_for,
     {{"id", ArgType::string}, {"sample", ArgType::string, kTextBytesAtMost}}},
    {"characters_of", answer_characters_of, {{"id", ArgType::string}}},
    {"character_name", answer_character_name, {{"codepoint", ArgType::unsigned_integer}}},
    {"faces_with_characters",
     answer_faces_with_characters,
     {{"text", ArgType::string, kTextBytesAtMost}}},
};

}  // namespace

std::span<const Command> face_detail_commands() { return kFaceDetailCommands; }

}  // namespace kw::app
