#include "commands/views.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "commands/copies.h"
#include "commands/font_preview.h"

namespace kw::app {

bool is_system_internal(const library::Face& face) { return face.family.starts_with('.'); }

namespace {

constexpr std::string_view kPartialReason =
    "Some faces of this family are switched on and others off, so applications see only part "
    "of it. Switch the whole family on or off";

// Why a face needs attention, in words (reasons joined by "; "), or empty.
std::string attention_text(const std::string& conflict, bool partly_on) {
  std::string text = conflict;
  if (partly_on) {
    if (!text.empty()) text += "; ";
    text += kPartialReason;
  }
  return text;
}

// Each face's switched-on state as its family counts it: on when any of its copies is on, so
// that a family is never partly on by a copy left off.
std::vector<bool> on_with_copies(const CopyWords& words, std::vector<bool> active) {
  for (const auto& group : words.groups) {
    bool any = std::any_of(group.faces.begin(), group.faces.end(),
                           [&](std::size_t i) { return active[i]; });
    if (!any) continue;
    for (std::size_t i : group.faces) active[i] = true;
  }
  return active;
}

template <typename Number>
void append_number(std::string& out, Number value) {
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

template <typename Text>
void append_strings(std::string& out, const std::vector<Text>& items) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    json::append_string(out, items[i]);
  }
  out.push_back(']');
}

// The seconds a removal can be undone in the page.
constexpr std::uint64_t kUndoSeconds = 10;

// A version of a file as a short token: its size, times and inode, hashed (FNV-1a).
std::string stamp_token(std::uint64_t size, std::int64_t modified_ns, std::int64_t changed_ns,
                        std::uint64_t inode) {
  std::uint64_t hash = 14695981039346656037u;
  for (std::uint64_t value : {size, static_cast<std::uint64_t>(modified_ns),
                              static_cast<std::uint64_t>(changed_ns), inode}) {
    for (int shift = 0; shift < 64; shift += 8) {
      hash ^= (value >> shift) & 0xFF;
      hash *= 1099511628211u;
    }
  }
  char buffer[16];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, hash, 36).ptr;
  return std::string(buffer, end);
}

// The token of the file at `path`, from the stamp the last scan took of it (settled or not);
// empty when there is none.
std::string file_token(const library::Library& library, const std::string& path) {
  const auto* stamp = known_stamp(library, path);
  return stamp ? stamp_token(stamp->size, stamp->modified_ns, stamp->changed_ns, stamp->inode)
               : std::string();
}

// 10, or fewer seconds when KW_UNDO_SECONDS says so (tests need not wait the whole window).
std::uint64_t undo_seconds() {
  const char* text = std::getenv("KW_UNDO_SECONDS");
  if (!text) return kUndoSeconds;
  std::uint64_t seconds = 0;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, seconds);
  bool valid = error == std::errc{} && stop == end && seconds >= 1 && seconds <= kUndoSeconds;
  return valid ? seconds : kUndoSeconds;
}

// The copy group a face belongs to, as its view names it: the group's first face, how many
// faces it holds and their kind.
struct CopiesOf {
  const library::Face* first = nullptr;  // none: the face has no copies
  std::size_t count = 0;
  library::CopyKind kind = library::CopyKind::identical;
};

CopiesOf copies_of(const library::Library& library, const CopyWords& words, std::size_t i) {
  if (words.group_of[i] == 0) return {};
  const auto& group = words.groups[words.group_of[i] - 1];
  return {&library.faces[group.faces.front()], group.faces.size(), group.kind};
}

void append_copies(std::string& out, const CopiesOf& copies) {
  if (!copies.first) {
    out += "null";
    return;
  }
  out += "{\"group\":";
  json::append_string(out, copies.first->id);
  out += ",\"count\":";
  append_number(out, copies.count);
  out += ",\"kind\":";
  json::append_string(out, kind_name(copies.kind));
  out.push_back('}');
}

// A face's view, its switched-on state and its file's token already known. The snapshot holds
// one per face, so the keys are fixed text and the values go straight into the answer, in the
// Writer's form.
void append_face_view(std::string& out, const library::Face& face, bool active,
                      std::string_view stamp, const CopiesOf& copies) {
  out += "{\"id\":";
  json::append_string(out, face.id);
  out += ",\"path\":";
  json::append_string(out, face.path);
  out += ",\"index\":";
  append_number(out, face.index);
  out += ",\"family\":";
  json::append_string(out, face.family);
  out += ",\"style\":";
  json::append_string(out, face.style);
  out += ",\"format\":";
  json::append_string(out, library::format_label(face.format));
  out += ",\"weight\":";
  append_number(out, face.weight);
  out += ",\"italic\":";
  append_bool(out, face.italic);
  out += ",\"variable\":";
  append_bool(out, face.variable);
  out += ",\"active\":";
  append_bool(out, active);
  out += ",\"favourite\":";
  append_bool(out, face.favourite);
  out += ",\"system\":";
  append_bool(out, face.system);
  out += ",\"protected\":";
  append_bool(out, face.is_protected);
  out += ",\"monospaced\":";
  append_bool(out, face.monospaced);
  out += ",\"hidden\":";
  append_bool(out, is_system_internal(face));
  out += ",\"activatable\":";
  append_bool(out, face.format != library::Format::unsupported);
  out += ",\"glyphCount\":";
  append_number(out, face.glyph_count);
  out += ",\"languagesFull\":";
  append_strings(out, face.languages_full);
  out += ",\"languagesPartial\":";
  append_strings(out, face.languages_partial);
  out += ",\"scripts\":";
  append_strings(out, library::scripts(face));
  out += ",\"dateAdded\":";
  append_number(out, face.date_added);
  out += ",\"copies\":";
  append_copies(out, copies);
  out += ",\"stamp\":";
  json::append_string(out, stamp);
  out.push_back('}');
}

}  // namespace

const library::FileStamp* known_stamp(const library::Library& library, std::string_view path) {
  const auto& stamps = library.file_stamps;
  auto found = std::lower_bound(stamps.begin(), stamps.end(), path,
                                [](const library::FileStamp& stamp, std::string_view p) {
                                  return paths::compare(stamp.path, p) < 0;
                                });
  return found != stamps.end() && paths::same(found->path, path) ? &*found : nullptr;
}

void write_face_view(json::Writer& out, const library::Library& library,
                     const library::Face& face) {
  std::vector<bool> switched_on = library::active_faces(library);
  auto words = copy_words(library, switched_on);
  auto i = static_cast<std::size_t>(&face - library.faces.data());
  append_face_view(out.raw_value(), face, switched_on[i], file_token(library, face.path),
                   copies_of(library, words, i));
}

void write_snapshot(json::Writer& out, const library::Library& library, const Upkeep& upkeep) {
  std::vector<bool> switched_on = library::active_faces(library);
  auto words = copy_words(library, switched_on);
  auto partial = library::partially_active_families(library, on_with_copies(words, switched_on));
  std::unordered_set<std::string_view> partial_families(partial.begin(), partial.end());
  // Faces that need attention, with why, in the order of the faces; and the names in conflict.
  std::vector<std::pair<std::string_view, std::string>> attention;
  std::set<std::string_view> conflicts;
  for (std::size_t i = 0; i < library.faces.size(); ++i) {
    const auto& face = library.faces[i];
    auto text = attention_text(words.conflict[i], partial_families.contains(face.family));
    if (!text.empty()) attention.emplace_back(face.id, std::move(text));
    if (!words.conflict[i].empty() && !face.postscript_name.empty())
      conflicts.insert(face.postscript_name);
  }

  out.begin_object();
  out.key("faces").begin_array();
  std::uint64_t active = 0;
  std::unordered_set<std::string_view> family_names;
  std::string token;
  for (std::size_t i = 0; i < library.faces.size(); ++i) {
    const auto& face = library.faces[i];
    // A collection's faces follow each other: its file's token is found once.
    if (i == 0 || face.path != library.faces[i - 1].path) token = file_token(library, face.path);
    append_face_view(out.raw_value(), face, switched_on[i], token, copies_of(library, words, i));
    active += switched_on[i] ? 1 : 0;
    // A family's faces mostly follow each other: hashed once, not once per face.
    if (i == 0 || face.family != library.faces[i - 1].family) family_names.insert(face.family);
  }
  out.end_array();
  out.key("families").number(static_cast<std::uint64_t>(family_names.size()));
  out.key("active").number(active);
  out.key("watchedFolders").begin_array();
  for (const auto& folder : library.watched_folders) out.string(folder);
  out.end_array();
  out.key("conflicts").begin_array();
  for (const auto& name : conflicts) out.string(name);
  out.end_array();
  out.key("partiallyActive").begin_array();
  for (const auto& family : partial) out.string(family);
  out.end_array();
  out.key("needsAttention").begin_array();
  for (const auto& [id, text] : attention) out.string(id);
  out.end_array();
  // Why each of those faces needs attention, in words.
  out.key("attentionReasons").begin_object();
  for (const auto& [id, text] : attention) out.key(id).string(text);
  out.end_object();
  // A word on the copies of faces that need no action (a switched-off copy, the same font
  // twice).
  out.key("notes").begin_object();
  for (std::size_t i = 0; i < library.faces.size(); ++i) {
    if (!words.note[i].empty()) out.key(library.faces[i].id).string(words.note[i]);
  }
  out.end_object();
  out.key("activationSurvivesRestart").boolean(true);
  out.key("scanning").boolean(upkeep.scanning);
  out.key("watchLimitReached").boolean(upkeep.watch_limit_reached);
  out.key("namesLeftOut").number(upkeep.names_left_out);
  out.key("saveProblem");
  upkeep.save_problem ? out.string(*upkeep.save_problem) : out.null();
  out.key("previewCharacters").number(std::uint64_t{kMaxPreviewCharacters});
  out.key("undoSeconds").number(undo_seconds());
  out.end_object();
}

std::string change_event(const ChangeNote& note, std::string_view viewer) {
  json::Writer out;
  out.begin_object();
  out.key("generation").number(note.generation);
  out.key("fromElsewhere").boolean(note.origin != viewer);
  out.key("saveProblem");
  note.save_problem ? out.string(*note.save_problem) : out.null();
  out.key("summary").string(note.summary);
  out.end_object();
  return out.take();
}

std::string scan_event(const ScanNote& note) {
  json::Writer out;
  out.begin_object().key("scan").begin_object();
  out.key("running").boolean(note.running);
  out.key("read").number(note.read);
  out.key("total").number(note.total);
  out.end_object().end_object();
  return out.take();
}

std::vector<std::string> feed_events(FeedPosition& seen, const FeedNotes& notes,
                                     std::string_view viewer) {
  std::vector<std::string> events;
  if (notes.scan.sequence > seen.scan) {
    if (!notes.scan.running && notes.running.sequence > seen.scan)
      events.push_back(scan_event(notes.running));
    events.push_back(scan_event(notes.scan));
  }
  if (notes.change.generation > seen.change) events.push_back(change_event(notes.change, viewer));
  seen = {notes.change.generation, notes.scan.sequence};
  return events;
}

std::string snapshot(App& app) {
  json::Writer out;
  auto library = app.library.lock();
  out.reserve(library->faces.size() * 1024 + 4096);  // about 750 bytes a face
  Upkeep upkeep{app.scan.running, app.watch_limit_reached, app.names_left_out,
                app.save_problem(library)};
  write_snapshot(out, *library, upkeep);
  return out.take();
}

}  // namespace kw::app
