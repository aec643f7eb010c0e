// duplicates: the library's copy groups side by side, with what tells the copies apart and the
// one fontconfig gives applications.
#include <oneapi/tbb/parallel_for.h>

#include "commands/command_table.h"
#include "commands/copies.h"
#include "commands/views.h"
#include "platform/activation.h"

namespace kw::app {
namespace {

// What the answer says of one copy, copied under the library lock.
struct Copy {
  std::string id;
  std::string path;
  std::uint32_t index = 0;
  std::string format;
  std::uint16_t glyph_count = 0;
  // Empty when the library keeps no stamp for this path; it is then written as null.
  std::optional<std::uint64_t> size;
  bool on = false;
  bool system = false;
  bool is_protected = false;
  bool seen = false;         // by the library's rule, until fontconfig says
  std::size_t bytes = 0;     // the position of the first copy with its bytes
  library::Edition edition;  // read with no lock held
  bool given = false;        // the copy fontconfig gives applications
};

struct Group {
  library::CopyKind kind = library::CopyKind::identical;
  std::string family;
  std::string style;
  std::string postscript;
  std::vector<Copy> copies;
  std::optional<platform::ManagerPick> pick;
};

// Builds one copy from the face while the caller holds the library lock; seen starts from the
// library's own rule and ask_fontconfig may overwrite it later.
Copy copy_of(const library::Library& library, const library::Face& face, bool on) {
  const auto* stamp = known_stamp(library, face.path);
  Copy copy;
  copy.id = face.id;
  copy.path = face.path;
  copy.index = face.index;
  copy.format = library::format_label(face.format);
  copy.glyph_count = face.glyph_count;
  if (stamp) copy.size = stamp->size;
  copy.on = on;
  copy.system = face.system;
  copy.is_protected = face.is_protected;
  copy.seen = seen_by_applications(face, on);
  return copy;
}

// The library lock is held for this whole loop and released on return. A group's family, style and
// PostScript name come from its first face. found.bytes[k] pairs with found.faces[k]: for faces
// [7, 12, 3] with bytes [0, 0, 2], copies 0 and 1 share their bytes and copy 2 stands alone.
std::vector<Group> copy_groups(App& app) {
  auto library = app.library.lock();
  auto active = library::active_faces(*library);
  std::vector<Group> groups;
  for (const auto& found : library::copy_groups(*library)) {
    const library::Face& first = library->faces[found.faces.front()];
    Group group;
    group.kind = found.kind;
    group.family = first.family;
    group.style = first.style;
    group.postscript = first.postscript_name;
    for (std::size_t k = 0; k < found.faces.size(); ++k) {
      std::size_t i = found.faces[k];
      group.copies.push_back(copy_of(*library, library->faces[i], active[i]));
      group.copies.back().bytes = found.bytes[k];
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

// Reads the edition of each group's distinct bytes once, on the worker pool.
void read_editions(std::vector<Group>& groups) {
  // A copy is the first of its bytes when bytes equals its own position, so with bytes [0, 0, 2]
  // only copies 0 and 2 are read. Identical files are then read once.
  std::vector<Copy*> firsts;
  for (auto& group : groups) {
    for (std::size_t k = 0; k < group.copies.size(); ++k) {
      if (group.copies[k].bytes == k) firsts.push_back(&group.copies[k]);
    }
  }
  // Each task writes a different Copy, and the groups are not resized meanwhile, so the collected
  // pointers stay valid.
  tbb::parallel_for(std::size_t{0}, firsts.size(), [&](std::size_t n) {
    firsts[n]->edition = library::read_edition(firsts[n]->path, firsts[n]->index);
  });
  // This runs only after parallel_for has returned, so every first copy already holds its edition
  // to share.
  for (auto& group : groups) {
    for (auto& copy : group.copies) copy.edition = group.copies[copy.bytes].edition;
  }
}

// Asks fontconfig which copies applications find and which one it gives them.
void ask_fontconfig(std::vector<Group>& groups) {
  // Each group becomes one question whose faces follow the copies' order, so answer.listed[k] and
  // answer.picked both index copies[k].
  std::vector<platform::CopiesQuestion> questions;
  for (const auto& group : groups) {
    platform::CopiesQuestion question{group.family, group.style, {}};
    for (const auto& copy : group.copies) question.faces.emplace_back(copy.path, copy.index);
    questions.push_back(std::move(question));
  }
  auto answers = platform::ask_about_copies(questions);
  // When fontconfig cannot be asked, seen keeps the library's rule, given stays false and pick
  // stays empty.
  if (!answers) return;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    auto& answer = (*answers)[g];
    for (std::size_t k = 0; k < groups[g].copies.size(); ++k)
      groups[g].copies[k].seen = answer.listed[k];
    if (answer.picked) groups[g].copies[*answer.picked].given = true;
    groups[g].pick = std::move(answer.pick);
  }
}

// The fields whose values are not the same for every copy.
std::vector<std::string_view> differences(const Group& group) {
  // Each field is compared copy by copy with the first copy, and its name is pushed at the first
  // mismatch. Names always come out in the order below, and a group of one copy gives none. For
  // optionals, an empty value against a set one counts as a difference.
  std::vector<std::string_view> out;
  auto differs = [&](std::string_view name, auto value) {
    for (const auto& copy : group.copies) {
      if (value(copy) != value(group.copies.front())) return out.push_back(name);
    }
  };
  differs("version", [](const Copy& c) { return c.edition.version; });
  differs("date", [](const Copy& c) { return c.edition.modified; });
  differs("size", [](const Copy& c) { return c.size; });
  differs("glyphCount", [](const Copy& c) { return c.glyph_count; });
  differs("format", [](const Copy& c) { return c.format; });
  return out;
}

// Writes null for an empty value; if constexpr picks string or number output at compile time.
template <typename T>
void write_optional(json::Writer& out, std::string_view key, const std::optional<T>& value) {
  out.key(key);
  if (!value) {
    out.null();
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.string(*value);
  } else {
    out.number(*value);
  }
}

// The path is split at its last slash: "/a.ttf" gives folder "/" and fileName "a.ttf". A path with
// no slash gives the whole path for both, because npos + 1 wraps to 0.
void write_copy(json::Writer& out, const Group& group, const Copy& copy, std::size_t k) {
  auto slash = copy.path.find_last_of('/');
  out.begin_object();
  out.key("id").string(copy.id);
  out.key("path").string(copy.path);
  out.key("folder").string(slash == 0 ? "/" : copy.path.substr(0, slash));
  out.key("fileName").string(copy.path.substr(slash + 1));
  write_optional(out, "version", copy.edition.version);
  write_optional(out, "date", copy.edition.modified);
  write_optional(out, "size", copy.size);
  out.key("format").string(copy.format);
  out.key("glyphCount").number(copy.glyph_count);
  out.key("on").boolean(copy.on);
  out.key("system").boolean(copy.system);
  out.key("protected").boolean(copy.is_protected);
  out.key("seen").boolean(copy.seen);
  out.key("given").boolean(copy.given);
  out.key("sameAs");
  // sameAs is null for the first copy of its bytes; any other copy names the id of that first
  // copy.
  copy.bytes == k ? out.null() : out.string(group.copies[copy.bytes].id);
  out.end_object();
}

void write_group(json::Writer& out, const Group& group) {
  out.begin_object();
  // The group is identified by its first copy's id.
  out.key("id").string(group.copies.front().id);
  out.key("kind").string(kind_name(group.kind));
  out.key("family").string(group.family);
  out.key("style").string(group.style);
  out.key("postscriptName").string(group.postscript);
  out.key("differs").begin_array();
  for (auto name : differences(group)) out.string(name);
  out.end_array();
  out.key("fontconfigGives");
  if (group.pick) {
    out.begin_object().key("file").string(group.pick->file);
    out.key("family").string(group.pick->family).key("style").string(group.pick->style);
    out.key("isACopy").boolean(group.pick->is_this).end_object();
  } else {
    out.null();
  }
  out.key("copies").begin_array();
  for (std::size_t k = 0; k < group.copies.size(); ++k) write_copy(out, group, group.copies[k], k);
  out.end_array();
  out.end_object();
}

// The files are read and fontconfig asked with no lock held.
std::string answer_duplicates(App& app, const Args&) {
  // Only copy_groups takes the library lock; the file reads and the fontconfig query run on the
  // copied groups.
  auto groups = copy_groups(app);
  read_editions(groups);
  ask_fontconfig(groups);
  json::Writer out;
  out.begin_object().key("groups").begin_array();
  for (const auto& group : groups) write_group(out, group);
  out.end_array().end_object();
  return out.take();
}

// The command takes no arguments.
constexpr Command kDuplicatesCommands[] = {
    {"duplicates", answer_duplicates, {}},
};

}  // namespace

std::span<const Command> duplicates_commands() { return kDuplicatesCommands; }

}  // namespace kw::app
