// Moving the user's own font files to the trash, and back (Undo).
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "commands/command_table.h"
#include "commands/installed.h"
#include "commands/views.h"
#include "platform/platform.h"
#include "state/log.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;

// Files one call may put back: as many as one call installs.
constexpr std::size_t kFilesAtMost = 10'000;

// The distinct files of the named faces, each with whether the system owns it.
std::map<std::string, bool> files_of(App& app, const std::vector<std::string>& ids) {
  std::set<std::string> wanted(ids.begin(), ids.end());
  std::map<std::string, bool> files;
  auto library = app.library.lock();
  for (const auto& face : library->faces) {
    if (wanted.contains(face.id)) files[face.path] = face.is_protected;
  }
  return files;
}

// "refused": each file with why it was left where it was.
void write_refused(json::Writer& out,
                   const std::vector<std::pair<std::string, std::string>>& refused) {
  out.key("refused").begin_array();
  for (const auto& [path, reason] : refused) {
    out.begin_object().key("path").string(path).key("reason").string(reason).end_object();
  }
  out.end_array();
}

// Moves the files of the named faces to the trash: only files in the user's home or font
// folder, never the system's. A switched-on file's entries go with it at the rescan that follows.
std::string answer_remove_from_disk(App& app, const Args& args) {
  auto ids = args.strings("ids");
  std::vector<std::string> own;
  for (auto folder : {platform::home_folder(), platform::user_font_folder()}) {
    if (folder) own.push_back(*folder);
  }
  std::vector<std::string> trashed;
  std::vector<std::pair<std::string, std::string>> refused;
  for (const auto& [path, system] : files_of(app, ids)) {
    auto holds = [&file = path](const std::string& folder) { return paths::inside(file, folder); };
    if (system || !std::any_of(own.begin(), own.end(), holds)) {
      refused.emplace_back(
          path, "is outside your home and font folders: only your own files go to the trash");
    } else if (auto problem = platform::move_to_trash(path)) {
      refused.emplace_back(path, *problem);
    } else {
      log_line("moved to the trash: " + path);
      trashed.push_back(path);
    }
  }
  if (!trashed.empty()) rescan_library(app, {});
  app.save();
  json::Writer out;
  out.begin_object().key("trashed").begin_array();
  for (const auto& path : trashed) out.string(path);
  out.end_array();
  write_refused(out, refused);
  out.key("snapshot").raw(snapshot(app)).end_object();
  return out.take();
}

// Puts font files moved to the trash back where they were (the Undo of remove_from_disk).
std::string answer_restore_from_trash(App& app, const Args& args) {
  auto paths = args.strings("paths");
  std::vector<std::pair<std::string, std::string>> refused;
  std::vector<std::string> restored;
  for (const auto& path : paths) {
    if (!library::is_font_file_name(path)) {
      refused.emplace_back(path, "is not a font file");
    } else if (auto problem = platform::restore_from_trash(path)) {
      refused.emplace_back(path, *problem);
    } else {
      log_line("restored from the trash: " + path);
      restored.push_back(path);
    }
  }
  if (!restored.empty()) rescan_library(app, {});
  // Back in a folder fontconfig reads, they are on for applications again.
  std::vector<std::string> visible = restored;
  std::erase_if(visible, [](const std::string& path) {
    return !seen_by_fontconfig(fs::path(path).parent_path().string());
  });
  if (!visible.empty()) switch_on(app, visible);
  app.save();
  json::Writer out;
  out.begin_object().key("restored").number(std::uint64_t{restored.size()});
  write_refused(out, refused);
  out.key("snapshot").raw(snapshot(app)).end_object();
  return out.take();
}

constexpr Command kTrashCommands[] = {
    {"remove_from_disk", answer_remove_from_disk, {{"ids", ArgType::strings}}, true},
    {"restore_from_trash",
     answer_restore_from_trash,
     {{"paths", ArgType::strings, kFilesAtMost}},
     true},
};

}  // namespace

std::span<const Command> trash_commands() { return kTrashCommands; }

}  // namespace kw::app
