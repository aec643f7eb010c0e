// The commands that change the library: rescan, watched folders, favourites, switching files
// on and off.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "commands/command_table.h"
#include "commands/views.h"
#include "platform/activation.h"
#include "platform/platform.h"
#include "state/file_names.h"
#include "state/log.h"
#include "state/stored_file.h"

namespace kw::app {
namespace {

// Marks a scan as running for its lifetime, from the first file found to the merge, and tells
// the pages how far it has got when it reads files (at once, every kProgressEvery, and at its
// end), so that they show it whoever started it.
class Scanning {
 public:
  static constexpr std::chrono::milliseconds kProgressEvery{250};

  explicit Scanning(App& app) : app_(app) {
    app_.scan.read = 0;
    app_.scan.total = 0;
    app_.scan.running = true;
    reporter_ = std::thread([this] { report(); });
  }
  ~Scanning() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    woken_.notify_all();
    reporter_.join();
    app_.scan.running = false;
    std::uint64_t read = app_.scan.read, total = app_.scan.total;
    if (total == 0) return;
    // A scan quicker than the reporter still tells what it read.
    if (!told_) app_.changes.publish_scan(true, read, total);
    app_.changes.publish_scan(false, read, total);
  }
  Scanning(const Scanning&) = delete;
  Scanning& operator=(const Scanning&) = delete;

 private:
  // Publishes the count whenever it moved since the last time, once there are files to read.
  void report() {
    std::uint64_t last_read = 0, last_total = 0;
    std::unique_lock lock(mutex_);
    while (!done_) {
      std::uint64_t read = app_.scan.read, total = app_.scan.total;
      if (total > 0 && (read != last_read || total != last_total || !told_)) {
        app_.changes.publish_scan(true, read, total);
        told_ = true;
        last_read = read;
        last_total = total;
      }
      woken_.wait_for(lock, told_ ? kProgressEvery : kProgressEvery / 10);
    }
  }

  App& app_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool done_ = false;
  bool told_ = false;  // by the reporter, read after it has ended
  std::thread reporter_;
};

// What a rescan changed, as the status bar says it ("3 fonts added, 1 removed"), or nothing.
std::string change_summary(const library::ScanChanges& changes) {
  std::string summary;
  auto say = [&](std::size_t count, const char* what) {
    if (count == 0) return;
    if (summary.empty()) {
      summary = std::to_string(count) + (count == 1 ? " font " : " fonts ") + what;
    } else {
      summary += ", " + std::to_string(count) + " " + what;
    }
  };
  say(changes.added, "added");
  say(changes.removed, "removed");
  say(changes.updated, "read again");
  return summary;
}

// The font files of the folders, those whose names are not valid UTF-8 left out; the library
// keeps those (all of them, also when only `scope` is looked at), and each is logged once,
// when it is first left out.
std::vector<std::string> font_files(App& app, const std::vector<std::string>& folders,
                                    const std::vector<std::string>& scope, bool& left_out_changed) {
  auto files =
      library::find_font_files(scope.empty() ? folders : scope, platform::activation_folders());
  auto left_out = take_non_utf8(files);
  std::vector<std::string> newly;
  {
    auto library = app.library.lock();
    std::size_t before = library->names_left_out.size();
    newly = keep_left_out(library->names_left_out, left_out, scope);
    left_out_changed = !newly.empty() || library->names_left_out.size() != before;
    app.names_left_out = library->names_left_out.size();
  }
  for (const auto& name : newly)
    log_line("left out of the scan, its name is not valid UTF-8: " + name);
  return files;
}

// The scope a rescan may keep to: folders inside the watched ones, none inside another; or
// none (every watched folder) when one of them is not inside a watched folder.
std::vector<std::string> narrowed(std::vector<std::string> scope,
                                  const std::vector<std::string>& folders) {
  auto watched = [&](const std::string& folder) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& f) { return paths::inside(folder, f); });
  };
  if (!std::all_of(scope.begin(), scope.end(), watched)) return {};
  std::sort(scope.begin(), scope.end(), paths::Less{});
  std::vector<std::string> outermost;
  for (auto& folder : scope) {
    if (outermost.empty() || !paths::inside(folder, outermost.back()))
      outermost.push_back(std::move(folder));
  }
  return outermost;
}

// Switched-on files that can be on no longer (gone, replaced by a link or by anything but a
// regular file, grown past any font) leave the set, each with a line in the log, and are named
// in `gone`.
void forget_vanished(library::PathSet& activated, std::vector<std::string>& gone) {
  std::erase_if(activated, [&](const std::string& path) {
    auto problem = platform::cannot_stay_on(path);
    if (problem) {
      log_line("switched off " + path + ": " + *problem);
      gone.push_back(path);
    }
    return problem.has_value();
  });
}

// A rescan the library refuses: what it found would make the library larger than it can be.
struct LibraryFull : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Rescans and answers the snapshot; saves when the rescan changed the library or the caller
// changed what it stores before (the folder list, which a rescan may leave as it found it).
std::string rescan(App& app, bool changed_before = false) {
  if (rescan_library(app, {}).to_save || changed_before) app.save();
  return snapshot(app);
}

std::string answer_rescan(App& app, const Args&) { return rescan(app); }

// Rescans after a change of the folder list made in memory; when the library refuses what the
// rescan found, `undo` takes the change back (saved again, as a save of another command may
// have taken it meanwhile) and the refusal, with `undone` said, reaches the caller.
std::string rescan_or_undo(App& app, bool changed,
                           const std::function<void(library::Library&)>& undo,
                           const std::string& undone) {
  try {
    return rescan(app, changed);
  } catch (const LibraryFull& refusal) {
    if (changed) {
      undo(*app.library.lock());
      app.save();
    }
    throw LibraryFull(refusal.what() + ("; " + undone));
  }
}

// Answers at once, without the library lock, so it can be asked while a scan runs.
std::string answer_scan_progress(App& app, const Args&) {
  json::Writer out;
  out.begin_object();
  out.key("running").boolean(app.scan.running);
  out.key("read").number(app.scan.read.load());
  out.key("total").number(app.scan.total.load());
  out.end_object();
  return out.take();
}

// A folder to watch must be named by its full path and exist: a relative path would depend
// on where the program was started, and a typing error would watch nothing.
void check_folder(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::path(path).is_absolute()) {
    throw ArgumentError{"path", "must be a full path, starting with /"};
  }
  if (!std::filesystem::is_directory(path, error)) {
    throw ArgumentError{"path", "is not a folder on this computer"};
  }
}

std::string answer_add_folder(App& app, const Args& args) {
  std::string path = args.string("path");
  check_folder(path);
  bool added = false;
  {
    auto library = app.library.lock();
    auto& folders = library->watched_folders;
    bool watched = std::any_of(folders.begin(), folders.end(),
                               [&](const std::string& f) { return paths::same(f, path); });
    if (!watched) folders.push_back(path);
    added = !watched;
  }
  return rescan_or_undo(
      app, added, [&](library::Library& library) { std::erase(library.watched_folders, path); },
      "the folder is not added");
}

// The faces that leave the library when `folder` is no longer watched: inside it and inside
// no other watched folder.
std::vector<const library::Face*> faces_leaving(const library::Library& library,
                                                const std::string& folder) {
  std::vector<const library::Face*> leaving;
  for (const auto& face : library.faces) {
    if (!paths::inside(face.path, folder)) continue;
    bool kept = std::any_of(library.watched_folders.begin(), library.watched_folders.end(),
                            [&](const std::string& f) {
                              return !paths::same(f, folder) && paths::inside(face.path, f);
                            });
    if (!kept) leaving.push_back(&face);
  }
  return leaving;
}

// Of those, the switched-on faces the user can switch off.
std::vector<const library::Face*> switched_on(std::vector<const library::Face*> faces,
                                              const library::Library& library) {
  std::erase_if(faces, [&](const library::Face* face) {
    return face->is_protected || !library::is_active(library, *face);
  });
  return faces;
}

std::string answer_folder_summary(App& app, const Args& args) {
  std::string path = args.string("path");
  auto library = app.library.lock();
  auto leaving = faces_leaving(*library, path);
  auto on = switched_on(leaving, *library);
  json::Writer out;
  out.begin_object().key("faces").number(std::uint64_t{leaving.size()});
  out.key("active").number(std::uint64_t{on.size()}).key("activeIds").begin_array();
  for (const library::Face* face : on) out.string(face->id);
  // The faces that would leave.
  out.end_array().key("ids").begin_array();
  for (const library::Face* face : leaving) out.string(face->id);
  // What Undo gives back besides the folder: the favourites (and the switched-on faces above);
  // a face's id stays the same when its folder is added again.
  out.end_array().key("favouriteIds").begin_array();
  for (const library::Face* face : leaving) {
    if (face->favourite) out.string(face->id);
  }
  out.end_array().end_object();
  return out.take();
}

std::string answer_remove_folder(App& app, const Args& args) {
  std::string path = args.string("path");
  std::size_t on = 0, place = 0;
  bool removed = false;
  {
    auto library = app.library.lock();
    // Removing the folder would leave its switched-on fonts on with nothing left to switch
    // them off: they are switched off first (set_active), or the folder stays.
    on = switched_on(faces_leaving(*library, path), *library).size();
    auto& folders = library->watched_folders;
    auto found = std::find_if(folders.begin(), folders.end(),
                              [&](const std::string& f) { return paths::same(f, path); });
    if (on == 0 && found != folders.end()) {
      place = static_cast<std::size_t>(found - folders.begin());
      path = *found;
      std::erase_if(folders, [&](const std::string& f) { return paths::same(f, path); });
      removed = true;
    }
  }
  if (on > 0) {
    throw ArgumentError{
        "path", "holds " + std::to_string(on) + " switched-on fonts: switch them off first"};
  }
  return rescan_or_undo(
      app, removed,
      [&](library::Library& library) {
        auto& folders = library.watched_folders;
        folders.insert(
            folders.begin() + static_cast<std::ptrdiff_t>(std::min(place, folders.size())), path);
      },
      "the folder is still watched");
}

std::string answer_set_favourite(App& app, const Args& args) {
  auto ids = args.strings("ids");
  bool favourite = args.boolean("favourite");
  {
    std::set<std::string> wanted(ids.begin(), ids.end());
    auto library = app.library.lock();
    for (auto& face : library->faces) {
      if (wanted.contains(face.id)) face.favourite = favourite;
    }
  }
  app.save();
  return snapshot(app);
}

// The distinct files of the named faces that may be switched: not protected, not unsupported.
std::vector<std::string> switchable_files(App& app, const std::vector<std::string>& ids) {
  std::set<std::string> wanted(ids.begin(), ids.end());
  library::PathSet files;
  auto library = app.library.lock();
  for (const auto& face : library->faces) {
    if (wanted.contains(face.id) && !face.is_protected &&
        face.format != library::Format::unsupported) {
      files.insert(face.path);
    }
  }
  return {files.begin(), files.end()};
}

std::string answer_set_active(App& app, const Args& args) {
  auto ids = args.strings("ids");
  bool on = args.boolean("on");
  auto files = switchable_files(app, ids);
  // The font manager works with no lock held; its outcomes apply to the library as it is now.
  auto outcomes = on ? platform::activate(files) : platform::deactivate(files);
  {
    auto library = app.library.lock();
    for (const auto& outcome : outcomes) {
      if (!outcome.ok) continue;
      if (on) {
        library->activated.insert(outcome.path);
      } else {
        library->activated.erase(outcome.path);
      }
    }
  }
  app.save();
  json::Writer out;
  out.begin_object().key("failures").begin_array();
  for (const auto& outcome : outcomes) {
    if (!outcome.ok) platform::write(out, outcome);
  }
  out.end_array().key("restart").begin_array();
  bool changed = std::any_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.ok; });
  if (changed) {
    for (const auto& application : platform::applications_to_restart()) {
      platform::write(out, application);
    }
  }
  out.end_array().key("snapshot").raw(snapshot(app)).end_object();
  return out.take();
}

// The watched folder `path` names, else the folder of the face file it names, else nothing.
std::string library_folder_of(const library::Library& library, const std::string& path) {
  for (const auto& watched : library.watched_folders) {
    if (paths::same(watched, path)) return watched;
  }
  bool face_file = std::any_of(library.faces.begin(), library.faces.end(),
                               [&](const library::Face& face) { return face.path == path; });
  return face_file ? std::filesystem::path(path).parent_path().string() : std::string();
}

// Opens a watched folder, or the folder of a face's file, in the file manager; other paths are
// refused, so that no caller can have arbitrary places opened.
std::string answer_show_in_file_manager(App& app, const Args& args) {
  std::string path = args.string("path");
  std::string folder = library_folder_of(*app.library.lock(), path);
  if (folder.empty())
    throw ArgumentError{"path", "is neither a watched folder nor a font file of the library"};
  if (!std::filesystem::is_directory(folder))
    throw ArgumentError{"path", "is no longer a folder on this computer"};
  if (auto error = platform::show_in_file_manager(folder)) throw std::runtime_error(*error);
  return "true";
}

constexpr Command kLibraryCommands[] = {
    {"rescan", answer_rescan, {}, true},
    {"scan_progress", answer_scan_progress, {}},
    {"add_folder", answer_add_folder, {{"path", ArgType::string}}, true},
    {"folder_summary", answer_folder_summary, {{"path", ArgType::string}}},
    {"remove_folder", answer_remove_folder, {{"path", ArgType::string}}, true},
    {"set_favourite",
     answer_set_favourite,
     {{"ids", ArgType::strings}, {"favourite", ArgType::boolean}},
     true},
    {"set_active", answer_set_active, {{"ids", ArgType::strings}, {"on", ArgType::boolean}}, true},
    {"show_in_file_manager", answer_show_in_file_manager, {{"path", ArgType::string}}},
};

}  // namespace

// The fonts are read without the library lock, so previews and every other command go on
// meanwhile; only files changed since the last scan are read, and only their faces are put in
// place. The library is to be saved only when the rescan changed it: faces, folder flags,
// stamps, switched-on files that vanished, the files left out or the time of the last scan
// (or when its last save failed). Stamps alone are saved too: without them every later start
// would read those files again. A rescan the library cannot take (refusal) changes nothing and
// throws LibraryFull.
Rescanned rescan_library(App& app, std::vector<std::string> scope) {
  std::vector<std::string> gone, on;
  bool shown_changed = false, stored_changed = false, left_out_changed = false;
  std::optional<std::string> refusal;
  {
    std::lock_guard one_at_a_time(app.rescans);
    std::vector<std::string> folders;
    std::vector<library::FileStamp> known_stamps;
    {
      auto library = app.library.lock();
      folders = library->watched_folders;
      known_stamps = library->file_stamps;
    }
    scope = narrowed(std::move(scope), folders);
    library::ScanOutcome outcome;
    {
      Scanning scanning(app);
      auto files = font_files(app, folders, scope, left_out_changed);
      outcome =
          library::rescan_files(std::move(files), known_stamps, platform::system_font_directories(),
                                platform::protected_font_directories(), app.scan, std::move(scope));
    }
    std::size_t read = outcome.read.size(), digested = outcome.hashed.size();
    bool stamps_changed = outcome.stamps != known_stamps;
    auto library = app.library.lock();
    app.rescans_done++;
    auto [changes, refused] = library::apply_scan_within(
        *library, std::move(outcome), {library::kMostFaces, kStoredFileAtMost},
        platform::system_font_directories(), platform::protected_font_directories());
    refusal = std::move(refused);
    // A refusal is thrown once the lock is let go: an exception under it marks the library
    // damaged.
    if (!refusal) {
      if (changes.any) app.face_changes++;
      std::string summary = change_summary(changes);
      log_line("rescan: " + std::to_string(read) + " files read, " + std::to_string(digested) +
               " digested" + (summary.empty() ? "" : "; " + summary));
      std::int64_t scanned_at = now_seconds();
      bool time_changed = library->last_scan != scanned_at;
      library->last_scan = scanned_at;
      forget_vanished(library->activated, gone);
      on.assign(library->activated.begin(), library->activated.end());
      shown_changed = changes.any || !gone.empty();
      stored_changed = shown_changed || stamps_changed || left_out_changed || time_changed ||
                       app.save_problem(library).has_value();
      app.set_change_summary(std::move(summary));
    }
  }
  if (refusal) throw LibraryFull(*refusal);
  // What switching on left for a vanished file goes with it; entries follow changed files.
  platform::follow_files(gone, on);
  return {shown_changed, stored_changed};
}

std::span<const Command> library_commands() { return kLibraryCommands; }

}  // namespace kw::app
