// What the system shows of one switched file, and keeping the entries in step with the files.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "base/paths.h"
#include "fontconfig_manager.h"
#include "fontconfig_view.h"
#include "platform/activation.h"
#include "platform/platform.h"
#include "reject_list.h"
#include "xdg.h"

namespace kw::platform {
namespace {

namespace fs = std::filesystem;
using fontconfig::EntryKind;

// The system's font folders that Flatpak shares with its applications.
const std::vector<std::string> kSharedSystemFolders = {"/usr/share/fonts",
                                                       "/usr/local/share/fonts"};

std::string normal(const std::string& path) { return fs::path(path).lexically_normal().string(); }

// The absolute path as the switch takes it, which also names its entry.
std::string absolute(const std::string& path) {
  std::error_code error;
  return fs::absolute(path, error).string();
}

bool is_regular(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Flatpak shares the first of the user's font folders that exists, and only that one.
std::optional<std::string> shared_user_folder() {
  for (const std::string& folder : xdg::user_font_directories()) {
    std::error_code error;
    if (fs::is_directory(folder, error)) return normal(folder);
  }
  return std::nullopt;
}

bool in_shared_folder(const std::string& path, const std::optional<std::string>& user_folder) {
  if (user_folder && paths::inside(path, *user_folder)) return true;
  for (const std::string& folder : kSharedSystemFolders) {
    if (paths::inside(path, folder)) return true;
  }
  return false;
}

std::string kind_name(EntryKind kind) {
  switch (kind) {
    case EntryKind::hard_link:
      return "hard link";
    case EntryKind::copy:
      return "copy";
    case EntryKind::symbolic_link:
      return "symbolic link";
    case EntryKind::none:
      break;
  }
  return "";
}

// Whether the file is on as fontconfig holds it: in a font folder it reads of its own (the
// user's or the system's), unless a reject entry names it, whatever the library recorded;
// elsewhere as the library holds it.
bool switched_on(const std::string& target, const fontconfig::UserFolders& folders,
                 bool library_on) {
  std::string path = normal(target);
  auto font_folders = system_font_directories();
  bool own = std::any_of(font_folders.begin(), font_folders.end(), [&](const std::string& folder) {
    return paths::inside(path, normal(folder));
  });
  if (!own) return library_on;
  fontconfig::RejectList rejects(folders.rejects);
  return rejects.load() || !rejects.contains(path);
}

// Why sandboxed applications see the file differently from the switch; empty when they agree.
std::string sandbox_note(const std::string& target, const fontconfig::UserFolders& folders,
                         const fontconfig::Entry& entry, bool on, bool sees) {
  auto shared = shared_user_folder();
  if (on && !sees) {
    if (entry.kind == EntryKind::symbolic_link) {
      return "it is switched on through a symbolic link made by an earlier version, which "
             "sandboxed applications cannot follow: switch it off and on again to replace it";
    }
    if (fontconfig::in_user_folders(folders, target) && shared) {
      return "sandboxed applications see only " + *shared +
             ", not the font folder this file is in: move it there";
    }
    return "it lies outside the font folders shared with sandboxed applications";
  }
  if (!on && sees) {
    if (entry.kind != EntryKind::none) return "its entry " + entry.path + " is still there";
    return "it is switched off by a reject entry in your fontconfig configuration, which "
           "sandboxed applications do not read: they still show it";
  }
  return "";
}

// Makes the entry of one switched-on file current, or removes it when the file can no longer
// be held (a hard link grown in place past any font is the same file, and goes too); whether it
// changed.
bool follow(fontconfig::LinkFolder& links, const std::string& target) {
  fontconfig::Entry entry = links.inspect(target);
  if (entry.kind == EntryKind::none) return false;
  fontconfig::HeldFile file = fontconfig::hold(target);
  if (file.held() && entry.current && entry.kind != EntryKind::symbolic_link) return false;
  bool changed = false;
  if (file.held() && !links.place(target, file, changed)) return changed;
  links.remove(target, changed);
  return changed;
}

}  // namespace

VisibilityReport inspect(const std::string& path, std::uint32_t index, const std::string& family,
                         const std::string& style, bool on) {
  VisibilityReport report;
  report.manager = "fontconfig";
  std::string target = absolute(path);
  fontconfig::UserFolders folders = fontconfig::user_folders();
  std::unique_lock lock(fontconfig::batch_mutex());
  fontconfig::Entry entry =
      folders.links.path().empty() ? fontconfig::Entry{} : folders.links.inspect(target);
  if (entry.kind != EntryKind::none) {
    report.entry =
        ActivationEntry{kind_name(entry.kind), entry.path, entry.current, entry.disk_bytes};
  }
  report.on = switched_on(target, folders, on);
  fontconfig::FreshConfig fresh;
  for (const std::string& listed : fontconfig::listed_paths(folders, target)) {
    if (fresh.files().contains(listed)) report.listed_as.push_back(listed);
  }
  report.listed = !report.listed_as.empty();
  if (auto pick = fresh.pick(family, style)) {
    bool mine = std::find(report.listed_as.begin(), report.listed_as.end(), pick->file) !=
                report.listed_as.end();
    report.pick = ManagerPick{pick->file, pick->index, pick->family, pick->style,
                              mine && pick->index == index};
  }
  lock.unlock();
  auto shared = shared_user_folder();
  bool own_seen = is_regular(target) && in_shared_folder(normal(target), shared);
  bool entry_seen = entry.kind == EntryKind::hard_link || entry.kind == EntryKind::copy;
  report.sandbox_sees = own_seen || (entry_seen && in_shared_folder(entry.path, shared));
  report.sandbox_note = sandbox_note(target, folders, entry, report.on, report.sandbox_sees);
  report.restart = applications_to_restart();
  return report;
}

// Each switched-on entry is made current again from the file held; one whose file can no longer
// be held (gone, a link, not a regular file, too large) goes, as does anything in the folder that
// is not a regular file. Symbolic links from earlier versions are replaced: fontconfig would
// follow them to whatever their targets become. The caches are rebuilt when an entry changed,
// or when a hard-linked file changed in place since fontconfig last read it.
void follow_files(const std::vector<std::string>& gone, const std::vector<std::string>& on) {
  fontconfig::UserFolders folders = fontconfig::user_folders();
  if (folders.links.path().empty()) return;
  std::lock_guard lock(fontconfig::batch_mutex());
  bool changed = false;
  for (const std::string& path : gone) {
    bool removed = false;
    folders.links.remove(absolute(path), removed);
    changed |= removed;
  }
  for (const std::string& path : on) changed |= follow(folders.links, absolute(path));
  changed |= folders.links.remove_strays();
  const std::string& folder = folders.links.path();
  if (changed) {
    fontconfig::refresh_caches({fs::path(folder).parent_path().string(), folder});
  } else if (auto written = fontconfig::cache_time(folder);
             written && folders.links.changed_since(*written)) {
    fontconfig::rebuild_cache(folder);
  }
}

}  // namespace kw::platform
